// The older editor events through the plugin's table: the Stream Deck commands
// and editor messages each produces, with both links replaced by recorders.
#include <gtest/gtest.h>

#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::j;
using test::Texts;

// Feeds editor messages as JSON text to the plugin and checks what comes out at the two recorders,
// in the log and in the stored actions. SetUp registers a fixed set of actions, whose insertion
// order decides which one a group and id find. Each message runs through its handler
// synchronously, so the recorders can be read as soon as handle returns. Taking the recorded texts
// empties a recorder, but settings and states stay changed until the test ends.
class UnityHandlers : public test::MiddleTest {
 protected:
  void SetUp() override {
    // gtest calls only this override, so the base has to be called by hand; without it the plugin
    // would have no recorders and new_records no log file.
    MiddleTest::SetUp();
    add<ExecuteMenuAction>("A", R"({"group-id": "g", "id": 1})");
    add<DialInvokeAction>("B", R"({"group-id": "g", "id": 2, "value": 0})");
    add<ExecuteMenuAction>("C", R"({"group-id": "g", "id": 1})");  // shadowed by A
    // P1, Q and P2 all have empty settings, so only their class decides which of them a play or
    // pause change reaches.
    add<PlayModeAction>("P1", "{}");
    add<PauseModeAction>("Q", "{}");
    add<PlayModeAction>("P2", "{}");
    plugin.devices().insert(json::Value("D1"), j(R"({"name": "Stream Deck +", "type": 7})"));
  }
  template <class Kind>
  void add(const char* context, const char* settings) {
    plugin.actions().insert(
        json::Value(context),
        std::make_shared<Kind>(json::Value(context), j(settings), json::Value(), json::Value(0)));
  }
  void handle(const std::string& message) {
    // Every message comes from editor 1. The text is parsed here, so a parsing error would leave
    // through handle as well.
    plugin.on_editor_message(1, UnityResponseData(message));
  }
};

