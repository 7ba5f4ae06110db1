#pragma once
// How an editor proves to the plugin that it runs as this user, before any of
// its newer events count: the plugin writes a fresh nonce into a new file of
// the user's private folder, names the file to that connection alone, and
// takes the first answer for it, an HMAC keyed by the nonce and bound to the
// connection's two ends (the same proof as provePlugin, the other way round).

#include <filesystem>
#include <optional>

#include "main/editor_sink.hpp"
#include "main/editors.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// How long a question stands; a later answer leaves the connection unproved.
inline constexpr std::chrono::seconds kEditorProofDeadline{10};

// The "proveEditor" editor event: the first on a connection is answered to that
// editor alone by "prove-editor" {"file": <32 hex digits>}; any later one is
// dropped (a DEBUG record). A folder or file that cannot be used is one WARNING.
void on_prove_editor(Plugin& plugin, EditorId editor, const UnityResponseData& data);

// The "editorProof" editor event {"file", "answer"}: the first for the question's
// file settles it, right or wrong, and deletes the file. Anything else is one
// WARNING and changes nothing.
void on_editor_proof(Plugin& plugin, EditorId editor, const UnityResponseData& data);

// The question of a connection that ended, or whose time is up: its file goes.
void drop_challenge(EditorState& state);

namespace detail {
// on_prove_editor against a given folder (nothing: no user folder could be made out).
void prove_editor(Plugin& plugin, EditorId editor,
                  const std::optional<std::filesystem::path>& folder);
// 32 lower-case hexadecimal digits from the system's random source; nothing when it gave none.
std::optional<std::string> random_hex_128();
}  // namespace detail

}  // namespace tessaline
