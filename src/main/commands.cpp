#include "main/commands.hpp"

#include "main/command_sink.hpp"
#include "main/plugin_state.hpp"

namespace tessaline {
namespace {

void open_command(std::string& out, std::string_view event, const json::Value& context) {
  out += "{\"event\": ";
  json::dump_string_to(out, event);
  out += ", \"context\": ";
  json::dump_to(out, context);
}

}  // namespace

std::string command_text(std::string_view event, const json::Value& context) {
  std::string out;
  open_command(out, event, context);
  out += '}';
  return out;
}

std::string command_text(std::string_view event, const json::Value& context,
                         std::string_view member, const json::Value& value) {
  std::string out;
  open_command(out, event, context);
  out += ", \"payload\": {";
  json::dump_string_to(out, member);
  out += ": ";
  json::dump_to(out, value);
  out += "}}";
  return out;
}

std::string inspector_command_text(const json::Value& action, const json::Value& context,
                                   const json::Value& payload) {
  std::string out = "{\"action\": ";
  json::dump_to(out, action);
  out += ", \"event\": \"sendToPropertyInspector\", \"context\": ";
  json::dump_to(out, context);
  out += ", \"payload\": ";
  json::dump_to(out, payload);
  out += '}';
  return out;
}

std::string settings_command_text(const Action& action) {
  std::string out;
  open_command(out, "setSettings", action.context());
  out += ", \"payload\": ";
  // Serialised under the action's lock: one consistent view, no copy of the settings.
  action.with_settings([&out](const json::Value& settings) { json::dump_to(out, settings); });
  out += '}';
  return out;
}

void set_state(const json::Value& context, const json::Value& state) {
  auto sd = sd_socket.get();
  if (!sd) return;
  // The object tested is the object updated, even if the key goes away meanwhile.
  auto action = actions.get(context);
  if (!action) return;
  sd->send(command_text("setState", context, "state", state));
  action->set_state(state);
}

void set_dial_feedback(const json::Value& context) {
  auto action = actions.get(context);
  if (!action) throw KeyError(key_repr(context));
  send_dial_feedback(*action);
}

void send_dial_feedback(const Action& action) {
  // Feedback is best effort: no "value", no connection yet or a closed one
  // all mean that nothing is shown, never that the caller fails.
  try {
    auto sd = sd_socket.get();
    if (!sd) return;
    auto value = action.setting("value");
    if (!value) return;
    sd->send(command_text("setFeedback", action.context(), "value", *value));
  } catch (const std::exception&) {
    return;
  }
}

void show_alert(const json::Value& context) {
  auto sd = sd_socket.get();
  if (!sd) return;
  sd->send(command_text("showAlert", context));
}

}  // namespace tessaline
