// What editors announce: only a proved editor's newer events count, the
// active editor follows hello, focus and leaving, the editors that speak it
// hear which one it is, the play and pause keys show its modes, and the open
// inspectors list the announced editors.
#include <gtest/gtest.h>

#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// Plays editor messages into one plugin and compares what comes out: commands on the Stream Deck
// link, texts to the editors and log records. Within a test the plugin keeps its state, so each
// step starts from what the earlier ones left and the order of the tables matters. take() hands
// out what has gathered since the last call, which lets a step be judged by its own output alone.
class Announcements : public test::AnnouncingTest {};

// Editor 5 stays unproved through the whole table. Each event must leave exactly one debug record
// and nothing on either link.
TEST_F(Announcements, NewerEventsCountOnlyFromAProvedEditor) {
  // The key exists, so events sent with its context cannot be dropped merely for naming an unknown
  // one.
  add<SetFieldPropertyAction>("K", R"({"group-id": "g", "id": 1})");
  const std::vector<std::pair<std::string, std::string>> events = {
      {"editorHello", R"({"project": "Game", "speaks": ["key-check"], "keys": "answering"})"},
      {"editorStatus", R"({"keys": "refused"})"},
      {"editorFocus", "{}"},
      {"pressOutcome", R"({"ok": false, "reason": "r", "field": "", "turn": false})"},
      {"memberValue", R"({"value": "2", "type": "int"})"},
      {"checkKey", R"({"group-id": "g", "id": 1})"},
  };
  for (const auto& [event, payload] : events) {
    SCOPED_TRACE(event);
    from(5, event, payload, R"("K")");
    EXPECT_EQ(link->take(), Texts{});
    EXPECT_EQ(editors->take(), Texts{});
    EXPECT_EQ(new_records(true),
              Texts{"DEBUG:root:" + event +
                    " dropped: editor 5 has not proved that it runs as this user"});
  }
  // The memberValue in the table carried "2"; the key still having no value shows that it was not
  // stored.
  EXPECT_EQ(plugin.editor_states().announced_count(), 0u);
  EXPECT_EQ(plugin.actions().get(json::Value("K"))->setting("value"), std::nullopt);
  // Proved, the same hello counts.
  plugin.editor_states().at(5).proved = true;
  // Only the flag has changed since the first attempt, so the flag alone decides. This takes the
  // first table entry, so the hello must stay there.
  from(5, events[0].first, events[0].second);
  EXPECT_EQ(plugin.editor_states().announced_count(), 1u);
}

TEST_F(Announcements, AMalformedOrSecondHelloChangesNothing) {
  // In order: a payload that is no object, an unknown word for "keys", no "keys" at all, a project
  // that is a number, and a project name of 1025 characters.
  const Texts malformed = {
      R"("Game")",
      R"({"project": "Game", "keys": "maybe"})",
      R"({"project": "Game"})",
      R"({"project": 7, "keys": "answering"})",
      R"({"project": ")" + std::string(1025, 'x') + R"(", "keys": "answering"})",
  };
  // Without this the payloads would be dropped for the missing proof, with a debug record, and
  // their form would not be tested.
  plugin.editor_states().at(1).proved = true;
  for (const auto& payload : malformed) {
    SCOPED_TRACE(payload);
    from(1, "editorHello", payload);
    const Texts records = new_records();
    // Stops the test on a wrong count, because records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    // rfind from position 0 asks whether the record starts with this text; the reason after it is
    // left open.
    EXPECT_EQ(records[0].rfind("WARNING:root:editorHello dropped: ", 0), 0u) << records[0];
  }
  EXPECT_EQ(plugin.editor_states().announced_count(), 0u);
  // The dropped hellos have not used up the editor's one announcement: this one counts. The next,
  // with another project and another answer, must change neither field.
  hello(1, "Game");
  hello(1, "Other", "refused");
  EXPECT_EQ(plugin.editor_states().find(1)->hello->project, "Game");
  EXPECT_EQ(plugin.editor_states().find(1)->keys, KeysAnswer::answering);
}

