#pragma once
// The commands the Stream Deck application accepts, and the three operations
// both links use to change what a key shows. Callable from any thread.

#include <string>
#include <string_view>

#include "actions.hpp"
#include "json.hpp"

namespace tessaline {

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

// Sends "setState" for a registered context, then gives the action its new state.
void set_state(const json::Value& context, const json::Value& state);
// Sends the action's "value" setting as dial feedback; only an unregistered context fails.
void set_dial_feedback(const json::Value& context);
// The same for an action already in hand, which need not be registered any more; never fails.
void send_dial_feedback(const Action& action);
// Sends "showAlert" for any context.
void show_alert(const json::Value& context);

}  // namespace tessaline
