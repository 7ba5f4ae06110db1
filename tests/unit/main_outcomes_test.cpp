// Press outcomes: what the key and its open inspector show for each kind,
// that an outcome counts only against a key message in flight to that
// editor, and when a press shows the alert at once because no editor will act.
#include <gtest/gtest.h>

#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// Fixture for the way back of a press: deck() sends the key event, the plugin passes it to the
// editors and notes it as in flight, and outcome() plays an editor's report on it. What the key
// then shows is read from link as alert() or ok(), compared as exact text.
class Outcomes : public test::AnnouncingTest {
 public:
  void outcome(EditorId editor, const std::string& context, const std::string& payload) {
    from(editor, "pressOutcome", payload, "\"" + context + "\"");
  }
  static std::string alert(const std::string& context) {
    return R"({"event": "showAlert", "context": ")" + context + "\"}";
  }
  static std::string ok(const std::string& context) {
    return R"({"event": "showOk", "context": ")" + context + "\"}";
  }
};

// The payloads for the tables below: a failure that names the field at fault, a successful press,
// and a success the editor itself calls a turn.
constexpr const char* kFailed =
    R"({"ok": false, "reason": "no object", "field": "target", "turn": false})";
constexpr const char* kDone = R"({"ok": true, "reason": "", "field": "", "turn": false})";
constexpr const char* kTurned = R"({"ok": true, "reason": "", "field": "", "turn": true})";

TEST_F(Outcomes, TheKeyShowsTheOutcomeAsItsKindWants) {
  hello(1, "Game");
  add<InvokeMethodAction>("im");
  add<SetFieldPropertyAction>("sf");
  add<ScriptedAction>("sc");
  add<ExecuteMenuAction>("em");
  add<PlayModeAction>("pm");
  add<PauseModeAction>("pa");
  add<DialInvokeAction>("di");
  editors->take();
  struct Case {
    std::string context, kind, payload;
    Texts commands;
  };
  // A failure shows the alert for the kinds tried here, even for a turn. A success shows the check
  // mark for four kinds, but nothing for play-mode, pause-mode and dial-invoke, and nothing for a
  // turn.
  const std::vector<Case> cases = {
      {"im", "invoke-method", kDone, {ok("im")}},
      {"sf", "set-field-property", kDone, {ok("sf")}},
      {"sc", "scripted", kDone, {ok("sc")}},
      {"em", "execute-menu", kDone, {ok("em")}},
      {"pm", "play-mode", kDone, {}},
      {"pa", "pause-mode", kDone, {}},
      {"di", "dial-invoke", kDone, {}},
      {"sf", "set-field-property", kTurned, {}},
      {"em", "execute-menu", kFailed, {alert("em")}},
      {"pm", "play-mode", kFailed, {alert("pm")}},
      {"di",
       "dial-invoke",
       R"({"ok": false, "reason": "r", "field": "method", "turn": true})",
       {alert("di")}},
      // Optional members may be left out.
      {"sc", "scripted", R"({"ok": true})", {ok("sc")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context + " " + c.payload);
    deck("keyDown", c.context, c.kind);
    // The press alone shows nothing; the key waits for the editor's outcome.
    EXPECT_EQ(link->take(), Texts{});
    EXPECT_EQ(editors->take().size(), 1u);  // the key message, to every editor as always
    outcome(1, c.context, c.payload);
    EXPECT_EQ(link->take(), c.commands);
  }
  // The editor may not tell a turn from a press; the plugin knows it sent a turn.
  deck("dialRotate", "em", "execute-menu", R"(, "ticks": 1, "pressed": true)");
  link->take();
  // kDone says "turn": false, and for a press of this kind it would show the check mark. Nothing
  // appears because the message in flight was noted as a turn.
  outcome(1, "em", kDone);
  EXPECT_EQ(link->take(), Texts{});
}

TEST_F(Outcomes, AnOutcomeCountsOnlyAgainstAMessageInFlightToThatEditor) {
  add<ExecuteMenuAction>("em");
  hello(1, "Game");
  // Noted as in flight for editor 1, the one announced at this point.
  deck("keyDown", "em", "execute-menu");
  hello(2, "Late");  // announced after the press: nothing in flight for it
  outcome(2, "em", kFailed);
  outcome(1, "other", kFailed);  // no such key
  EXPECT_EQ(link->take(), Texts{});
  outcome(1, "em", kFailed);
  // The first outcome used up the message in flight, so the second finds none and shows nothing.
  outcome(1, "em", kFailed);  // answered already
  EXPECT_EQ(link->take(), Texts{alert("em")});

  // At most 64 a key, each for 120 s.
  for (int i = 0; i < 65; ++i) deck("keyDown", "em", "execute-menu");
  link->take();
  // There are 65 presses and 65 outcomes but 64 alerts: the bound cost one press its place, and
  // the outcome left over has nothing to match.
  for (int i = 0; i < 65; ++i) outcome(1, "em", kFailed);
  EXPECT_EQ(link->take().size(), 64u);
  deck("keyDown", "em", "execute-menu");
  // At exactly kLifetime the message has already expired, so the outcome shows nothing.
  now += InFlight::kLifetime;
  link->take();
  outcome(1, "em", kFailed);
  EXPECT_EQ(link->take(), Texts{});

  // A malformed outcome is one warning; the connection goes on.
  deck("keyDown", "em", "execute-menu");
  new_records();
  // In turn: "ok" as text, "ok" missing, "turn" as a number, and a payload that is no object. None
  // of them uses up the press, which is why the valid outcome afterwards still shows its alert.
  for (const char* payload :
       {R"({"ok": "false"})", R"({"reason": "r"})", R"({"ok": true, "turn": 1})", "[]"})
    outcome(1, "em", payload);
  EXPECT_EQ(new_records().size(), 4u);
  outcome(1, "em", kFailed);
  EXPECT_EQ(link->take(), Texts{alert("em")});
}

TEST_F(Outcomes, AnOpenInspectorHearsTheReasonAsText) {
  hello(1, "Game");
  add<SetFieldPropertyAction>("sf");
  plugin.on_streamdeck_message(
      R"({"event": "propertyInspectorDidAppear", "action": "com.velmora.tessaline.set-field-property", "context": "sf", "device": "D"})");
  link->take();
  deck("keyDown", "sf", "set-field-property");
  // The reason holds quotation marks and markup and must reach the inspector unchanged, as a JSON
  // string. The inspector's message leaves out "turn" and adds the editor's project name.
  outcome(
      1, "sf",
      R"({"ok": false, "reason": "no object \"<b>Lihgt</b>\" in the loaded scenes", "field": "target", "turn": false})");
  EXPECT_EQ(
      link->take(),
      (Texts{
          alert("sf"),
          R"({"action": "com.velmora.tessaline.set-field-property", "event": "sendToPropertyInspector", "context": "sf", "payload": {"outcome": {"ok": false, "reason": "no object \"<b>Lihgt</b>\" in the loaded scenes", "field": "target", "editor": "Game"}}})"}));
}

