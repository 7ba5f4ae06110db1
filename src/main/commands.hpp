#pragma once
// The commands the Stream Deck application accepts, and the operations both
// links use to change what a key shows.

#include <string>
#include <string_view>

#include "actions/actions.hpp"
#include "json/json.hpp"

namespace tessaline {

class Plugin;
struct CommandLine;

// {"event": <register event>, "uuid": <plugin UUID>}, from the command line.
std::string registration_text(const CommandLine& command_line);
// {"event": event, "context": context}
std::string command_text(std::string_view event, const json::Value& context);
// {"event": event, "context": context, "payload": {member: value}}
std::string command_text(std::string_view event, const json::Value& context,
                         std::string_view member, const json::Value& value);
// {"action": action, "event": "sendToPropertyInspector", "context": context, "payload": payload}
std::string inspector_command_text(const json::Value& action, const json::Value& context,
                                   const json::Value& payload);
// {"event": "setSettings", "context": <the action's context>, "payload": <its whole settings>}
std::string settings_command_text(const Action& action);

// Sends "setState" for `context` (the action's, as the caller names it), then
// gives the action its new state.
void send_state(Plugin& plugin, Action& action, const json::Value& context,
                const json::Value& state);
// Sends the action's "value" setting as dial feedback; never fails.
void send_dial_feedback(Plugin& plugin, const Action& action);
// Sends "showAlert" for any context.
void show_alert(Plugin& plugin, const json::Value& context);

}  // namespace tessaline
