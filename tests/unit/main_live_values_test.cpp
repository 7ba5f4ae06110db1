// Live values: which editors hear of the dials with a member, when a reported
// value becomes the key's value (the key's own editor, not within a second of
// a turn), and that the reported type steps the dial; and checkKey.
#include <gtest/gtest.h>

#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// Fixture whose value() lets a chosen editor report a member's value for a key. The tests announce
// editors with hello(), register keys with add() or a willAppear message, and mark dials with
// on_dial(). A report accepted for a dial shows up as commands on link and as the stored "value"
// setting.
class LiveValues : public test::AnnouncingTest {
 public:
  void value(EditorId editor, const std::string& context, const std::string& payload) {
    // The context is passed on as JSON text, so it needs its own quotation marks.
    from(editor, "memberValue", payload, "\"" + context + "\"");
  }
};

TEST_F(LiveValues, EditorsThatSpeakKeySettingsHearOfTheKeysWithAMember) {
  // The last argument lists what the editor says it understands. Editor 1 names key-settings and
  // editor 2 names nothing, so the two differ in whether they hear of the dials.
  hello(1, "Game", "answering", R"(["key-settings"])");
  hello(2, "Old", "answering", "[]");
  const std::string appear_settings =
      R"({"target": "Sun", "component": "Light", "member": "intensity"})";
  plugin.on_streamdeck_message(
      R"({"event": "willAppear", "action": "com.velmora.tessaline.set-field-property", "context": "sf", "device": "D", "payload": {"settings": )" +
      appear_settings + R"(, "coordinates": {}, "controller": "Encoder"}})");
  // A key of the same kind sets its own value: no live value for it.
  plugin.on_streamdeck_message(
      R"({"event": "willAppear", "action": "com.velmora.tessaline.set-field-property", "context": "pad", "device": "D", "payload": {"settings": )" +
      appear_settings + R"(, "coordinates": {}, "controller": "Keypad"}})");
  // Neither this key nor the dial-invoke one after it, whose settings are empty, is expected to be
  // announced.
  plugin.on_streamdeck_message(
      R"({"event": "willAppear", "action": "com.velmora.tessaline.execute-menu", "context": "em", "device": "D", "payload": {"settings": {}, "coordinates": {}}})");
  plugin.on_streamdeck_message(
      R"({"event": "didReceiveSettings", "action": "com.velmora.tessaline.dial-invoke", "context": "none", "device": "D", "payload": {"settings": {}, "coordinates": {}}})");
  const std::string sf =
      R"({"action": "key-settings", "context": "sf", "settings": {"kind": "set-field-property", "settings": )";
  // Of the four messages one leads to an announcement, and it goes to editor 1 alone.
  EXPECT_EQ(editors->take(), Texts{"1 " + sf + appear_settings + R"(}, "state": 0})"});
  // This dial is registered directly, without a message from Stream Deck, so editor 1 hears
  // nothing of it. Editor 3 gets both dials when it announces itself: an editor that comes late is
  // told the current state.
  add<DialInvokeAction>("di", R"({"method": "Spin"})");
  on_dial("di");
  hello(3, "New", "answering", R"(["key-settings"])");
  EXPECT_EQ(
      editors->take(),
      (Texts{
          "3 " + sf + appear_settings + R"(}, "state": 0})",
          R"(3 {"action": "key-settings", "context": "di", "settings": {"kind": "dial-invoke", "settings": {"method": "Spin"}}, "state": 0})"}));
  // The message carries empty settings, yet the dial's departure is still reported to both editors
  // that were told of it. The execute-menu key was not announced, so it leaves without a message.
  plugin.on_streamdeck_message(
      R"({"event": "willDisappear", "action": "com.velmora.tessaline.set-field-property", "context": "sf", "device": "D", "payload": {"settings": {}, "coordinates": {}}})");
  plugin.on_streamdeck_message(
      R"({"event": "willDisappear", "action": "com.velmora.tessaline.execute-menu", "context": "em", "device": "D", "payload": {"settings": {}, "coordinates": {}}})");
  EXPECT_EQ(editors->take(),
            (Texts{R"(1 {"action": "key-gone", "context": "sf", "settings": null, "state": 0})",
                   R"(3 {"action": "key-gone", "context": "sf", "settings": null, "state": 0})"}));
}

