// Stream Deck events through the plugin's table: what each leaves on the Stream Deck
// link and what reaches the editors, with both links replaced by recorders.
#include <gtest/gtest.h>

#include "main/commands.hpp"
#include "main/plugin.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// Feeds raw Stream Deck messages to the plugin and compares, text for text, what it sends to the
// Stream Deck and to the editors. appear() and event() build the JSON, feed() passes it on, and
// the recorders hold the output until take() empties them. A context must have had its willAppear
// before other events for it have an effect, so the tests begin with that. Settings and payloads
// are spliced in as raw JSON, the other arguments between quotes without escaping.
std::string appear(const char* context, const char* kind, const char* settings) {
  return R"({"action": "com.velmora.tessaline.)" + std::string(kind) +
         R"(", "event": "willAppear", "context": ")" + context +
         R"(", "device": "D1", "payload": {"settings": )" + settings +
         R"(, "coordinates": {"column": 0, "row": 0}, "state": 0}})";
}

std::string event(const char* name, const char* context, const char* payload) {
  return R"({"event": ")" + std::string(name) + R"(", "context": ")" + context +
         R"(", "payload": )" + payload + "}";
}

class Dispatch : public test::MiddleTest {
 protected:
  // The messages are handled one after another on this thread. An exception from one passes to the
  // caller and the rest are not fed.
  void feed(const std::vector<std::string>& messages) {
    for (const auto& m : messages) plugin.on_streamdeck_message(m);
  }
};

struct Case {
  const char* name;
  std::vector<std::string> events;  // after the set-up events, whose output is dropped
  Texts commands;                   // on the Stream Deck link
  Texts to_editors;
  // How many editors are connected while the events run; with 0, a press must end in an alert.
  std::size_t editors = 1;
};

