// Default titles: what a key of each kind shows while the user gave it no title,
// and that the plugin never fights the user's own title nor its own echo.
#include <gtest/gtest.h>

#include "main/plugin.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// `settings` is spliced in as raw JSON, so a caller can pass an object, an array such as `[]` or a
// malformed member. `context` and `kind` land inside quotes without escaping and must hold nothing
// that JSON would escape.
std::string appear(const std::string& context, const std::string& kind,
                   const std::string& settings) {
  return R"({"action": "com.velmora.tessaline.)" + kind +
         R"(", "event": "willAppear", "context": ")" + context +
         R"(", "device": "D1", "payload": {"settings": )" + settings +
         R"(, "coordinates": {"column": 0, "row": 0}, "state": 0}})";
}

// The context is fixed to "K", so this only reaches a key that appeared under that name.
std::string settings_changed(const std::string& settings) {
  return R"({"event": "didReceiveSettings", "context": "K", "payload": {"settings": )" + settings +
         R"(, "coordinates": {"column": 0, "row": 0}}})";
}

// The application's report, as it sends it after any change of the title.
std::string reported(const std::string& title) {
  // Dumping the title as a JSON value adds the quotes and escapes, so an empty title becomes `""`
  // and stays a text, unlike the report whose title is the number 5.
  return R"({"event": "titleParametersDidChange", "context": "K", "payload": {"title": )" +
         json::dump(json::Value(title)) +
         R"(, "state": 0, "titleParameters": {"fontSize": 9, "showTitle": true}}})";
}

// The result is compared with the sent text character by character, so member order and spacing
// must match what the plugin writes.
std::string set_title(const std::string& context, const std::string& title) {
  return R"({"event": "setTitle", "context": ")" + context + R"(", "payload": {"title": )" +
         json::dump(json::Value(title)) + "}}";
}

// Messages enter through `feed` and commands are read from `link` right after it returns, so a
// title has to be sent while the message is being handled, not later.
class Titles : public test::MiddleTest {
 protected:
  void feed(const std::string& message) { plugin.on_streamdeck_message(message); }
};

TEST_F(Titles, EachKindWithATargetShowsItOnAppearing) {
  struct Case {
    std::string kind;
    std::string settings;
    Texts commands;
  };
  // A static name keeps its last two dotted parts: "Game.Tools.ResetAll" gives "Tools.ResetAll",
  // and "Game.Settings.offset.x" gives "offset.x". A menu path keeps what follows its last slash.
  // The non-ASCII title is spelled out by hand instead of through `set_title`, which pins the
  // escaped form on the wire, surrogate pair included.
  const std::vector<Case> cases = {
      // A component's method or member whole; a static one as Type.Member.
      {"invoke-method", R"({"method": "Spin", "target": "Rig/Arm"})", {set_title("C", "Spin")}},
      {"invoke-method",
       R"({"method": "Game.Tools.ResetAll", "target": ""})",
       {set_title("C", "Tools.ResetAll")}},
      {"invoke-method", R"({"method": "Spinner.ResetAll"})", {set_title("C", "Spinner.ResetAll")}},
      {"set-field-property",
       R"({"member": "localPosition.y", "target": "Rig/Arm", "component": "Transform"})",
       {set_title("C", "localPosition.y")}},
      {"set-field-property",
       R"({"member": "Game.Settings.offset.x", "target": null})",
       {set_title("C", "offset.x")}},
      {"execute-menu", R"({"menu": "Tools/Reset Spinners"})", {set_title("C", "Reset Spinners")}},
      {"execute-menu", R"({"menu": "Refresh"})", {set_title("C", "Refresh")}},
      // A dial's title shows on the strip; the feedback stays the value alone.
      {"dial-invoke",
       R"({"method": "SetSpeed", "value": "1"})",
       {R"({"event": "setFeedback", "context": "C", "payload": {"value": "1"}})",
        set_title("C", "SetSpeed")}},
      {"scripted", R"({"handler": "build.all"})", {set_title("C", "build.all")}},
      {"scripted",
       R"({"handler": "h\u00e9 \ud834\udd1e"})",
       {R"({"event": "setTitle", "context": "C", "payload": {"title": "h\u00e9 \ud834\udd1e"}})"}},
      // Kinds without a target, and settings that name nothing.
      {"play-mode", R"({"method": "Spin", "menu": "Edit/Play"})", {}},
      {"pause-mode", R"({"handler": "x"})", {}},
      {"invoke-method", R"({"member": "speed", "handler": "x"})", {}},
      {"invoke-method", R"({"method": ""})", {}},
      {"set-field-property", R"({"member": 5})", {}},
      {"execute-menu", R"({"menu": ["Assets/Refresh"]})", {}},
      {"scripted", R"([])", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.settings);
    feed(appear("C", c.kind, c.settings));
    // The comparison covers order too: a dial's feedback must come before its title.
    EXPECT_EQ(link->take(), c.commands);
    // Every case reuses context "C", so the key has to go before the next one appears. A command
    // sent on disappearing would show up in the next case's `take()`.
    feed(R"({"event": "willDisappear", "context": "C", "payload": {"settings": {}}})");
  }
}

