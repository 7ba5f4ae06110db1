/*
 * Follows a key message from sending to its reported outcome. Sending queues it with each
 * announced editor and shows the alert at once when the announcements rule out that any editor
 * will act. A later report is validated, matched to a waiting message of the same key and editor,
 * and then shown on the key and in its open inspector. Malformed reports are warnings, while
 * well-formed ones that match nothing are debug records.
 */
#include "main/outcomes.hpp"

#include <string>

#include "actions/kinds.hpp"
#include "log/log.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editors.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

constexpr std::string_view kEvent = "pressOutcome";

template <class... Parts>
void drop(const Parts&... why) {
  log::root().warning(kEvent, " dropped: ", why...);
}

template <class... Parts>
void ignore(const Parts&... why) {
  log::root().debug(kEvent, " dropped: ", why...);
}

// A text member, empty when absent or null; false for any other type.
bool text_member(const json::Value& payload, std::string_view name, std::string& out) {
  // An absent or null member leaves the output untouched, so callers pass in an empty string.
  const json::Value* member = payload.find(name);
  if (!member || member->is_null()) return true;
  if (!member->is_string()) return false;
  out = member->as_string();
  return true;
}

void tell_inspector(Plugin& plugin, const json::Value& context, bool ok, const std::string& reason,
                    const std::string& field, const std::string& project) {
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  const std::string key = json::dict_key(context);
  for (const auto& inspector : plugin.inspectors().entries()) {
    // Contexts are compared by their dictionary key, the same form under which messages are
    // queued.
    if (json::dict_key(inspector.context) != key) continue;
    json::Object outcome{{"ok", json::Value(ok)},
                         {"reason", json::Value(reason)},
                         {"field", json::Value(field)},
                         {"editor", json::Value(project)}};
    commands->send(inspector_command_text(
        inspector.action, inspector.context,
        json::Value(json::Object{{"outcome", json::Value(std::move(outcome))}})));
    // The first inspector with that context gets the outcome and the search ends.
    return;
  }
}

}  // namespace

bool no_editor_will_act(const Plugin& plugin, const Action& action) {
  const EditorSink* editors = plugin.editors();
  const std::size_t connected = editors ? editors->client_count() : 0;
  const EditorStates& states = plugin.editor_states();
  // Silence proves nothing: with two editors connected and one announced, the other might still
  // act, so no alert is due. No connected editor at all also gives false.
  if (connected == 0 || states.announced_count() < connected) return false;
  const auto editor = states.active_for(key_project(action.settings()));
  // All have announced and none serves the key, for instance because it names a project that no
  // editor has open.
  if (!editor) return true;
  // The pointer cannot be null: the id was just taken from the same map.
  return states.find(*editor)->keys != KeysAnswer::answering;
}

void key_message_sent(Plugin& plugin, const Action& action, const json::Value& context, bool turn) {
  // Remembered with the message, so that the switched-off editor's own failure
  // report for it does not show the alert a second time.
  const bool alerted = no_editor_will_act(plugin, action);
  // Only announced editors answer presses: with none, a press costs no key text.
  EditorStates& states = plugin.editor_states();
  std::string key;
  for (const auto& [id, state] : states.all()) {
    if (!state.announced()) continue;
    if (key.empty()) key = json::dict_key(context);
    states.find(id)->in_flight.sent(key, plugin.now(), turn, alerted);
  }
  // Shown after the queueing, so the message is already in flight if the alert cannot be sent.
  if (alerted) show_alert(plugin, context);
}

void on_press_outcome(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  EditorState* state = plugin.editor_states().find(editor);
  if (!state || !state->announced())
    return ignore("editor ", std::to_string(editor), " has not announced itself");
  if (!data.context.is_string()) return drop("its context is not text");
  if (!data.payload.is_object()) return drop("its payload is not an object");
  const json::Value* ok = data.payload.find("ok");
  const json::Value* turn = data.payload.find("turn");
  std::string reason, field;
  // "ok" is required, while "turn" may be missing or null.
  if (!ok || !ok->is_bool() || (turn && !turn->is_null() && !turn->is_bool()) ||
      !text_member(data.payload, "reason", reason) || !text_member(data.payload, "field", field))
    return drop("\"ok\" and \"turn\" must be true or false, \"reason\" and \"field\" texts");
  auto action = plugin.actions().get(data.context);
  if (!action) return ignore("no key has that context");
  // Taking the message uses it up, so this comes after validation: a malformed report leaves it
  // waiting, and a repeated report cannot claim the same message twice.
  const auto answered = state->in_flight.answer(json::dict_key(data.context), plugin.now());
  if (!answered)
    return ignore("no message of that key is waiting for editor ", std::to_string(editor));
  // The editor cannot always tell a turn from a press; the plugin knows what it sent.
  const bool was_turn = answered->turn || (turn && turn->is_bool() && turn->as_bool());
  if (CommandSink* commands = plugin.commands()) {
    if (!ok->as_bool()) {
      // A press no editor would act on showed the alert when it went out.
      if (!answered->alerted) commands->send(command_text("showAlert", data.context));
    } else if (!was_turn && OkShownKinds::has(*action))
      commands->send(command_text("showOk", data.context));
  }
  // Told even when the key itself shows nothing, so an open inspector also hears of successful
  // turns.
  tell_inspector(plugin, data.context, ok->as_bool(), reason, field, state->hello->project);
}

}  // namespace tessaline
