#pragma once
// How the editor package learns that the server on the editor port is this
// user's plugin: it writes a fresh nonce into a file of the user folder and
// asks for it back. Only a process of the same user can read that file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// The "verifyPlugin" editor event: {"file": <32 hex digits>} answered by a broadcast
// of "plugin-verified" with the file's name and text. A malformed request is
// one WARNING and is dropped; unlike the older editor events, the editor's
// connection goes on.
void on_verify_plugin(Plugin& plugin, const UnityResponseData& data);

namespace detail {
// A larger file is not one the package wrote.
inline constexpr std::size_t max_proof_file_size = 256;
// Exactly 32 hexadecimal digits, either case: nothing that could leave the folder.
bool is_proof_file_name(std::string_view name);
// on_verify_plugin against a given folder (nothing: no user folder could be made out).
void verify_plugin(Plugin& plugin, const UnityResponseData& data,
                   const std::optional<std::filesystem::path>& folder);
}  // namespace detail

}  // namespace tessaline