// The steps share one key and build on each other, so they can't be reordered. The delicate part
// is telling an echo from the user's typing: after "Stop" replaces "Spin", a late report of "Spin"
// must not count as the user's title, or the key would stop following its settings.
TEST_F(Titles, ADefaultFollowsTheSettingsAndGivesWayToTheUsersTitle) {
  struct Step {
    const char* what;
    std::string event;
    Texts commands;
  };
  // While "Mine" stands, the change to "Nudge" sends nothing but is remembered, so clearing the
  // title brings up "Nudge" and not "Stop". An empty report means two things: after "Mine" it
  // hands the title back to the plugin, while after the plugin's own empty title it is an echo and
  // gets no answer.
  const std::vector<Step> steps = {
      {"appearing",
       appear("K", "invoke-method", R"({"method": "Spin"})"),
       {set_title("K", "Spin")}},
      {"our own title reported back", reported("Spin"), {}},
      {"settings change elsewhere", settings_changed(R"({"method": "Spin", "value": "2"})"), {}},
      {"another method", settings_changed(R"({"method": "Stop"})"), {set_title("K", "Stop")}},
      {"the earlier title reported late", reported("Spin"), {}},
      {"the new one reported", reported("Stop"), {}},
      {"the user types a title", reported("Mine"), {}},
      {"under the user's title", settings_changed(R"({"method": "Nudge"})"), {}},
      {"the user's title reported again", reported("Mine"), {}},
      {"the user clears it", reported(""), {set_title("K", "Nudge")}},
      {"reported back", reported("Nudge"), {}},
      {"the method cleared", settings_changed(R"({"method": ""})"), {set_title("K", "")}},
      {"the empty title reported back", reported(""), {}},
      {"nothing named still", settings_changed(R"({})"), {}},
      {"a method again", settings_changed(R"({"method": "Spin"})"), {set_title("K", "Spin")}},
      {"a report without a text title",
       R"({"event": "titleParametersDidChange", "context": "K",)"
       R"( "payload": {"title": 5}})",
       {}},
      {"a report without a payload",
       R"({"event": "titleParametersDidChange", "context": "K"})",
       {}},
      {"a report for a key never seen",
       R"({"event": "titleParametersDidChange", "context": "X",)"
       R"( "payload": {"title": ""}})",
       {}},
      {"gone and back",
       R"({"event": "willDisappear", "context": "K", "payload": {"settings": {}}})",
       {}},
      {"appearing again shows it again",
       appear("K", "invoke-method", R"({"method": "Spin"})"),
       {set_title("K", "Spin")}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    feed(step.event);
    EXPECT_EQ(link->take(), step.commands);
  }
  // The recorder counts one connected editor by default, so a broadcast at any step would have
  // been kept here.
  EXPECT_EQ(editors->take(), Texts{});
  // This covers the whole run, malformed reports and the unknown key "X" included. DEBUG records
  // are filtered out, so only those above that level would fail it.
  EXPECT_EQ(new_records(), Texts{});
}

}  // namespace
}  // namespace tessaline
