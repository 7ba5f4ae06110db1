// The per-user folder, built from environment variables alone.
#include <gtest/gtest.h>

#include <map>

#include "main/user_folder.hpp"

namespace tessaline {
namespace {

// Runs a table of made-up environments through the folder rule, with a lookup function in place of
// the real environment, so all three desktops can be tested on one machine. Windows looks only at
// LOCALAPPDATA and macOS only at HOME, while the others prefer an absolute XDG_STATE_HOME and fall
// back to HOME. An empty variable counts as missing.
TEST(UserFolder, EachDesktopFromItsVariables) {
  struct Case {
    Desktop desktop;
    std::map<std::string, std::string> environment;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {Desktop::windows,
       {{"LOCALAPPDATA", R"(C:\Users\ann\AppData\Local)"}, {"HOME", "/h"}},
       R"(C:\Users\ann\AppData\Local\Tessaline)"},
      {Desktop::windows, {{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, std::nullopt},
      {Desktop::windows, {{"HOME", "/h"}}, std::nullopt},
      {Desktop::macos,
       {{"HOME", "/Users/ann"}, {"XDG_STATE_HOME", "/x"}},
       "/Users/ann/Library/Application Support/Tessaline"},
      {Desktop::macos, {}, std::nullopt},
      {Desktop::other,
       {{"XDG_STATE_HOME", "/x/state"}, {"HOME", "/home/ann"}},
       "/x/state/tessaline"},
      {Desktop::other,
       {{"XDG_STATE_HOME", ""}, {"HOME", "/home/ann"}},
       "/home/ann/.local/state/tessaline"},
      // A relative XDG_STATE_HOME would put the proof folder wherever the plugin was started.
      {Desktop::other,
       {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/ann"}},
       "/home/ann/.local/state/tessaline"},
      {Desktop::other, {{"HOME", "/home/ann"}}, "/home/ann/.local/state/tessaline"},
      {Desktop::other, {{"HOME", ""}}, std::nullopt},
      {Desktop::other, {{"HOME", "/home/zoë"}}, "/home/zoë/.local/state/tessaline"},
  };
  for (const auto& c : cases) {
    // Keeps a missing variable (nullopt) apart from an empty one (an empty string), so the rows
    // test both.
    const auto lookup = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    // Rows that expect no folder still need a text for the trace.
    SCOPED_TRACE(c.folder.value_or("(none)"));
    EXPECT_EQ(detail::user_folder_text(c.desktop, lookup), c.folder);
  }
}

}  // namespace
}  // namespace tessaline
