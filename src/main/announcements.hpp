#pragma once
// What proved editors say of themselves: the hello (project, versions, the
// messages they speak, whether they answer keys), later changes of that
// answer, and focus. From these the plugin keeps the active editor, tells the
// editors that speak "active-editor" which one it is, shows the active
// editor's play and pause mode on those keys, and keeps every open inspector's
// status current. Each event handler is a row of the table in plugin.cpp.

#include <optional>

#include "json/json.hpp"
#include "main/editor_sink.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// "editorHello" {"project", "unity", "package", "speaks", "keys"}: once per
// connection. A malformed one is one WARNING; a second one a DEBUG record.
void on_editor_hello(Plugin& plugin, EditorId editor, const UnityResponseData& data);
// "editorStatus" {"keys"} from an announced editor.
void on_editor_status(Plugin& plugin, EditorId editor, const UnityResponseData& data);
// "editorFocus" {} from an announced editor: it becomes the active one.
void on_editor_focus(Plugin& plugin, EditorId editor, const UnityResponseData& data);

// The editor's connection has ended: its question's file goes, the active
// editor moves on when it was that one.
void forget_editor(Plugin& plugin, EditorId editor);

// A play-mode or pause-mode report (`play` tells which) from `editor`: from an
// announced editor it is kept, and shown on the keys that editor is active for;
// false when the editor never announced itself, whose report goes to every key
// as it always has.
bool keep_mode_state(Plugin& plugin, EditorId editor, bool play, const json::Value& state);

// The announced editors as the inspectors' status lists them; nothing when none announced.
std::optional<json::Value> editor_list(const Plugin& plugin);

}  // namespace tessaline
