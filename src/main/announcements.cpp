/*
 * Takes in what an editor reports about itself and passes the consequences on to other editors,
 * keys and inspectors. A hello is checked and stored; until then, status and focus reports from
 * that editor are dropped with a DEBUG record. Hello, focus and disconnection update EditorStates
 * first and then call active_may_have_moved, which tells the editors and refreshes the mode keys
 * if the active editor changed. Play and pause reports are kept per editor, so that keys can show
 * the right mode when another editor becomes active.
 */
#include "main/announcements.hpp"

#include <string>
#include <vector>

#include "log/log.hpp"
#include "main/commands.hpp"
#include "main/editor_proof.hpp"
#include "main/inspectors.hpp"
#include "main/live_values.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

// Longer texts are not what an editor names itself with.
constexpr std::size_t kMaxHelloText = 1024;

// Returns void so that a handler can log the reason and leave in one statement.
template <class... Parts>
void drop(std::string_view event, const Parts&... why) {
  log::root().warning(event, " dropped: ", why...);
}

// A text member of the hello: absent or null is empty; false for another type or a long text.
bool hello_text(const json::Value& payload, std::string_view name, std::string& out) {
  // An absent or null member leaves `out` untouched, which means empty because the caller passes
  // the fields of a fresh EditorHello. The limit counts bytes: 1024 pass, 1025 do not.
  const json::Value* member = payload.find(name);
  if (!member || member->is_null()) return true;
  if (!member->is_string() || member->as_string().size() > kMaxHelloText) return false;
  out = member->as_string();
  return true;
}

// Tests for an object itself, because on_editor_status passes its payload on unchecked. A missing
// or non-text member gives nothing.
std::optional<KeysAnswer> keys_member(const json::Value& payload) {
  const json::Value* keys = payload.is_object() ? payload.find("keys") : nullptr;
  if (!keys || !keys->is_string()) return std::nullopt;
  return keys_answer(keys->as_string());
}

// A null result has already been logged, so callers just return.
EditorState* announced(Plugin& plugin, EditorId editor, std::string_view event) {
  EditorState* state = plugin.editor_states().find(editor);
  if (state && state->announced()) return state;
  log::root().debug(event, " dropped: editor ", std::to_string(editor),
                    " has not announced itself");
  return nullptr;
}

// Sends nothing unless `to` has announced itself and listed "active-editor" among the messages it
// speaks. With editor 2 active, editor 1 receives active false and editor 2's project; with no
// active editor the project is an empty text.
void tell_active(Plugin& plugin, EditorId to, const std::optional<EditorId>& active) {
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  const EditorState* state = plugin.editor_states().find(to);
  if (!state || !state->announced() || !state->hello->speaks_message("active-editor")) return;
  const EditorState* chosen = active ? plugin.editor_states().find(*active) : nullptr;
  json::Object settings{{"active", json::Value(active && *active == to)},
                        {"project", json::Value(chosen ? chosen->hello->project : std::string())}};
  editors->send_to(to, "active-editor", nullptr, json::Value(std::move(settings)), json::Value(0));
}

enum class Modes { play, pause, both };

// The kept play and pause states of the editor each key acts through, onto the
// keys of `only` (every editor when nothing).
void show_mode_states(Plugin& plugin, std::optional<EditorId> only, Modes modes = Modes::both) {
  struct Change {
    ActionRegistry::Entry key;
    json::Value state;
  };
  // Gathered first: the registry is not walked while commands go out.
  std::vector<Change> changes;
  for (const auto& entry : plugin.actions().entries()) {
    const bool play = dynamic_cast<const PlayModeAction*>(entry.action.get()) != nullptr;
    const bool pause = dynamic_cast<const PauseModeAction*>(entry.action.get()) != nullptr;
    // A key passes if it is of a wanted kind: Modes::play lets a PlayModeAction through and stops
    // a PauseModeAction, and an action of neither kind fails both halves.
    if (!(play && modes != Modes::pause) && !(pause && modes != Modes::play)) continue;
    const auto editor = plugin.editor_states().active_for(key_project(entry.action->settings()));
    // A key that names a project may act through an editor other than the active one, so the
    // filter compares the editor found for this key.
    if (!editor || (only && *editor != *only)) continue;
    const EditorState* state = plugin.editor_states().find(*editor);
    const auto& kept = play ? state->play_state : state->pause_state;
    // An editor that has not reported this mode yet leaves the key as it is.
    if (kept) changes.push_back({entry, *kept});
  }
  for (const auto& change : changes)
    send_state(plugin, *change.key.action, change.key.context, change.state);
}

