#pragma once
// What became of a key press: the editor reports each outcome and the key
// shows it (showAlert when it failed; showOk when it worked and the effect
// does not show in the editor by itself), an open inspector of that key hears
// the reason; and a press that no editor will act on, as their announcements
// say, shows the alert at once.

#include "actions/action.hpp"
#include "json/json.hpp"
#include "main/editor_sink.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// A key or dial message has gone to the editors: each announced editor has one
// more in flight for that key, and when every connected editor announced itself
// and none is the key's editor answering keys, the key shows the alert now.
// `turn`: the message is a dial turn's, whose outcome never shows showOk.
void key_message_sent(Plugin& plugin, const Action& action, const json::Value& context, bool turn);

// Whether no editor will act on the key's messages, decided from what the
// editors announced; false whenever one connected editor never announced itself.
bool no_editor_will_act(const Plugin& plugin, const Action& action);

// "pressOutcome" {"ok", "reason", "field", "turn"} with the key's context, from
// an announced editor with a message of that key in flight.
void on_press_outcome(Plugin& plugin, EditorId editor, const UnityResponseData& data);

}  // namespace tessaline