TEST_F(Dispatch, EventsAndWhatTheyProduce) {
  // Every case starts with these three contexts. D holds the number 2 with steps 1, so 3 ticks
  // give 2 + 3 * 1 = 5, written back as the text "5", while "steps" stays a number.
  const std::vector<std::string> setup = {
      appear("M", "execute-menu", R"({"id": "m"})"),
      appear("D", "dial-invoke", R"({"value": 2, "steps": 1})"),
      appear("P", "play-mode", "{}"),
  };
  // A payload without "state" goes out as 0, even straight after a press with state 1, as the
  // touch tap shows. In the pressed turn without editors the new value is stored and shown before
  // the alert, so the turn is kept although nobody received it.
  const std::vector<Case> cases = {
      {"key down goes to the editors",
       {event("keyDown", "M", R"({"state": 0})")},
       {},
       {R"({"action": "execute-menu", "context": "M", "settings": {"id": "m"}, "state": 0})"}},
      {"dial down and touch tap are key downs",
       {event("dialDown", "M", R"({"state": 1})"), event("touchTap", "M", "{}")},
       {},
       {R"({"action": "execute-menu", "context": "M", "settings": {"id": "m"}, "state": 1})",
        R"({"action": "execute-menu", "context": "M", "settings": {"id": "m"}, "state": 0})"}},
      {"key down with no editor shows the alert",
       {event("keyDown", "M", R"({"state": 0})"), event("dialDown", "M", "{}")},
       {R"({"event": "showAlert", "context": "M"})", R"({"event": "showAlert", "context": "M"})"},
       {},
       0},
      {"key up sends nothing unless the editor set the state",
       {event("keyUp", "M", R"({"state": 1})"), event("dialUp", "P", R"({"state": 1})")},
       {},
       {}},
      {"dial turn: settings, feedback, and nothing for the editors",
       {event("dialRotate", "D", R"({"ticks": 3, "pressed": false})")},
       {R"({"event": "setSettings", "context": "D", "payload": {"value": "5", "steps": 1}})",
        R"({"event": "setFeedback", "context": "D", "payload": {"value": "5"}})"},
       {}},
      {"pressed dial turn also goes to the editors, or alerts",
       {event("dialRotate", "D", R"({"ticks": -1, "pressed": true})")},
       {R"({"event": "setSettings", "context": "D", "payload": {"value": "1", "steps": 1}})",
        R"({"event": "setFeedback", "context": "D", "payload": {"value": "1"}})",
        R"({"event": "showAlert", "context": "D"})"},
       {},
       0},
      {"events for a context that never appeared are ignored",
       {event("keyDown", "X", "{}"), event("keyUp", "X", "{}"),
        event("dialRotate", "X", R"({"ticks": 1})"),
        event("didReceiveSettings", "X", R"({"settings": {}})"), event("willDisappear", "X", "{}")},
       {},
       {}},
      {"a second willAppear changes nothing",
       {appear("M", "execute-menu", R"({"id": "other", "value": 1})"), event("keyDown", "M", "{}")},
       {},
       {R"({"action": "execute-menu", "context": "M", "settings": {"id": "m"}, "state": 0})"}},
      {"new settings are what the editors see next",
       {event("didReceiveSettings", "M", R"({"settings": {"id": "n"}})"),
        event("keyDown", "M", "{}")},
       {},
       {R"({"action": "execute-menu", "context": "M", "settings": {"id": "n"}, "state": 0})"}},
      {"after willDisappear the context is gone",
       {event("willDisappear", "M", "{}"), event("keyDown", "M", "{}")},
       {},
       {}},
      {"unknown events do nothing",
       {event("systemDidWakeUp", "M", "{}"), R"({"context": "M"})"},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the set-up's willAppear events would be ignored as repeats, and a case would
    // inherit the settings of the one before, such as D's turned value.
    plugin.actions().clear();
    editors->set_clients(1);
    feed(setup);
    // Drops the feedback that D's value causes on appearing. The editors' recorder is not emptied,
    // so anything the set-up sent there would show up in the comparison below.
    link->take();
    editors->set_clients(c.editors);
    feed(c.events);
    EXPECT_EQ(link->take(), c.commands);
    EXPECT_EQ(editors->take(), c.to_editors);
  }
}

// The value goes out as the number it is, not as text. B has none and sends nothing, yet it is
// registered like A.
TEST_F(Dispatch, WillAppearSendsFeedbackOnlyWhenThereIsAValue) {
  feed({appear("A", "dial-invoke", R"({"value": 7})"), appear("B", "execute-menu", "{}")});
  EXPECT_EQ(link->take(),
            (Texts{R"({"event": "setFeedback", "context": "A", "payload": {"value": 7}})"}));
  EXPECT_EQ(plugin.actions().entries().size(), 2u);
}

// The counterpart of the key-up case in the table: the editor's setState comes first, and that
// makes the key up answer. The 0 expected is the state in the key-up event, not the 1 that the
// editor set.
TEST_F(Dispatch, KeyUpAfterTheEditorSetTheStateSendsIt) {
  feed({appear("P", "play-mode", "{}")});
  plugin.on_editor_message(
      1, UnityResponseData(R"({"event": "setState", "context": "P", "payload": {"state": 1}})"));
  // Clears whatever the steps so far left on the link, so that only the key up is judged.
  link->take();
  feed({event("keyUp", "P", R"({"state": 0})")});
  EXPECT_EQ(link->take(),
            (Texts{R"({"event": "setState", "context": "P", "payload": {"state": 0}})"}));
}

// The turn is pressed, so with a link it would also reach the editors. Without one it stops before
// either effect: the value is still the number 2, not "5", and no editor hears of it.
TEST_F(Dispatch, DialTurnWithoutTheStreamDeckLinkChangesNothing) {
  feed({appear("D", "dial-invoke", R"({"value": 2, "steps": 1})")});
  plugin.use_commands(nullptr);
  feed({event("dialRotate", "D", R"({"ticks": 3, "pressed": true})")});
  EXPECT_EQ(plugin.actions().get(json::Value("D"))->setting("value"), json::Value(2));
  EXPECT_EQ(editors->take(), Texts{});
}

TEST_F(Dispatch, DialSettingDecidesWhetherTheEditorsHearATurn) {
  // Any value that counts as true, the text "false" among them.
  feed({appear("A", "dial-invoke", R"({"dial": "false"})"),
        appear("B", "dial-invoke", R"({"dial": 0})")});
  // Neither turn says that the dial is pressed, so the "dial" setting alone decides.
  feed({event("dialRotate", "A", R"({"ticks": 1})"), event("dialRotate", "B", R"({"ticks": 1})")});
  const Texts sent = editors->take();
  // Must stop the test on a wrong count, because sent[0] is read next.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"("context": "A")"), std::string::npos);
}

// The four bad messages are an unknown action kind, a willAppear with little more than a context,
// an event name that is a list, and JSON cut short.
TEST_F(Dispatch, FailuresReachTheCallerAndKeepWhatWasDone) {
  // Each of these ends in an exception that the receive loop logs; nothing is registered or sent.
  for (const std::string& bad :
       {appear("X", "not-ours", "{}"), std::string(R"({"event": "willAppear", "context": "Y"})"),
        std::string(R"({"event": ["keyDown"], "context": "Z"})"), std::string("{oops")}) {
    SCOPED_TRACE(bad);
    EXPECT_ANY_THROW(feed({bad}));
  }
  // Checked once after all four, so none of them may have left an action behind.
  EXPECT_TRUE(plugin.actions().entries().empty());
  EXPECT_EQ(link->take(), Texts{});
  // With no endpoint at all (port 2245 taken, say) a key down shows the alert as with no editor.
  feed({appear("M", "execute-menu", "{}")});
  plugin.use_editors(nullptr);
  EXPECT_NO_THROW(feed({event("keyDown", "M", R"({"state": 1})")}));
  // The state from the press is stored even though the press reached nobody and ended in the
  // alert.
  EXPECT_EQ(plugin.actions().get(json::Value("M"))->state(), json::Value(1));
  EXPECT_EQ(link->take(), (Texts{R"({"event": "showAlert", "context": "M"})"}));
}

}  // namespace
}  // namespace tessaline
