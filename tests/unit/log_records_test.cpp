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

TEST_F(DebugLog, LineBreaksInsideAMessageAreWrittenAsEscapes) {
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "DEBUG:root:plain\n"},
      {"{\"a\": 1,\n\"b\": 2}", "DEBUG:root:{\"a\": 1,\\n\"b\": 2}\n"},
      {"x\r\nERROR:root:forged record", "DEBUG:root:x\\r\\nERROR:root:forged record\n"},
      {"\n\n", "DEBUG:root:\\n\\n\n"},
      // Every other byte stays as it is, backslashes and other controls included.
      {bytes("tab\t nul\0 \\n \xC3\xA9"), bytes("DEBUG:root:tab\t nul\0 \\n \xC3\xA9\n")},
  };
  std::string expected;
  for (const Case& c : cases) {
    log::root().debug(c.message);
    expected += c.line;
  }
  // A break may also fall between the parts of one record.
  log::root().info("from ", "a\n", "\rb");
  expected += "INFO:root:from a\\n\\rb\n";
  EXPECT_EQ(contents(), expected);
}

}  // namespace
}  // namespace tessaline