TEST_F(Outcomes, APressNoEditorWillActOnShowsTheAlertAtOnce) {
  // One connected editor: whether it announced itself, its project, how it treats keys, and
  // whether it takes the focus and so becomes the active one.
  struct Editor {
    bool announced;
    std::string project, keys;
    bool focus;
  };
  struct Case {
    const char* what;
    std::vector<Editor> connected;
    std::string key_settings;
    bool alert;
  };
  // The alert comes at once when the editor a key is meant for is known not to act or its project
  // is not open. One editor that never announced is enough to hold it back, since nothing is known
  // of what it will do.
  const std::vector<Case> cases = {
      {"one that never announced: as always", {{false, "", "", false}}, "{}", false},
      {"one answering", {{true, "A", "answering", false}}, "{}", false},
      {"one switched off", {{true, "A", "switched-off", false}}, "{}", true},
      {"one refusing the plugin", {{true, "A", "refused", false}}, "{}", true},
      {"the active one switched off, another that never announced",
       {{true, "A", "switched-off", true}, {false, "", "", false}},
       "{}",
       false},
      {"the active one switched off, another answering",
       {{true, "A", "answering", false}, {true, "B", "switched-off", true}},
       "{}",
       true},
      {"the active one answering, another switched off",
       {{true, "A", "answering", true}, {true, "B", "switched-off", false}},
       "{}",
       false},
      {"a key for the answering project that is not active",
       {{true, "A", "answering", false}, {true, "B", "switched-off", true}},
       R"({"project": "A"})",
       false},
      {"a key for a project not open",
       {{true, "A", "answering", true}},
       R"({"project": "Z"})",
       true},
  };
  EditorId next = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EditorId> ids;
    for (const auto& e : c.connected) {
      // Numbers are not reused between cases, so no state from an earlier editor can carry over.
      const EditorId id = next++;
      ids.push_back(id);
      if (e.announced)
        hello(id, e.project, e.keys);
      else
        plugin.editor_states().at(id);
      if (e.focus) from(id, "editorFocus");
    }
    editors->set_clients(c.connected.size());
    // The key is registered anew, so that it has this case's settings and not the previous ones.
    plugin.actions().clear();
    add<ExecuteMenuAction>("em", c.key_settings);
    link->take();
    editors->take();
    deck("keyDown", "em", "execute-menu");
    EXPECT_EQ(link->take(), c.alert ? Texts{alert("em")} : Texts{});
    // The key message goes out even when the alert is shown; the alert does not replace it.
    EXPECT_EQ(editors->take().size(), 1u);
    // Forgets this case's editors, which would otherwise still count when the next case decides
    // whether anyone will act.
    for (const EditorId id : ids) plugin.on_editor_closed(id);
  }
  // No editor at all: the alert, as always.
  editors->set_clients(0);
  deck("keyDown", "em", "execute-menu");
  EXPECT_EQ(link->take(), Texts{alert("em")});
}

}  // namespace
}  // namespace tessaline