TEST_F(LiveValues, AReportBecomesTheKeysValueFromItsEditorAndNotRightAfterATurn) {
  hello(1, "Game");
  hello(2, "Tools");
  // "sf" names no project and so belongs to the active editor, here editor 1. "tools" names the
  // project of editor 2. "pad" has the same settings as "sf" but is not marked as a dial below.
  add<SetFieldPropertyAction>("sf", R"({"type": "float", "value": "1.0"})");
  add<SetFieldPropertyAction>("tools", R"({"project": "Tools", "value": "1"})");
  add<ExecuteMenuAction>("em");
  add<SetFieldPropertyAction>("pad", R"({"type": "float", "value": "1.0"})");
  on_dial("sf");
  on_dial("tools");
  // An accepted report gives two commands in this order: the whole settings with the new value,
  // then the value for the dial's display. The reported type is not written into the settings, as
  // the "tools" case shows.
  const auto stored = [](const std::string& context, const std::string& settings,
                         const std::string& value) {
    return Texts{
        R"({"event": "setSettings", "context": ")" + context + R"(", "payload": )" + settings + "}",
        R"({"event": "setFeedback", "context": ")" + context + R"(", "payload": {"value": ")" +
            value + "\"}}"};
  };
  struct Step {
    std::function<void(LiveValues&)> act;
    const char* what;
    Texts commands;
  };
  // The steps run in order on one fixture, and the last two depend on each other: the turn made in
  // the first of them starts the second that the other one completes.
  const std::vector<Step> steps = {
      {[](LiveValues& t) { t.value(1, "sf", R"({"value": "0.75", "type": "float"})"); },
       "the active editor's report", stored("sf", R"({"type": "float", "value": "0.75"})", "0.75")},
      {[](LiveValues& t) { t.value(2, "sf", R"({"value": "9", "type": "float"})"); },
       "another editor's",
       {}},
      {[](LiveValues& t) { t.value(2, "tools", R"({"value": "4", "type": "int"})"); },
       "the named project's editor's",
       stored("tools", R"({"project": "Tools", "value": "4"})", "4")},
      {[](LiveValues& t) { t.value(1, "tools", R"({"value": "5", "type": "int"})"); },
       "not that key's editor",
       {}},
      {[](LiveValues& t) { t.value(1, "pad", R"({"value": "5", "type": "float"})"); },
       "a key, not a dial",
       {}},
      {[](LiveValues& t) { t.value(1, "em", R"({"value": "5", "type": "int"})"); },
       "a kind without a member",
       {}},
      {[](LiveValues& t) { t.value(1, "gone", R"({"value": "5", "type": "int"})"); },
       "no such key",
       {}},
      {[](LiveValues& t) {
         t.deck("dialRotate", "sf", "set-field-property", R"(, "ticks": 1, "pressed": false)");
         // Takes away the turn's own commands, so that what remains to compare comes from the
         // report.
         t.link->take();
         t.now += std::chrono::milliseconds(999);
         t.value(1, "sf", R"({"value": "0.5", "type": "float"})");
       },
       "within a second of a turn",
       {}},
      {[](LiveValues& t) {
         // Now 999 + 1 = 1000 milliseconds have passed since the turn, and the report counts: the
         // pause excludes its end.
         t.now += std::chrono::milliseconds(1);
         t.value(1, "sf", R"({"value": "0.5", "type": "float"})");
       },
       "a second after it", stored("sf", R"({"type": "float", "value": "0.5"})", "0.5")},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(link->take(), step.commands);
  }
  // The dropped 0.5 and the accepted one look alike, so the commands above tell them apart; this
  // checks that the action itself holds the value too.
  EXPECT_EQ(plugin.actions().get(json::Value("sf"))->setting("value"), json::Value("0.5"));
}