// The end of the table shows the order of succession. Editors 2 and then 3 were focused, so when 3
// leaves, 2 takes over. When 2 leaves, neither 1 nor 4 has had focus, so 1 follows as the earlier
// to announce, and 4 comes last.
TEST_F(Announcements, TheActiveEditorFollowsFocusAndLeaving) {
  editors->set_clients(4);
  // The leading number is the receiver. "active" says whether the receiver is the active editor,
  // while "project" names the active one's project: told(2, false, "A") tells editor 2 that A is
  // active.
  auto told = [](EditorId to, bool active, const std::string& project) {
    return std::to_string(to) +
           R"( {"action": "active-editor", "context": null, "settings": {"active": )" +
           (active ? "true" : "false") + R"(, "project": ")" + project + R"("}, "state": 0})";
  };
  struct Step {
    std::function<void(Announcements&)> act;
    const char* what;
    std::optional<EditorId> active;
    Texts to_editors;
  };
  // Editor 4 speaks nothing new: it never hears active-editor.
  const std::vector<Step> steps = {
      {[](Announcements& t) { t.hello(1, "A"); }, "the first to announce", 1, {told(1, true, "A")}},
      {[](Announcements& t) { t.hello(2, "B"); },
       "a second hears who it is",
       1,
       {told(2, false, "A")}},
      {[](Announcements& t) { t.hello(4, "D", "answering", "[]"); },
       "one speaking nothing new",
       1,
       {}},
      {[](Announcements& t) { t.from(2, "editorFocus"); },
       "focus moves it",
       2,
       {told(1, false, "B"), told(2, true, "B")}},
      {[](Announcements& t) { t.from(2, "editorFocus"); }, "focus again changes nothing", 2, {}},
      {[](Announcements& t) { t.hello(3, "C"); },
       "a newcomer does not take it",
       2,
       {told(3, false, "B")}},
      {[](Announcements& t) { t.from(3, "editorFocus"); },
       "nor until focused",
       3,
       {told(1, false, "C"), told(2, false, "C"), told(3, true, "C")}},
      {[](Announcements& t) { t.plugin.on_editor_closed(3); },
       "leaving: the focused one before",
       2,
       {told(1, false, "B"), told(2, true, "B")}},
      {[](Announcements& t) { t.plugin.on_editor_closed(2); },
       "leaving: with none focused, the first announced",
       1,
       {told(1, true, "A")}},
      {[](Announcements& t) { t.plugin.on_editor_closed(1); }, "the last announced", 4, {}},
      {[](Announcements& t) { t.plugin.on_editor_closed(4); }, "none", std::nullopt, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(plugin.editor_states().active(), step.active);
    // Taken after every step, also where nothing is expected, so that a stray text is charged to
    // the step that caused it. The order of the texts counts too.
    EXPECT_EQ(editors->take(), step.to_editors);
  }
}

// P and Q name no project and follow the active editor once there is one; PB names B and follows B
// whichever editor is active.
TEST_F(Announcements, PlayAndPauseKeysShowTheActiveEditorsModes) {
  add<PlayModeAction>("P");
  add<PauseModeAction>("Q");
  add<PlayModeAction>("PB", R"({"project": "B"})");
  auto set = [](const char* context, int state) {
    return std::string(R"({"event": "setState", "context": ")") + context +
           R"(", "payload": {"state": )" + std::to_string(state) + "}}";
  };
  struct Step {
    std::function<void(Announcements&)> act;
    const char* what;
    Texts commands;
  };
  // B's hello sends nothing because B has reported only pause so far and PB is a play key.
  // Focusing B then moves P from A's 0 to B's play state 1 and Q from A's 0 to B's pause state 1,
  // and PB is sent its 1 again.
  const std::vector<Step> steps = {
      {[](Announcements& t) { t.from(9, "playModeStateChanged", R"({"state": 1})"); },
       "an editor that never announced: every key, as always",
       {set("P", 1), set("PB", 1)}},
      {[](Announcements& t) { t.hello(1, "A"); }, "A announces: it has no modes kept", {}},
      {[](Announcements& t) { t.from(1, "playModeStateChanged", R"({"state": 0})"); },
       "the active editor's report",
       {set("P", 0)}},
      {[](Announcements& t) { t.from(2, "pauseModeStateChanged", R"({"state": 1})"); },
       "B, not announced yet, reports pause: every key",
       {set("Q", 1)}},
      {[](Announcements& t) { t.hello(2, "B"); }, "B announces: its key shows what it kept", {}},
      {[](Announcements& t) { t.from(2, "playModeStateChanged", R"({"state": 1})"); },
       "B's report: only the key naming B",
       {set("PB", 1)}},
      {[](Announcements& t) { t.from(1, "pauseModeStateChanged", R"({"state": 0})"); },
       "A's report",
       {set("Q", 0)}},
      {[](Announcements& t) { t.from(2, "editorFocus"); },
       "B focused: its kept modes show",
       {set("P", 1), set("Q", 1), set("PB", 1)}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    // Only the Stream Deck link is compared here; the texts that hello and focus send to the
    // editors are left to the test above.
    EXPECT_EQ(link->take(), step.commands);
  }
}

TEST_F(Announcements, OpenInspectorsListTheAnnouncedEditors) {
  editors->set_clients(3);
  plugin.on_streamdeck_message(
      R"({"event": "propertyInspectorDidAppear", "action": "com.velmora.tessaline.play-mode", "context": "I", "device": "D"})");
  // The members are spliced in after the count, so they must be empty or begin with a comma. The
  // count is that of the connected clients and stays 3, however many have announced themselves.
  auto status = [](const std::string& members) {
    return R"({"action": "com.velmora.tessaline.play-mode", "event": "sendToPropertyInspector", "context": "I", "payload": {"editors": 3)" +
           members + "}}";
  };
  // With nobody announced the list is left out altogether, not sent empty.
  EXPECT_EQ(link->take(), Texts{status("")});
  hello(1, "Game");
  EXPECT_EQ(
      link->take(),
      Texts{status(
          R"(, "editorList": [{"project": "Game", "unity": "6000.0.23f1", "keys": "answering", "active": true}])")});
  hello(2, "Tools", "refused");
  // Four messages go in before the next take(), and three statuses are expected: hello, the
  // changed answer and the focus. A status for the repeated answer would make a fourth.
  from(2, "editorStatus", R"({"keys": "switched-off"})");
  from(2, "editorStatus", R"({"keys": "switched-off"})");  // no change, no status
  from(2, "editorFocus");
  // Each text is cut just before the part that varies: "active" for Game, "keys" for Tools.
  const std::string game =
      R"({"project": "Game", "unity": "6000.0.23f1", "keys": "answering", "active": )";
  const std::string tools = R"({"project": "Tools", "unity": "6000.0.23f1", "keys": ")";
  // Game keeps its first place in the list when Tools becomes active.
  EXPECT_EQ(link->take(), (Texts{status(R"(, "editorList": [)" + game + "true}, " + tools +
                                        R"(refused", "active": false}])"),
                                 status(R"(, "editorList": [)" + game + "true}, " + tools +
                                        R"(switched-off", "active": false}])"),
                                 status(R"(, "editorList": [)" + game + "false}, " + tools +
                                        R"(switched-off", "active": true}])")}));
}

}  // namespace
}  // namespace tessaline
