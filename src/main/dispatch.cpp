#include "main/dispatch.hpp"

#include <functional>
#include <unordered_map>
#include <utility>

#include "log.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editor_sink.hpp"
#include "main/inspectors.hpp"
#include "main/plugin_state.hpp"

namespace tessaline {
namespace {

using EventHandler = void (*)(const EventData&);

EventHandler find_handler(const json::Value& event) {
  static const std::unordered_map<std::string, EventHandler> table = {
      {"deviceDidConnect", device_did_connect},
      {"willAppear", will_appear},
      {"willDisappear", will_disappear},
      {"didReceiveSettings", did_receive_settings},
      {"keyDown", key_down},
      {"dialDown", key_down},
      {"touchTap", key_down},
      {"keyUp", key_up},
      {"dialUp", key_up},
      {"dialRotate", dial_rotate},
      {"propertyInspectorDidAppear", property_inspector_did_appear},
      {"propertyInspectorDidDisappear", property_inspector_did_disappear},
  };
  // Any value may stand in "event"; only an array or an object cannot be looked up at all.
  key_of(event);
  if (!event.is_string()) return event_default;
  auto it = table.find(event.as_string());
  return it == table.end() ? event_default : it->second;
}

using ActionFactory = std::shared_ptr<Action> (*)(json::Value, json::Value, json::Value,
                                                  json::Value);

template <class Kind>
std::shared_ptr<Action> make(json::Value context, json::Value settings, json::Value coordinates,
                             json::Value state) {
  return std::make_shared<Kind>(std::move(context), std::move(settings), std::move(coordinates),
                                std::move(state));
}

ActionFactory find_factory(const json::Value& action) {
  static const auto table = [] {
    std::unordered_map<std::string, ActionFactory> kinds;
    ActionKinds::for_each(
        [&kinds]<class Kind>() { kinds.emplace(get_action_name(Kind::short_name), make<Kind>); });
    return kinds;
  }();
  key_of(action);
  if (action.is_string()) {
    auto it = table.find(action.as_string());
    if (it != table.end()) return it->second;
  }
  throw KeyError(key_repr(action));
}

// The key or dial event goes to every editor; with none to take it (or no
// endpoint at all, e.g. port 2245 was taken) the key shows the alert instead.
void send_to_editors(const Action& action, const json::Value& context) {
  auto u = u_socket.get();
  const bool sent =
      u && u->send(action.get_action_name(), action.context(), action.settings(), action.state());
  if (!sent) show_alert(context);
}

}  // namespace

void on_message(WebSocketClient& /*ws*/, const std::string& message) {
  log::root().debug(message);
  json::Value parsed = json::parse(message);
  // An inspector's request goes on whole, while the record keeps only the
  // payload members the other events read.
  const json::Value* name = parsed.is_object() ? parsed.find("event") : nullptr;
  if (name && name->is_string() && name->as_string() == "sendToPlugin")
    return send_to_plugin(parsed);
  const EventData data = EventData::from_parsed(std::move(parsed));
  find_handler(data.event)(data);
}

void device_did_connect(const EventData& data) {
  if (devices.contains(data.device)) return;
  devices.insert(data.device, data.device_info);
}

void will_appear(const EventData& data) {
  if (actions.contains(data.context)) return;
  const ActionFactory factory = find_factory(data.action);
  // Read in this order, so a record without payload fails on "settings".
  const json::Value& settings = data.settings();
  const json::Value& coordinates = data.coordinates();
  const json::Value& state = data.state();
  actions.insert(data.context, factory(data.context, settings, coordinates, state));
  set_dial_feedback(data.context);
}

void will_disappear(const EventData& data) {
  if (actions.contains(data.context)) actions.remove(data.context);
}

void did_receive_settings(const EventData& data) {
  if (auto action = actions.get(data.context)) action->set_settings(data.settings());
}

void key_down(const EventData& data) {
  auto action = actions.get(data.context);
  if (!action) return;
  action->on_key_down(data.state());
  send_to_editors(*action, data.context);
}

void key_up(const EventData& data) {
  auto action = actions.get(data.context);
  if (!action) return;
  action->on_key_up(data.state());
  if (action->state_changed()) set_state(action->context(), action->state());
}

void dial_rotate(const EventData& data) {
  if (!actions.contains(data.context)) return;
  auto sd = sd_socket.get();
  if (!sd) return;
  auto action = actions.get(data.context);
  action->on_dial_rotate(data.ticks());
  sd->send(settings_command_text(*action));
  set_dial_feedback(action->context());
  bool to_editors = json::truthy(data.pressed());
  if (!to_editors) {
    auto dial = action->setting("dial");
    to_editors = dial && json::truthy(*dial);
  }
  if (to_editors) send_to_editors(*action, data.context);
}

void event_default(const EventData& /*data*/) {}

}  // namespace tessaline
