/*
 * Applies Stream Deck events to the registry of actions, which is keyed by the event's context.
 * will_appear creates an action and will_disappear removes it; the settings, key and dial handlers
 * look it up and do nothing for an unknown context. Key presses, and some dial turns, are also
 * forwarded to the editors through send_to_editors, which shows an alert on the key when the
 * message cannot be sent.
 */
#include "main/dispatch.hpp"

#include <unordered_map>
#include <utility>

#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editor_sink.hpp"
#include "main/live_values.hpp"
#include "main/outcomes.hpp"
#include "main/plugin.hpp"
#include "python/errors.hpp"

namespace tessaline {
namespace {

using ActionFactory = std::shared_ptr<Action> (*)(json::Value, json::Value, json::Value,
                                                  json::Value);

// Gives each kind a plain function of the same signature, so that its address fits the
// ActionFactory table.
template <class Kind>
std::shared_ptr<Action> make(json::Value context, json::Value settings, json::Value coordinates,
                             json::Value state) {
  return std::make_shared<Kind>(std::move(context), std::move(settings), std::move(coordinates),
                                std::move(state));
}

ActionFactory find_factory(const json::Value& action) {
  // Built once from the kind list and constant afterwards: no state, only a lookup.
  static const auto table = [] {
    std::unordered_map<std::string, ActionFactory> kinds;
    ActionKinds::for_each(
        [&kinds]<class Kind>() { kinds.emplace(get_action_name(Kind::short_name), make<Kind>); });
    return kinds;
  }();
  // The result is unused; the call stands first so that anything it throws comes before the
  // KeyError below.
  json::dict_key(action);
  if (action.is_string()) {
    auto it = table.find(action.as_string());
    if (it != table.end()) return it->second;
  }
  throw python::KeyError(json::repr(action));
}

// The key or dial event goes to every editor; with none to take it (or no
// endpoint at all, e.g. port 2245 was taken) the key shows the alert instead,
// and so it does when the editors' announcements say none will act on it.
void send_to_editors(Plugin& plugin, const Action& action, const json::Value& context, bool turn) {
  EditorSink* editors = plugin.editors();
  const bool sent = editors && editors->send(action.get_action_name(), action.context(),
                                             action.settings(), action.state());
  if (!sent) return show_alert(plugin, context);
  // Reached only after a successful send, so a message that went nowhere is not recorded as sent.
  key_message_sent(plugin, action, context, turn);
}

}  // namespace

void device_did_connect(Plugin& plugin, const EventData& data) {
  plugin.devices().insert(data.device, data.device_info);
}

void will_appear(Plugin& plugin, const EventData& data) {
  // A repeated appearance keeps the existing action and whatever state it holds.
  if (plugin.actions().contains(data.context)) return;
  // An unknown action throws here, before the payload is read and before anything is registered.
  const ActionFactory factory = find_factory(data.action);
  // Read in this order, so a record without payload fails on "settings".
  const json::Value& settings = data.settings();
  const json::Value& coordinates = data.coordinates();
  const json::Value& state = data.state();
  auto action = factory(data.context, settings, coordinates, state);
  const json::Value& controller = data.controller();
  action->set_on_dial(controller.is_string() && controller.as_string() == "Encoder");
  // Inserted only once all the reads that can fail are done, so a bad record leaves no
  // half-prepared action behind.
  plugin.actions().insert(data.context, action);
  send_dial_feedback(plugin, *action);
  key_settings_changed(plugin, *action);
}

void will_disappear(Plugin& plugin, const EventData& data) {
  // Fetched before the removal, because key_gone still needs the action afterwards.
  auto action = plugin.actions().get(data.context);
  plugin.actions().remove(data.context);
  if (action) key_gone(plugin, *action);
}

void did_receive_settings(Plugin& plugin, const EventData& data) {
  auto action = plugin.actions().get(data.context);
  if (!action) return;
  action->set_settings(data.settings());
  key_settings_changed(plugin, *action);
}

void key_down(Plugin& plugin, const EventData& data) {
  auto action = plugin.actions().get(data.context);
  if (!action) return;
  // Runs before the send, which reads the action's state and settings.
  action->on_key_down(data.state());
  send_to_editors(plugin, *action, data.context, false);
}

void key_up(Plugin& plugin, const EventData& data) {
  auto action = plugin.actions().get(data.context);
  if (!action) return;
  action->on_key_up(data.state());
  // A release is not forwarded to the editors; the Stream Deck hears of it only when the action
  // reports a changed state.
  if (action->state_changed()) send_state(plugin, *action, action->context(), action->state());
}

void dial_rotate(Plugin& plugin, const EventData& data) {
  auto action = plugin.actions().get(data.context);
  if (!action) return;
  CommandSink* commands = plugin.commands();
  // Without a command sink the turn is ignored entirely: no time is noted and no setting changes.
  if (!commands) return;
  plugin.turn_times().turned(json::dict_key(data.context), plugin.now());
  action->on_dial_rotate(data.ticks());
  // Throws when the link is not open. The turn has been applied by then, but the feedback and the
  // editor message are skipped.
  commands->send(settings_command_text(*action));
  send_dial_feedback(plugin, *action);
  // A turn while pressed goes to the editors; otherwise the "dial" setting decides. Not pressed
  // and no "dial" setting means that only the Stream Deck is updated.
  bool to_editors = json::truthy(data.pressed());
  if (!to_editors) {
    auto dial = action->setting("dial");
    to_editors = dial && json::truthy(*dial);
  }
  if (to_editors) send_to_editors(plugin, *action, data.context, true);
}

}  // namespace tessaline
