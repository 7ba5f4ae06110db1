// provePlugin: which names are taken, that the answer is bound to the asking
// connection and goes to it alone, and that every refusal is one WARNING with
// nothing sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "crypto/proof.hpp"
#include "main/plugin_verification.hpp"
#include "main/proof_file.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// 32 characters, with letters in both cases, since both must be accepted.
constexpr const char* NAME = "0123456789abcdefABCDEF0123456789";

TEST(ProofFileName, OnlyThirtyTwoHexDigits) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Several refused names are 32 characters long, so that only the check of each character can
  // catch them. The one with a zero byte is built with an explicit length, as a plain C string
  // would end after 16 characters. Its literal is split because \0 followed directly by 12 would
  // be read as one octal escape.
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

// Gives each test a private folder of its own and hands it to prove_plugin directly, so that the
// user's real folder plays no part.
class ProvePlugin : public test::MiddleTest {
 protected:
  void SetUp() override {
    MiddleTest::SetUp();
    // The clock's tick count makes the name differ from one test to the next.
    folder_ = std::filesystem::temp_directory_path() /
              ("tessaline_proof_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder_);
    // Replaces the mode with 0700 whatever the umask was, because a folder that is open to group
    // or others is refused before its files are looked at.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot keep the base
    // class from its own TearDown.
    std::filesystem::remove_all(folder_, ignored);
    MiddleTest::TearDown();
  }
  void write(const std::string& name, const std::string& content) {
    // The stream is a temporary that closes at the end of this statement, so the content is
    // written out before the mode is set to 0600.
    std::ofstream(folder_ / name, std::ios::binary) << content;
    std::filesystem::permissions(
        folder_ / name, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace);
  }
  void prove(EditorId editor, const std::string& message) {
    detail::prove_plugin(plugin, editor, UnityResponseData(message), folder_);
  }
  static std::string request(const std::string& name) {
    return R"({"event": "provePlugin", "payload": {"file": ")" + name + R"("}})";
  }
  // The number in front is how the recorder marks a message sent to one editor; texts sent to all
  // editors carry none. It is what shows that the answer went to the asker alone.
  static std::string answer_text(EditorId editor, const std::string& name,
                                 const std::string& answer) {
    return std::to_string(editor) +
           R"( {"action": "plugin-proof", "context": null, "settings": {"file": ")" + name +
           R"(", "answer": ")" + answer + R"("}, "state": 0})";
  }

  std::filesystem::path folder_;
};

TEST_F(ProvePlugin, AnswersTheAskingEditorAloneForItsOwnEnds) {
  const std::string nonce = "5f0c2a9e7b1d4c3a8e6f0b2d4a6c8e01";
  write(NAME, nonce);
  // The recorder gives editor 7 the client end 127.0.0.1:50007.
  prove(7, request(NAME));
  // The expected answer is computed from the file's content, its name and both ends of the
  // connection, the client's first. Changing any of these in the plugin's call changes the answer.
  const std::string answer = crypto::proof_answer(crypto::Prover::plugin, nonce, NAME,
                                                  "127.0.0.1:50007", "127.0.0.1:2245");
  EXPECT_EQ(editors->take(), Texts{answer_text(7, NAME, answer)});
  EXPECT_EQ(link->take(), Texts{});
  EXPECT_EQ(new_records(), Texts{});
  // Another connection asking for the same file gets an answer for its own
  // ends, which the first editor's check refuses: the relay gains nothing.
  prove(8, request(NAME));
  const auto relayed = editors->take();
  ASSERT_EQ(relayed.size(), 1u);
  // Compares with what editor 8 would have received if it had been given editor 7's answer. Only
  // the answer can differ, since the rest of the text is the same.
  EXPECT_NE(relayed[0], answer_text(8, NAME, answer));
  // The limit itself is still answered.
  write("ffffffffffffffffffffffffffffffff", std::string(detail::max_proof_file_size, 'a'));
  prove(7, request("ffffffffffffffffffffffffffffffff"));
  EXPECT_EQ(editors->take().size(), 1u);
}

TEST_F(ProvePlugin, RefusalsAreOneWarningAndNoAnswer) {
  // This file must not exist while the table runs, as one row expects it to be missing. It is
  // written only after the loop.
  const std::string good = "00000000000000000000000000000000";
  write(good + "0", "nonce");  // a name one digit too long exists, and is still refused
  write("ffffffffffffffffffffffffffffffff", std::string(detail::max_proof_file_size + 1, 'a'));
  std::filesystem::create_directory(folder_ / "dddddddddddddddddddddddddddddddd");
  struct Case {
    std::string payload;
    std::string warning;
  };
  // The rows go from the payload's shape to the name and then to the file. The name with "../" is
  // exactly 32 characters long, so it is refused for its characters and not for its length.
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
    EXPECT_NO_THROW(prove(1, R"({"event": "provePlugin", "payload": )" + c.payload + "}"));
    // Compares the whole list, so a second warning for the same request would fail as well.
    EXPECT_EQ(new_records(), Texts{"WARNING:root:provePlugin dropped: " + c.warning});
    EXPECT_EQ(editors->take(), Texts{});
  }
  // Without a user folder nothing can be proved; nor for an editor not connected.
  write(good, "nonce");
  // The file exists by now, so only the missing folder can be the reason. The wording is left open
  // and just the count is checked.
  detail::prove_plugin(plugin, 1, UnityResponseData(request(good)), std::nullopt);
  EXPECT_EQ(new_records().size(), 1u);
  // With no client the connection has no ends to put in the answer, and the request fails although
  // folder and file are in order.
  editors->set_clients(0);
  prove(1, request(good));
  EXPECT_EQ(new_records(),
            Texts{"WARNING:root:provePlugin dropped: the connection's ends are not both on "
                  "127.0.0.1"});
  EXPECT_EQ(editors->take(), Texts{});
}

}  // namespace
}  // namespace tessaline
