#pragma once
// Stream Deck events to handlers. Everything here runs on the plugin's loop,
// one event at a time; a failure ends the handler where it
// stands and reaches the receive loop, which logs and drops the event.

#include <string>

#include "event_data.hpp"

namespace tessaline {

class WebSocketClient;

void on_message(WebSocketClient& ws, const std::string& message);

void device_did_connect(const EventData& data);
void will_appear(const EventData& data);
void will_disappear(const EventData& data);
void did_receive_settings(const EventData& data);
void key_down(const EventData& data);
void key_up(const EventData& data);
void dial_rotate(const EventData& data);
void event_default(const EventData& data);

}  // namespace tessaline
