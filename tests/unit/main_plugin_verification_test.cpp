// verifyPlugin: which names are taken, which files are answered, and that
// every refusal is one WARNING with nothing sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main/plugin_verification.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

constexpr const char* NAME = "0123456789abcdefABCDEF0123456789";

TEST(ProofFileName, OnlyThirtyTwoHexDigits) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {NAME, true},
      {"ffffffffffffffffffffffffffffffff", true},
      {"0123456789abcdef0123456789abcde", false},    // 31
      {"0123456789abcdef0123456789abcdef0", false},  // 33
      {"0123456789abcdef0123456789abcdeg", false},
      {"../23456789abcdef0123456789abcdef", false},
      {"0123456789abcdef0123456789abcd.f", false},
      {"0123456789abcdef/123456789abcdef", false},
      {"0123456789abcdef\\123456789abcdef", false},
      {std::string("0123456789abcdef\0"
                   "123456789abcdef",
                   32),
       false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::is_proof_file_name(c.name), c.accepted);
  }
}

class VerifyPlugin : public test::MiddleTest {
 protected:
  void SetUp() override {
    MiddleTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("tessaline_proof_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    MiddleTest::TearDown();
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }
  void verify(const std::string& message) {
    detail::verify_plugin(plugin, UnityResponseData(message), folder_);
  }

  std::filesystem::path folder_;
};

TEST_F(VerifyPlugin, AnswersWithTheFileAsWritten) {
  write(NAME, "5f0c2a9e7b1d4c3a8e6f0b2d4a6c8e01");
  verify(std::string(R"({"event": "verifyPlugin", "payload": {"file": ")") + NAME + R"("}})");
  EXPECT_EQ(editors->take(),
            (Texts{std::string(
                       R"({"action": "plugin-verified", "context": null, "settings": {"file": ")") +
                   NAME + R"(", "nonce": "5f0c2a9e7b1d4c3a8e6f0b2d4a6c8e01"}, "state": 0})"}));
  EXPECT_EQ(link->take(), Texts{});
  EXPECT_EQ(new_records(), Texts{});
  // The limit itself is still answered.
  write(NAME, std::string(detail::max_proof_file_size, 'a'));
  verify(std::string(R"({"event": "verifyPlugin", "payload": {"file": ")") + NAME + R"("}})");
  EXPECT_EQ(editors->take().size(), 1u);
}

TEST_F(VerifyPlugin, RefusalsAreOneWarningAndNoAnswer) {
  const std::string good = "00000000000000000000000000000000";
  write(good + "0", "nonce");  // a name one digit too long exists, and is still refused
  write("ffffffffffffffffffffffffffffffff", std::string(detail::max_proof_file_size + 1, 'a'));
  std::filesystem::create_directory(folder_ / "dddddddddddddddddddddddddddddddd");
  struct Case {
    std::string payload;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"null", "the payload is not an object"},
      {R"(["file"])", "the payload is not an object"},
      {"{}", "the payload has no \"file\""},
      {R"({"file": 12})", "\"file\" is not a name of 32 hexadecimal digits"},
      {R"({"file": ")" + good + R"(0"})", "\"file\" is not a name of 32 hexadecimal digits"},
      {R"({"file": "../tessaline/0123456789abcdef012"})",
       "\"file\" is not a name of 32 hexadecimal digits"},
      {R"({"file": ")" + good + R"("})", "the file " + good + " does not exist"},
      {R"({"file": "ffffffffffffffffffffffffffffffff"})",
       "the file ffffffffffffffffffffffffffffffff is larger than 256 bytes"},
      {R"({"file": "dddddddddddddddddddddddddddddddd"})",
       "the file dddddddddddddddddddddddddddddddd is not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_NO_THROW(verify(R"({"event": "verifyPlugin", "payload": )" + c.payload + "}"));
    EXPECT_EQ(new_records(), Texts{"WARNING:root:verifyPlugin dropped: " + c.warning});
    EXPECT_EQ(editors->take(), Texts{});
  }
  // Without a user folder nothing can be proved.
  write(good, "nonce");
  detail::verify_plugin(plugin, UnityResponseData(R"({"payload": {"file": ")" + good + R"("}})"),
                        std::nullopt);
  EXPECT_EQ(new_records().size(), 1u);
  EXPECT_EQ(editors->take(), Texts{});
}

}  // namespace
}  // namespace tessaline
