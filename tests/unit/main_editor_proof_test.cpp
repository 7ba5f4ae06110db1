// The editor's proof to the plugin: the question goes to the asking editor
// alone as a new private file, the first answer for that file settles the
// connection for good, and the file is gone once answered, late or closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "crypto/proof.hpp"
#include "main/editor_proof.hpp"
#include "main/proof_file.hpp"
#include "main_recorders.hpp"

namespace tessaline {
namespace {

using test::Texts;

// Fixture that plays both ends of the proof. ask() has the plugin write a question file and
// returns its name, right_answer() works out the matching reply from that file's content, and
// answer() delivers a reply as an editor message. proved() then reads the result from the plugin's
// editor state. The clock is moved by hand, so a deadline can pass without waiting.
class EditorProof : public test::MiddleTest {
 public:
  // Public: the table's steps below act on the fixture.
  using MiddleTest::editors;
  using MiddleTest::plugin;
  void SetUp() override {
    MiddleTest::SetUp();
    // The clock count in the name gives each test a folder of its own, so a file left by one test
    // is not found by the next.
    folder_ = std::filesystem::temp_directory_path() /
              ("tessaline_editor_proof_" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder_);
    // The mode is replaced rather than added to, because the process's umask may leave group or
    // other bits on a new folder, and the plugin refuses to write into a folder open to others.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // The lambda reads now_ through the fixture at each call, so a test that changes now_ changes
    // the plugin's time at once.
    plugin.use_clock([this] { return now_; });
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw, and the base class's TearDown still
    // runs.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    MiddleTest::TearDown();
  }
  // Asks for editor `editor`'s question and returns the file it names.
  std::string ask(EditorId editor) {
    detail::prove_editor(plugin, editor, folder_);
    const Texts sent = editors->take();
    EXPECT_EQ(sent.size(), 1u);
    // A failed EXPECT does not leave the function, so this return keeps sent[0] from being read on
    // an empty list. The caller then gets an empty name.
    if (sent.size() != 1) return {};
    // A message to one editor is recorded as its number, a space and the JSON, so a question for
    // editor 12 starts with "12 ". Together with the count of one, this shows that no other editor
    // was asked.
    const std::string prefix = std::to_string(editor) + " ";
    EXPECT_EQ(sent[0].rfind(prefix, 0), 0u) << sent[0];
    const json::Value message = json::parse(sent[0].substr(prefix.size()));
    EXPECT_EQ(message.at("action").as_string(), "prove-editor");
    return message.at("settings").at("file").as_string();
  }
  std::string nonce(const std::string& file) {
    // A file that cannot be opened reads as an empty string here, not as an error.
    std::ifstream in(folder_ / file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string right_answer(EditorId editor, const std::string& file) {
    return crypto::proof_answer(crypto::Prover::editor, nonce(file), file,
                                "127.0.0.1:" + std::to_string(50000 + editor), "127.0.0.1:2245");
  }
  void answer(EditorId editor, const std::string& file, const std::string& text) {
    plugin.on_editor_message(
        editor, UnityResponseData(json::dump(json::Value(json::Object{
                    {"event", json::Value("editorProof")},
                    {"context", json::Value()},
                    {"payload", json::Value(json::Object{{"file", json::Value(file)},
                                                         {"answer", json::Value(text)}})}}))));
  }
  bool proved(EditorId editor) {
    // An editor without any state counts as not proved.
    const EditorState* state = plugin.editor_states().find(editor);
    return state && state->proved;
  }

  std::filesystem::path folder_;
  EditorClock::time_point now_ = EditorClock::time_point() + std::chrono::hours(1);
};

TEST_F(EditorProof, TheQuestionIsANewPrivateFileOfFreshRandomDigits) {
  const std::string first = ask(1);
  const std::string second = ask(2);
  for (const std::string& file : {first, second}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(detail::is_proof_file_name(file));
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in place of the file would fail the
    // regular-file check below.
    ASSERT_EQ(::lstat((folder_ / file).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string bytes = nonce(file);
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(bytes.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(first, second);
  EXPECT_NE(nonce(first), nonce(second));
}

TEST_F(EditorProof, TheFirstAnswerForTheFileSettlesTheConnection) {
  struct Case {
    const char* what;
    // What comes before the right answer; then whether the connection is proved.
    std::function<void(EditorProof&, EditorId, const std::string&)> before;
    bool proved;
  };
  const std::vector<Case> cases = {
      {"the right answer", [](EditorProof&, EditorId, const std::string&) {}, true},
      {"a wrong answer first",
       [](EditorProof& t, EditorId e, const std::string& f) {
         // A wrong reply uses up the question: the right one that follows no longer helps.
         t.answer(e, f, std::string(64, '0'));
       },
       false},
      {"the right answer in upper case first",
       [](EditorProof& t, EditorId e, const std::string& f) {
         std::string upper = t.right_answer(e, f);
         // The cast to unsigned char is needed because toupper is undefined for negative char
         // values. The result differs from the right answer in letter case alone and still counts
         // as wrong.
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         t.answer(e, f, upper);
       },
       false},
      {"another connection's answer first",
       [](EditorProof& t, EditorId e, const std::string& f) {
         // File and content are the right ones, but the port is one higher, such as 50015 where
         // editor 14 has 50014.
         t.answer(e, f, t.right_answer(e + 1, f));
       },
       false},
      {"an answer naming another file first (it does not count)",
       [](EditorProof& t, EditorId e, const std::string&) {
         t.answer(e, "0123456789abcdef0123456789abcdef", std::string(64, '0'));
       },
       true},
      {"a second question first (not answered)",
       [](EditorProof& t, EditorId e, const std::string&) {
         detail::prove_editor(t.plugin, e, t.folder_);
         EXPECT_EQ(t.editors->take(), Texts{});
       },
       true},
  };
  EditorId editor = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets an unsettled connection. The step of two leaves e + 1 unused, so the
    // neighbour whose answer is borrowed is not another case's editor.
    editor += 2;
    const std::string file = ask(editor);
    // This has to come before the case's own step, since a settled question loses its file and the
    // answer is computed from the file's content.
    const std::string right = right_answer(editor, file);
    c.before(*this, editor, file);
    answer(editor, file, right);
    EXPECT_EQ(proved(editor), c.proved);
    EXPECT_FALSE(std::filesystem::exists(folder_ / file));
  }
}

TEST_F(EditorProof, ALateAnswerOrAnEndedConnectionLeavesNoFile) {
  const std::string late = ask(1);
  const std::string right = right_answer(1, late);
  // One millisecond past the deadline is enough for the right answer to be refused and the file
  // removed.
  now_ += kEditorProofDeadline + std::chrono::milliseconds(1);
  answer(1, late, right);
  EXPECT_FALSE(proved(1));
  EXPECT_FALSE(std::filesystem::exists(folder_ / late));

  const std::string closed = ask(2);
  plugin.on_editor_closed(2);
  EXPECT_FALSE(std::filesystem::exists(folder_ / closed));
  EXPECT_EQ(plugin.editor_states().find(2), nullptr);
}

TEST_F(EditorProof, AFolderOpenToOthersIsNeverWrittenTo) {
  std::filesystem::permissions(folder_,
                               std::filesystem::perms::owner_all |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec,
                               std::filesystem::perm_options::replace);
  detail::prove_editor(plugin, 1, folder_);
  EXPECT_EQ(editors->take(), Texts{});
  // The folder's mode is checked before anything is created, so neither a file nor a message
  // results.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
  const Texts records = new_records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rfind("WARNING:root:proveEditor dropped: the folder ", 0), 0u) << records[0];
  // Not asked yet: once the folder is private the question comes.
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  EXPECT_FALSE(ask(1).empty());
}

}  // namespace
}  // namespace tessaline
