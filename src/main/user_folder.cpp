#include "main/user_folder.hpp"

#include "main/platform.hpp"
#include "main/proof_file.hpp"

namespace tessaline {
namespace {

#if defined(_WIN32)
constexpr Desktop this_desktop = Desktop::windows;
#elif defined(__APPLE__)
constexpr Desktop this_desktop = Desktop::macos;
#else
constexpr Desktop this_desktop = Desktop::other;
#endif

}  // namespace

namespace detail {

std::optional<std::string> user_folder_text(Desktop desktop, const Environment& environment) {
  // A variable set to nothing is as good as unset, as in the shell's ":-".
  auto variable = [&environment](const char* name) -> std::optional<std::string> {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  switch (desktop) {
    case Desktop::windows:
      if (auto base = variable("LOCALAPPDATA")) return *base + "\\Tessaline";
      return std::nullopt;
    case Desktop::macos:
      if (auto home = variable("HOME")) return *home + "/Library/Application Support/Tessaline";
      return std::nullopt;
    case Desktop::other:
      if (auto state = usable_xdg_state_home(variable("XDG_STATE_HOME")))
        return *state + "/tessaline";
      if (auto home = variable("HOME")) return *home + "/.local/state/tessaline";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<std::filesystem::path> user_folder() {
  auto text = detail::user_folder_text(this_desktop, platform::environment);
  if (!text) return std::nullopt;
  // From UTF-8, so that a Windows path outside the ANSI code page survives.
  return std::filesystem::path(std::u8string(text->begin(), text->end()));
}

}  // namespace tessaline
