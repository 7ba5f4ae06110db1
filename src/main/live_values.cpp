/*
 * Keeps dials in step with the values of the editor members they name. Outgoing, the settings of
 * each live dial go to the editors that announced "key-settings", when the key changes or an
 * editor joins. Incoming, a reported value passes a chain of checks, is stored in the action and
 * is then sent on to the Stream Deck as settings and dial feedback. Turn times, kept per key,
 * decide whether a report is too old to use.
 */
#include "main/live_values.hpp"

#include <string>
#include <vector>

#include "actions/kinds.hpp"
#include "log/log.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

constexpr std::string_view kEvent = "memberValue";

// The announced check comes first because it guarantees that the hello exists.
bool speaks_key_settings(const EditorState& state) {
  return state.announced() && state.hello->speaks_message("key-settings");
}

void send_key_settings(EditorSink& editors, EditorId editor, const Action& action) {
  json::Object settings{{"kind", json::Value(action.get_action_name())},
                        {"settings", action.settings()}};
  editors.send_to(editor, "key-settings", action.context(), json::Value(std::move(settings)),
                  json::Value(0));
}

// The editors that speak "key-settings", gathered before anything is sent.
std::vector<EditorId> key_settings_speakers(const Plugin& plugin) {
  std::vector<EditorId> speakers;
  for (const auto& [id, state] : plugin.editor_states().all())
    if (speaks_key_settings(state)) speakers.push_back(id);
  return speakers;
}

// Only a dial starts from the editor's value: a key's own "value" is what it sets.
bool is_live(const Action& action) { return action.on_dial() && LiveValueKinds::has(action); }

bool is_member_type(const std::string& type) {
  return type == "int" || type == "float" || type == "bool" || type == "text";
}

}  // namespace

bool TurnTimes::recently_turned(const std::string& key, EditorClock::time_point now) const {
  auto it = last_.find(key);
  // Strictly less than one second: after a turn at 10.0 s, a report at 10.9 s counts as recent and
  // one at 11.0 s does not. A key never turned is not recent.
  return it != last_.end() && now - it->second < kQuiet;
}

void key_settings_changed(Plugin& plugin, const Action& action) {
  if (!is_live(action)) return;
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  for (const EditorId editor : key_settings_speakers(plugin))
    send_key_settings(*editors, editor, action);
}

void key_gone(Plugin& plugin, const Action& action) {
  const std::string key = json::dict_key(action.context());
  // This cleanup precedes the live check because presses of ordinary keys wait for answers too.
  // Were it skipped, a key returning with the same context could have its answers paired with old
  // messages.
  plugin.turn_times().forget(key);
  for (const auto& entry : plugin.editor_states().all())
    plugin.editor_states().at(entry.first).in_flight.forget(key);
  if (!is_live(action)) return;
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  for (const EditorId editor : key_settings_speakers(plugin))
    editors->send_to(editor, "key-gone", action.context(), nullptr, json::Value(0));
}

void send_live_keys(Plugin& plugin, EditorId editor) {
  EditorSink* editors = plugin.editors();
  const EditorState* state = plugin.editor_states().find(editor);
  if (!editors || !state || !speaks_key_settings(*state)) return;
  // Gathered first: the registry is not walked while messages go out.
  std::vector<std::shared_ptr<Action>> keys;
  for (const auto& entry : plugin.actions().entries())
    if (is_live(*entry.action)) keys.push_back(entry.action);
  for (const auto& key : keys) send_key_settings(*editors, editor, *key);
}

void on_member_value(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  const EditorState* state = plugin.editor_states().find(editor);
  if (!state || !state->announced()) {
    log::root().debug(kEvent, " dropped: editor ", std::to_string(editor),
                      " has not announced itself");
    return;
  }
  if (!data.context.is_string()) {
    log::root().warning(kEvent, " dropped: its context is not text");
    return;
  }
  const json::Value* value = data.payload.is_object() ? data.payload.find("value") : nullptr;
  const json::Value* type = data.payload.is_object() ? data.payload.find("type") : nullptr;
  if (!value || !value->is_string() || !type || !type->is_string() ||
      !is_member_type(type->as_string())) {
    log::root().warning(kEvent,
                        " dropped: \"value\" must be text and \"type\" one of "
                        "\"int\", \"float\", \"bool\", \"text\"");
    return;
  }
  auto action = plugin.actions().get(data.context);
  if (!action || !is_live(*action)) {
    log::root().debug(kEvent,
                      " dropped: no set-field-property or dial-invoke dial has that context");
    return;
  }
  // An empty result also differs from the editor, so a report is dropped when no editor serves the
  // key's project.
  if (plugin.editor_states().active_for(key_project(action->settings())) != editor) {
    log::root().debug(kEvent, " dropped: editor ", std::to_string(editor),
                      " is not the one that key acts through");
    return;
  }
  if (plugin.turn_times().recently_turned(json::dict_key(data.context), plugin.now())) {
    log::root().debug(kEvent, " dropped: the dial turned less than a second ago");
    return;
  }
  CommandSink* commands = plugin.commands();
  // Without a Stream Deck link nothing is stored either, so the action does not run ahead of what
  // was sent.
  if (!commands) return;
  // Set before the value, so the type is kept even when the settings cannot take the value.
  action->set_reported_type(type->as_string());
  try {
    action->set_setting("value", *value);
  } catch (const json::TypeError&) {
    // Settings that are not an object cannot take the value; they go out as they are.
  }
  commands->send(settings_command_text(*action));
  send_dial_feedback(plugin, *action);
}

}  // namespace tessaline
