// Records as they reach the debug log: one line each, whatever the message holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "log/log.hpp"

namespace tessaline {
namespace {

// A literal with the NULs it holds.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("tessaline-log-" + std::to_string(std::random_device{}()) + ".log");
    log::configure_debug_file(path_.string());
  }
  void TearDown() override {
    log::configure_stderr();
    std::filesystem::remove(path_);
  }
  std::string contents() const {
    log::flush();
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path path_;
};

TEST_F(DebugLog, ControlsAndLineSeparatorsInsideAMessageAreWrittenAsEscapes) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "DEBUG:root:plain\n"},
      {"{\"a\": 1,\n\"b\": 2}", "DEBUG:root:{\"a\": 1,\\n\"b\": 2}\n"},
      {"x\r\nERROR:root:forged record", "DEBUG:root:x\\r\\nERROR:root:forged record\n"},
      {"\n\n", "DEBUG:root:\\n\\n\n"},
      {bytes("nul\0 bel\a bs\b tab\t vt\v ff\f us\x1f"),
       "DEBUG:root:nul\\x00 bel\\x07 bs\\x08 tab\\t vt\\x0b ff\\x0c us\\x1f\n"},
      // A terminal's escape sequence, DEL, and the C1 controls NEL and CSI.
      {"\x1b[2J\x1b]0;title\x07 del\x7f nel\xC2\x85 csi\xC2\x9b",
       "DEBUG:root:\\x1b[2J\\x1b]0;title\\x07 del\\x7f nel\\x85 csi\\x9b\n"},
      {"ls\xE2\x80\xA8"
       "ps\xE2\x80\xA9"
       "end",
       "DEBUG:root:ls\\u2028ps\\u2029end\n"},
      // Their neighbours stay as they are: space, no-break space, U+2027, U+202A,
      // other text, backslashes, bytes that are no UTF-8, and sequences cut short.
      {" \xC2\xA0 \xE2\x80\xA7 \xE2\x80\xAA \xC3\xA9 \\n \x80\xFF \xE2\x80",
       " \xC2\xA0 \xE2\x80\xA7 \xE2\x80\xAA \xC3\xA9 \\n \x80\xFF \xE2\x80"},
      {"\xC2", "\xC2"},
  };
  std::string expected;
  for (const Case& c : cases) {
    log::root().debug(c.message);
    expected += c.line.rfind("DEBUG:", 0) == 0 ? c.line : "DEBUG:root:" + c.line + "\n";
  }
  // A character may also fall between the parts of one record.
  log::root().info("from ", "a\n", "\rb \xE2\x80", "\xA9 \xC2", "\x85");
  expected += "INFO:root:from a\\n\\rb \\u2029 \\x85\n";
  EXPECT_EQ(contents(), expected);
}

TEST_F(DebugLog, NoControlByteOfAnyMessageReachesTheFile) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  all += '\x7f';
  log::root().warning(all);
  const std::string text = contents();
  ASSERT_EQ(text.back(), '\n');
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "byte " << int(c) << " at " << i;
  }
}

}  // namespace
}  // namespace tessaline
