// The proof files: what the reader and the writer refuse in a folder an
// attacker may have prepared, and the XDG_STATE_HOME rule.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "main/proof_file.hpp"

namespace tessaline {
namespace {

namespace fs = std::filesystem;

constexpr const char* name = "0123456789abcdef0123456789abcdef";
// Giving a file to this user needs root, so the rows that use it are marked with needs_root.
constexpr uid_t other_user = 65534;  // nobody

// The stream is closed at the end of its statement, then the mode is replaced with 0600, whatever
// the umask gave the new file.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// root_ is a fresh directory for each test and folder_ the private folder inside it. The space
// between the two serves for link targets and other things that must lie outside the folder.
class ProofFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so it needs a string it can change,
    // and root_ is read from that string afterwards.
    std::string pattern = (fs::temp_directory_path() / "tessaline-proof-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "tessaline";
    fs::create_directory(folder_);
    // Sets 0700 exactly; the mode from create_directory depends on the umask and could be open to
    // others.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, folder_;
};

TEST_F(ProofFile, ReadsAPlainFileOfTheUserInAPrivateFolder) {
  // 0 and 256 are the two ends of the accepted range. An empty file is a success with empty bytes,
  // not a missing result.
  for (const std::size_t size : {0u, 32u, 256u}) {
    const std::string bytes(size, 'n');
    write_file(folder_ / name, bytes);
    const auto read = read_proof_file(folder_, name);
    ASSERT_TRUE(read.bytes) << read.problem;
    EXPECT_EQ(*read.bytes, bytes);
    EXPECT_EQ(read.problem, "");
  }
  EXPECT_EQ(private_folder_problem(folder_), std::nullopt);
}

// Each row prepares the folder as an attacker (or an accident) would, then reads.
TEST_F(ProofFile, RefusesWhatIsNotAPlainSmallFileOfTheUser) {
  struct Case {
    const char* what;
    // The second path is root_, outside the folder under test.
    std::function<void(const fs::path& folder, const fs::path& outside)> prepare;
    std::string problem;
    bool needs_root = false;
  };
  const std::string file = name;
  // Each row leaves one thing wrong in a folder that is itself in order. The size row is one byte
  // over the limit of 256.
  const std::vector<Case> cases = {
      {"missing", [](auto&, auto&) {}, "the file " + file + " does not exist"},
      {"a symbolic link to a private file outside",
       [](const fs::path& folder, const fs::path& outside) {
         // The target is small, private and the user's own, so it would pass if the link were
         // followed. The refusal has to come from the link itself.
         write_file(outside / "secret", "secret");
         fs::create_symlink(outside / "secret", folder / name);
       },
       "the file " + file + " is a symbolic link"},
      {"a symbolic link to /proc/self/cmdline",
       [](const fs::path& folder, auto&) {
         fs::create_symlink("/proc/self/cmdline", folder / name);
       },
       "the file " + file + " is a symbolic link"},
      {"a FIFO (the open must not wait for a writer)",
       [](const fs::path& folder, auto&) { ASSERT_EQ(::mkfifo((folder / name).c_str(), 0600), 0); },
       "the file " + file + " is not a plain file"},
      {"a folder", [](const fs::path& folder, auto&) { fs::create_directory(folder / name); },
       "the file " + file + " is not a plain file"},
      {"257 bytes",
       [](const fs::path& folder, auto&) { write_file(folder / name, std::string(257, 'n')); },
       "the file " + file + " is larger than 256 bytes"},
      {"another user's",
       [](const fs::path& folder, auto&) {
         write_file(folder / name, "nonce");
         ASSERT_EQ(::chown((folder / name).c_str(), other_user, other_user), 0);
       },
       "the file " + file + " belongs to user 65534", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a file to another user, so without root this row is passed over.
    if (c.needs_root && ::geteuid() != 0) continue;
    // Clears what the row before left under the name, be it a file, a link, a FIFO or a folder. A
    // link is removed without touching its target, and a missing name is no error.
    fs::remove_all(folder_ / name);
    // An ASSERT that fails inside prepare ends only that lambda; the read below still runs.
    c.prepare(folder_, root_);
    const auto read = read_proof_file(folder_, name);
    EXPECT_EQ(read.bytes, std::nullopt);
    EXPECT_EQ(read.problem, c.problem);
  }
}

TEST_F(ProofFile, RefusesAFolderThatIsNotPrivateWithWhatToFix) {
  struct Case {
    const char* what;
    // Returns the path to examine, which for some rows is not folder_ but a link, a file or a
    // missing name beside it.
    std::function<fs::path(const fs::path& folder, const fs::path& root)> prepare;
    std::string problem;  // "@" stands for the folder's path
    bool needs_root = false;
  };
  const std::vector<Case> cases = {
      {"group-readable",
       [](const fs::path& folder, auto&) {
         // Adds 040 and 010 to the folder's 0700, which gives the 0750 in the message.
         fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec,
                         fs::perm_options::add);
         return folder;
       },
       "the folder @ is open to others (mode 0750): make it private with chmod 700 @"},
      {"writable by others",
       [](const fs::path& folder, auto&) {
         // 0700 with 0002 added gives 0702: write access alone, without read, is enough for a
         // refusal.
         fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
         return folder;
       },
       "the folder @ is open to others (mode 0702): make it private with chmod 700 @"},
      {"a symbolic link to a private folder",
       [](const fs::path& folder, const fs::path& root) {
         // The folder behind the link is private, so only the link can be the reason.
         fs::create_symlink(folder, root / "link");
         return root / "link";
       },
       "the folder @ is a symbolic link: replace it with a real folder (mode 700)"},
      {"a file",
       [](auto&, const fs::path& root) {
         write_file(root / "plain", "x");
         return root / "plain";
       },
       "the folder @ is not a folder: remove it so that it is made again"},
      {"missing", [](auto&, const fs::path& root) { return root / "none"; },
       "the folder @ does not exist"},
      {"another user's",
       [](const fs::path& folder, auto&) {
         // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
         // return a path.
         EXPECT_EQ(::chown(folder.c_str(), other_user, other_user), 0);
         return folder;
       },
       "the folder @ belongs to user 65534, not to this user (0): remove it so that it is made "
       "again",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    // A row may change the folder's mode or owner or add entries to root_, so each one starts from
    // a new root_. The framework's own TearDown then removes the last of them.
    TearDown();
    SetUp();
    // Puts a good file in the folder, so that a failed read can only be due to the folder.
    write_file(folder_ / name, "nonce");
    const fs::path folder = c.prepare(folder_, root_);
    std::string problem = c.problem;
    // Fills in every "@", as the chmod messages name the folder twice. Each search starts again
    // from the beginning, so the path put in must not contain "@" itself.
    for (auto at = problem.find('@'); at != std::string::npos; at = problem.find('@'))
      problem.replace(at, 1, folder.string());
    EXPECT_EQ(private_folder_problem(folder), problem);
    const auto read = read_proof_file(folder, name);
    EXPECT_EQ(read.bytes, std::nullopt);
    EXPECT_EQ(read.problem, problem);
    // Creating, reading and the check on its own must all give the same text.
    EXPECT_EQ(create_proof_file(folder, "ffffffffffffffffffffffffffffffff", "n"), problem);
  }
}

TEST_F(ProofFile, RefusesNamesThatAreNotThirtyTwoHexDigits) {
  // The folder is in order here, so the name alone is at fault. The second name leads back into
  // the same folder and is refused all the same.
  for (const char* bad :
       {"", "../tessaline/0123456789abcdef01234567", "0123456789abcdef0123456789abcdeg",
        "0123456789abcdef0123456789abcdef0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(read_proof_file(folder_, bad).problem, "the file name is not 32 hexadecimal digits");
    EXPECT_EQ(create_proof_file(folder_, bad, "n"), "the file name is not 32 hexadecimal digits");
  }
}

TEST_F(ProofFile, CreatesANewPrivateFileOnly) {
  ::umask(0);  // the mode must not depend on the umask the plugin happens to get
  // With a umask of 0 the mode asked for is the mode the file gets, so 0600 must come from the
  // call itself. The umask belongs to the whole process and is set back right after.
  ASSERT_EQ(create_proof_file(folder_, name, "abc"), std::nullopt);
  ::umask(022);
  struct stat status {};
  // lstat looks at the name itself, so a link there would not be mistaken for the file behind it.
  ASSERT_EQ(::lstat((folder_ / name).c_str(), &status), 0);
  // The mask keeps the permission bits and leaves out the file type, which st_mode also holds.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(*read_proof_file(folder_, name).bytes, "abc");

  // A name taken, even by a dangling link an attacker planted, is never written through.
  EXPECT_NE(create_proof_file(folder_, name, "xyz"), std::nullopt);
  // The failed second creation must not have emptied or changed the first file.
  EXPECT_EQ(*read_proof_file(folder_, name).bytes, "abc");
  const std::string planted = "ffffffffffffffffffffffffffffffff";
  // The target does not exist, so a creation that followed the link would make it. The check on
  // "target" below shows that none did.
  fs::create_symlink(root_ / "target", folder_ / planted);
  EXPECT_EQ(create_proof_file(folder_, planted, "n"),
            "the file " + planted + " cannot be created: File exists");
  EXPECT_FALSE(fs::exists(root_ / "target"));

  EXPECT_TRUE(remove_proof_file(folder_, name));
  // A second removal finds nothing and reports false rather than failing.
  EXPECT_FALSE(remove_proof_file(folder_, name));
  EXPECT_FALSE(fs::exists(folder_ / name));
}

TEST(ProofFolder, OnlyAnAbsoluteXdgStateHomeCounts) {
  struct Case {
    // No usable value is the same result for a variable that is unset, empty or relative.
    std::optional<std::string> value, usable;
  };
  // "~/state" is relative too: the shell expands the tilde, the file system does not. The root "/"
  // is absolute and counts.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"state", std::nullopt},
      {"./state", std::nullopt},
      {"~/state", std::nullopt},
      {"/home/ann/state", "/home/ann/state"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(detail::usable_xdg_state_home(c.value), c.usable);
  }
}

}  // namespace
}  // namespace tessaline
