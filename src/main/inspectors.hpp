#pragma once
// The property inspectors' side of the editor link: name lists asked for by
// an inspector go to every editor, each editor's answer goes back to that
// inspector alone, and every open inspector hears how many editors there are.

#include <cstddef>

#include "json/json.hpp"
#include "records/event_data.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// Stream Deck events. An inspector opened: it hears the editor count at once.
void property_inspector_did_appear(Plugin& plugin, const EventData& data);
void property_inspector_did_disappear(Plugin& plugin, const EventData& data);
// A parsed "sendToPlugin" event. A payload {"request": "names", ...} goes on to
// the editors as "list-names", exactly as received; any other is dropped with
// a DEBUG record.
void send_to_plugin(Plugin& plugin, const json::Value& event);

// The "namesListed" editor event, one editor's answer: the answer goes
// to the inspector of a registered context. A context that is not text, or a
// payload that is not an object, is one WARNING and is dropped; the editor's
// connection goes on.
void on_names_listed(Plugin& plugin, const UnityResponseData& data);

// The endpoint's client count changed: every open inspector hears the new
// count. Best effort: a Stream Deck link that is not open is one WARNING.
void on_clients_changed(Plugin& plugin, std::size_t count);
// What an editor announced changed: every open inspector hears the status again.
void send_status_to_inspectors(Plugin& plugin);

// {"editors": count}, with "editorList" once an editor announced itself.
json::Value inspector_status(const Plugin& plugin, std::size_t count);

}  // namespace tessaline
