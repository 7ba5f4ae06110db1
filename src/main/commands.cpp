/*
 * Builds the JSON text of outgoing commands and, for some of them, sends it. Fixed pieces are
 * literals spaced as the JSON writer spaces them, while names and values pass through that writer,
 * which quotes and escapes them. The functions that return text have no side effects; the others
 * hand it to the plugin's CommandSink and do nothing when there is none.
 */
#include "main/commands.hpp"

#include "main/command_sink.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

// Leaves the object without its closing brace, so the caller can append members and must then
// close it.
void open_command(std::string& out, std::string_view event, const json::Value& context) {
  out += "{\"event\": ";
  json::dump_string_to(out, event);
  out += ", \"context\": ";
  json::dump_to(out, context);
}

}  // namespace

std::string registration_text(const CommandLine& command_line) {
  std::string text = "{\"event\": ";
  json::dump_string_to(text, command_line.register_event);
  text += ", \"uuid\": ";
  json::dump_string_to(text, command_line.plugin_uuid);
  text += '}';
  return text;
}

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
  // One brace ends the payload, the other the object begun by open_command(): "state" with 1 ends
  // the text in {"state": 1}}.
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
  json::dump_to(out, action.settings());
  out += '}';
  return out;
}

void send_state(Plugin& plugin, Action& action, const json::Value& context,
                const json::Value& state) {
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  // Sending comes first because send() throws on a link that is not open: the action then keeps
  // its old state and the exception reaches the caller.
  commands->send(command_text("setState", context, "state", state));
  action.set_state(state);
}

void send_dial_feedback(Plugin& plugin, const Action& action) {
  // Feedback is best effort: no "value", no connection yet or a closed one
  // all mean that nothing is shown, never that the caller fails.
  try {
    CommandSink* commands = plugin.commands();
    if (!commands) return;
    auto value = action.setting("value");
    if (!value) return;
    commands->send(command_text("setFeedback", action.context(), "value", *value));
  } catch (const std::exception&) {
    return;
  }
}

void show_alert(Plugin& plugin, const json::Value& context) {
  // Unlike in send_dial_feedback(), an exception from send() passes to the caller.
  if (CommandSink* commands = plugin.commands()) commands->send(command_text("showAlert", context));
}

}  // namespace tessaline
