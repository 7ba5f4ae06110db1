#pragma once
// How the editor package learns that the server on the editor port is this
// user's plugin: it writes a fresh nonce into a file of its private user
// folder, names the file, and checks the answer. Only a process of the same
// user can read that file, and the answer is bound to the asking connection's
// two ends, so another process cannot pass it on from a connection of its own.

#include <filesystem>
#include <optional>

#include "main/editor_sink.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// The "provePlugin" editor event: {"file": <32 hex digits>}, answered to the
// asking editor alone by "plugin-proof" {"file", "answer"}, the answer an
// HMAC-SHA-256 keyed by the file's bytes over the file's name and both ends of
// that editor's connection. A malformed request, or a file or folder that
// cannot count, is one WARNING and nothing is sent; the connection goes on.
void on_prove_plugin(Plugin& plugin, EditorId editor, const UnityResponseData& data);

namespace detail {
// on_prove_plugin against a given folder (nothing: no user folder could be made out).
void prove_plugin(Plugin& plugin, EditorId editor, const UnityResponseData& data,
                  const std::optional<std::filesystem::path>& folder);
}  // namespace detail

}  // namespace tessaline