// The rows share one plugin and run in order, so a later row sees the settings an earlier one
// stored. The expected getDevices answer has no editor number in front, which means it was sent to
// every editor, not only to editor 1. An empty command list means the message is ignored without
// an error.
TEST_F(UnityHandlers, MessagesAndTheCommandsTheyProduce) {
  struct Case {
    std::string message;
    Texts commands;
    Texts to_editors = {};
  };
  const std::vector<Case> cases = {
      {R"({"event": "setTitle", "payload": {"group-id": "g", "id": 1, "title": "Hi"}})",
       {R"({"event": "setTitle", "context": "A", "payload": {"title": "Hi"}})"}},
      {R"({"event": "setTitle", "payload": {"group-id": "g", "id": 1.0, "title": 5}})",
       {R"({"event": "setTitle", "context": "A", "payload": {"title": 5}})"}},
      {R"({"event": "setTitle", "payload": {"group-id": "g", "id": "1", "title": "no"}})", {}},
      {R"({"event": "setImage", "payload": {"group-id": "g", "id": 2, "image": "data:x"}})",
       {R"({"event": "setImage", "context": "B", "payload": {"image": "data:x"}})"}},
      // With neither setting, an action answers to an empty group and member.
      {R"({"event": "setImage", "payload": {"group-id": "", "id": null, "image": "i"}})",
       {R"({"event": "setImage", "context": "P1", "payload": {"image": "i"}})"}},
      {R"({"event": "setValue", "payload": {"group-id": "g", "id": 2, "value": 7}})",
       {R"({"event": "setSettings", "context": "B", "payload": {"group-id": "g", "id": 2, "value": 7}})",
        R"({"event": "setFeedback", "context": "B", "payload": {"value": 7}})"}},
      {R"({"event": "setValue", "payload": {"group-id": "g", "id": 1, "value": [1]}})",
       {R"({"event": "setSettings", "context": "A", "payload": {"group-id": "g", "id": 1, "value": [1]}})",
        R"({"event": "setFeedback", "context": "A", "payload": {"value": [1]}})"}},
      {R"({"event": "setState", "context": "Q", "payload": {"state": true}})",
       {R"({"event": "setState", "context": "Q", "payload": {"state": true}})"}},
      {R"({"event": "setState", "context": "nobody", "payload": {"state": 1}})", {}},
      {R"({"event": "playModeStateChanged", "payload": {"state": 1}})",
       {R"({"event": "setState", "context": "P1", "payload": {"state": 1}})",
        R"({"event": "setState", "context": "P2", "payload": {"state": 1}})"}},
      {R"({"event": "pauseModeStateChanged", "payload": {"state": 0}})",
       {R"({"event": "setState", "context": "Q", "payload": {"state": 0}})"}},
      {R"({"event": "getDevices"})",
       {},
       {R"({"action": "connected-devices", "context": null, "settings": {"D1": {"name": "Stream Deck +", "type": 7}}, "state": 0})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    handle(c.message);
    // Taking the texts here leaves both recorders empty for the next row.
    EXPECT_EQ(link->take(), c.commands);
    EXPECT_EQ(editors->take(), c.to_editors);
  }
  // A mode change is stored in the action as well as sent, and reaches the second play action too;
  // it started at 0.
  EXPECT_EQ(plugin.actions().get(json::Value("P2"))->state(), json::Value(1));
  // Covers the whole table at once. Titles, images and values that found an action leave an INFO
  // record; state changes, getDevices and the title without a match add nothing above DEBUG.
  EXPECT_EQ(new_records(), (Texts{"INFO:root:Changing title from context A to Hi",
                                  "INFO:root:Changing title from context A to 5",
                                  "INFO:root:Changing image from context B to data:x",
                                  "INFO:root:Changing image from context P1 to i",
                                  "INFO:root:Changing value from context B to 7",
                                  "INFO:root:Changing value from context A to [1]"}));
}

// Each message lacks something its handler needs: the title, the group-id, a payload that is an
// object, or the state. The handler has to read all of it before its first send, or half a change
// would reach the Stream Deck.
TEST_F(UnityHandlers, MalformedMessagesFailBeforeAnythingIsSent) {
  for (const std::string message : {
           R"({"event": "setTitle", "payload": {"group-id": "g", "id": 1}})",
           R"({"event": "setImage", "payload": {"id": 2, "image": "x"}})",
           R"({"event": "setValue", "payload": null})",
           R"({"event": "setState", "context": "Q", "payload": []})",
           R"({"event": "playModeStateChanged", "payload": {}})",
       }) {
    SCOPED_TRACE(message);
    // Any exception type will do, since the messages fail in different ways.
    EXPECT_ANY_THROW(handle(message));
    EXPECT_EQ(link->take(), Texts{});
  }
  EXPECT_EQ(plugin.actions().get(json::Value("B"))->setting("value"), json::Value(0));
}

// Event names are looked up like keys of a Python dict. Another case, a trailing space, a number
// or no event at all is just an unknown key and is ignored, whereas a list or an object cannot be
// a key and raises TypeError with Python's wording.
TEST_F(UnityHandlers, OnlyAnExactNameFindsARowAndAContainerNamesNone) {
  for (const std::string message : {
           R"({"event": "settitle", "payload": {"group-id": "g", "id": 1, "title": "t"}})",
           R"({"event": "setTitle ", "payload": {"group-id": "g", "id": 1, "title": "t"}})",
           R"({"event": 1, "payload": {"group-id": "g", "id": 1, "title": "t"}})",
           R"({"payload": {"group-id": "g", "id": 1, "title": "t"}})",
       }) {
    SCOPED_TRACE(message);
    EXPECT_NO_THROW(handle(message));
  }
  // One check after the loop covers all four messages, as nothing empties the recorder in between.
  EXPECT_EQ(link->take(), Texts{});
  for (const auto& [message, text] : {
           std::pair{R"({"event": ["setTitle"]})", "unhashable type: 'list'"},
           std::pair{R"({"event": {"name": "setTitle"}})", "unhashable type: 'dict'"},
       }) {
    SCOPED_TRACE(message);
    try {
      handle(message);
      // Reached only when handle did not throw.
      ADD_FAILURE() << "no TypeError";
    } catch (const json::TypeError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST_F(UnityHandlers, WithoutTheStreamDeckLinkNothingHappens) {
  // Undoes what SetUp put in place, as if the plugin had no connection yet.
  plugin.use_commands(nullptr);
  for (const std::string message : {
           R"({"event": "setTitle", "payload": {"group-id": "g", "id": 1, "title": "t"}})",
           R"({"event": "setValue", "payload": {"group-id": "g", "id": 2, "value": 9}})",
           R"({"event": "setState", "context": "Q", "payload": {"state": 1}})",
       }) {
    EXPECT_NO_THROW(handle(message));
  }
  // Neither the 9 nor the state 1 was stored, so the handlers give up before they change the
  // action. A link that is present but closed behaves differently for setValue, which stores
  // first.
  EXPECT_EQ(plugin.actions().get(json::Value("B"))->setting("value"), json::Value(0));
  EXPECT_EQ(plugin.actions().get(json::Value("Q"))->state(), json::Value(0));
}

TEST_F(UnityHandlers, ValueForAnActionRemovedMeanwhileStillGetsItsFeedback) {
  // The Stream Deck side removes the action while its new settings are on their way.
  link->on_send([this](const std::string& text) {
    // Runs inside the link's send, between the two commands of setValue. Once B has left the
    // registry, the handler can finish only with what it already holds, so it must not look B up
    // again for the feedback.
    if (text.find("setSettings") != std::string::npos) plugin.actions().remove(json::Value("B"));
  });
  EXPECT_NO_THROW(
      handle(R"({"event": "setValue", "payload": {"group-id": "g", "id": 2, "value": 3}})"));
  EXPECT_EQ(
      link->take(),
      (Texts{
          R"({"event": "setSettings", "context": "B", "payload": {"group-id": "g", "id": 2, "value": 3}})",
          R"({"event": "setFeedback", "context": "B", "payload": {"value": 3}})"}));
}

// A closed link throws from send before recording anything, so what is stored afterwards shows the
// order of steps in each handler.
TEST_F(UnityHandlers, AClosedStreamDeckLinkEndsTheHandlerAfterWhatItDid) {
  link->close();
  EXPECT_ANY_THROW(
      handle(R"({"event": "setValue", "payload": {"group-id": "g", "id": 2, "value": 4}})"));
  // setValue stores the new value before it sends setSettings, so 4 stays although the send
  // failed.
  EXPECT_EQ(plugin.actions().get(json::Value("B"))->setting("value"), json::Value(4));
  EXPECT_ANY_THROW(handle(R"({"event": "setState", "context": "Q", "payload": {"state": 1}})"));
  // setState sends first and stores only after that succeeded, so the failed send leaves 0.
  EXPECT_EQ(plugin.actions().get(json::Value("Q"))->state(), json::Value(0));
}

}  // namespace
}  // namespace tessaline