TEST_F(LiveValues, TheReportedTypeStepsADialWhoseSettingsNameNone) {
  hello(1, "Game");
  add<SetFieldPropertyAction>("int", R"({"value": "3"})");
  add<SetFieldPropertyAction>("float", R"({"value": "1"})");
  add<DialInvokeAction>("di", R"({"value": "2"})");
  add<SetFieldPropertyAction>("typed", R"({"type": "int", "value": "1"})");
  for (const char* context : {"int", "float", "di", "typed"}) on_dial(context);
  // The reports repeat the stored values, so the type is the one new thing the plugin can learn
  // from them.
  value(1, "int", R"({"value": "3", "type": "int"})");
  value(1, "float", R"({"value": "1", "type": "float"})");
  value(1, "di", R"({"value": "2", "type": "float"})");
  value(1, "typed", R"({"value": "1", "type": "float"})");
  for (const char* context : {"int", "float", "di", "typed"})
    deck("dialRotate", context, "set-field-property", R"(, "ticks": 2, "pressed": false)");
  // Two ticks at a step of 1 for an int make 3 + 2 = 5. For a float the step is 0.1, so 1 becomes
  // 1.2 and, below, 2 becomes 2.2. The result is stored as text, like the value before it.
  EXPECT_EQ(plugin.actions().get(json::Value("int"))->setting("value"), json::Value("5"));
  EXPECT_EQ(plugin.actions().get(json::Value("float"))->setting("value"), json::Value("1.2"));
  EXPECT_EQ(plugin.actions().get(json::Value("di"))->setting("value"), json::Value("2.2"));
  // The settings' own type comes first.
  EXPECT_EQ(plugin.actions().get(json::Value("typed"))->setting("value"), json::Value("3"));
}

TEST_F(LiveValues, CheckKeyAnswersTheAskingEditorAlone) {
  add<ScriptedAction>("k", R"({"group-id": "tools", "id": "build"})");
  hello(1, "Game");
  hello(2, "Old", "answering", "[]");
  editors->take();
  // The four requests cover a key that exists, an id that does not, an editor that did not list
  // the feature, and a payload without "group-id". The first two get an answer with "found" added
  // to what was asked.
  from(1, "checkKey", R"({"group-id": "tools", "id": "build"})");
  from(1, "checkKey", R"({"group-id": "tools", "id": "run"})");
  from(2, "checkKey", R"({"group-id": "tools", "id": "build"})");  // does not speak it
  from(1, "checkKey", R"({"id": "build"})");
  EXPECT_EQ(
      editors->take(),
      (Texts{
          R"(1 {"action": "key-check", "context": null, "settings": {"group-id": "tools", "id": "build", "found": true}, "state": 0})",
          R"(1 {"action": "key-check", "context": null, "settings": {"group-id": "tools", "id": "run", "found": false}, "state": 0})"}));
  // This is the sole record, so the request from editor 2 was passed over without a warning.
  EXPECT_EQ(new_records(),
            Texts{R"(WARNING:root:checkKey dropped: the payload has no "group-id" and "id")"});
  // Under the connection's budget for requests, as getDevices is: what is left of
  // the burst (three taken above), and hardly more while the bucket refills.
  for (int i = 0; i < 300; ++i) from(1, "checkKey", R"({"group-id": "tools", "id": "build"})");
  const std::size_t answered = editors->take().size();
  // A bound and not an exact count, because the budget may refill while the loop runs. The upper
  // bound below shows that part of the 300 requests went unanswered.
  EXPECT_GE(answered, static_cast<std::size_t>(RequestBudget::kBurst) - 3);
  EXPECT_LT(answered, 250u);
}

}  // namespace
}  // namespace tessaline