// After anything that may move the active editor: the editors that speak it hear
// of a change, the keys show the new one's modes, the inspectors the new list.
// Whether it moved.
bool active_may_have_moved(Plugin& plugin) {
  EditorStates& states = plugin.editor_states();
  // On false nothing has been sent, so a caller that still owes someone an update must send it
  // itself, as on_editor_hello does.
  if (!states.take_active_change()) return false;
  const std::optional<EditorId> active = states.active();
  for (const auto& entry : states.all()) tell_active(plugin, entry.first, active);
  show_mode_states(plugin, std::nullopt);
  return true;
}

}  // namespace

void on_editor_hello(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  constexpr std::string_view event = "editorHello";
  EditorState& state = plugin.editor_states().at(editor);
  // Only a stored hello blocks another. One refused below leaves the state unannounced, so a
  // corrected hello on the same connection is still accepted.
  if (state.hello) {
    log::root().debug("editorHello dropped: editor ", std::to_string(editor),
                      " announced itself already");
    return;
  }
  if (!data.payload.is_object()) return drop(event, "the payload is not an object");
  EditorHello hello;
  // The texts go into a local hello, so a refusal halfway leaves nothing partly stored.
  if (!hello_text(data.payload, "project", hello.project) ||
      !hello_text(data.payload, "unity", hello.unity) ||
      !hello_text(data.payload, "package", hello.package))
    return drop(event, "\"project\", \"unity\" and \"package\" must be texts of at most ",
                std::to_string(kMaxHelloText), " bytes");
  const auto keys = keys_member(data.payload);
  if (!keys) return drop(event, "\"keys\" is not \"answering\", \"switched-off\" or \"refused\"");
  // Read leniently, unlike the members above: a missing or non-array "speaks" gives an empty set,
  // and an unusable name is skipped without refusing the hello.
  if (const json::Value* speaks = data.payload.find("speaks"); speaks && speaks->is_array()) {
    for (const json::Value& name : speaks->as_array())
      if (name.is_string() && name.as_string().size() <= kMaxHelloText)
        hello.speaks.insert(name.as_string());
  }
  // Must come before the calls below: tell_active and the inspectors' list both pass over an
  // editor that is not announced.
  plugin.editor_states().announce(editor, std::move(hello), *keys);
  if (!active_may_have_moved(plugin)) {
    // The newcomer hears the active editor even when it did not change, and
    // the keys naming its project show its modes.
    tell_active(plugin, editor, plugin.editor_states().active());
    show_mode_states(plugin, editor);
  }
  send_live_keys(plugin, editor);
  send_status_to_inspectors(plugin);
}

void on_editor_status(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  EditorState* state = announced(plugin, editor, "editorStatus");
  if (!state) return;
  const auto keys = keys_member(data.payload);
  if (!keys)
    return drop("editorStatus", "\"keys\" is not \"answering\", \"switched-off\" or \"refused\"");
  // A repeated answer ends here, so inspectors are only told of real changes.
  if (state->keys == *keys) return;
  state->keys = *keys;
  send_status_to_inspectors(plugin);
}

void on_editor_focus(Plugin& plugin, EditorId editor, const UnityResponseData& /*data*/) {
  if (!announced(plugin, editor, "editorFocus")) return;
  plugin.editor_states().focus(editor);
  if (active_may_have_moved(plugin)) send_status_to_inspectors(plugin);
}

void forget_editor(Plugin& plugin, EditorId editor) {
  // The removed state is held here, so its challenge can still be cleaned up after the editor has
  // left the table.
  auto gone = plugin.editor_states().forget(editor);
  if (!gone) return;
  drop_challenge(*gone);
  if (gone->announced()) active_may_have_moved(plugin);
}

bool keep_mode_state(Plugin& plugin, EditorId editor, bool play, const json::Value& state) {
  // Kept from every editor: one that announces itself later shows what it reported before.
  EditorState& known = plugin.editor_states().at(editor);
  (play ? known.play_state : known.pause_state) = state;
  if (!known.announced()) return false;
  // Only keys of the reported kind that act through this editor change; a play report does not
  // resend pause states.
  show_mode_states(plugin, editor, play ? Modes::play : Modes::pause);
  return true;
}

std::optional<json::Value> editor_list(const Plugin& plugin) {
  const EditorStates& states = plugin.editor_states();
  const auto active = states.active();
  json::Array list;
  for (const auto& [id, state] : states.all()) {
    if (!state.announced()) continue;
    list.push_back(
        json::Value(json::Object{{"project", json::Value(state.hello->project)},
                                 {"unity", json::Value(state.hello->unity)},
                                 {"keys", json::Value(std::string(keys_answer_text(state.keys)))},
                                 {"active", json::Value(active && *active == id)}}));
  }
  // Having no announced editor is reported as nothing, not as an empty array.
  if (list.empty()) return std::nullopt;
  return json::Value(std::move(list));
}

}  // namespace tessaline
