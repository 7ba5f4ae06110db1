#pragma once
// The Stream Deck events' handlers, each a row of the table in plugin.cpp.
// A failure ends the handler where it stands and reaches the link's receive
// loop, which logs and drops the event.

#include "records/event_data.hpp"

namespace tessaline {

class Plugin;

void device_did_connect(Plugin& plugin, const EventData& data);
void will_appear(Plugin& plugin, const EventData& data);
void will_disappear(Plugin& plugin, const EventData& data);
void did_receive_settings(Plugin& plugin, const EventData& data);
void key_down(Plugin& plugin, const EventData& data);
void key_up(Plugin& plugin, const EventData& data);
void dial_rotate(Plugin& plugin, const EventData& data);

}  // namespace tessaline
