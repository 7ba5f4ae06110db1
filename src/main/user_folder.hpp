#pragma once
// The per-user folder that the plugin and the editor package both find from
// environment variables alone, so that each side arrives at the same place
// without a framework's idea of where such folders live.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tessaline {

enum class Desktop { windows, macos, other };

// The folder for this desktop and this user; nothing when the variable it is
// built from is unset or empty.
std::optional<std::filesystem::path> user_folder();

namespace detail {
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The folder as UTF-8 text:
//   windows  %LOCALAPPDATA%\Tessaline
//   macos    $HOME/Library/Application Support/Tessaline
//   other    ${XDG_STATE_HOME:-$HOME/.local/state}/tessaline (empty counts as unset)
std::optional<std::string> user_folder_text(Desktop desktop, const Environment& environment);
}  // namespace detail

}  // namespace tessaline
