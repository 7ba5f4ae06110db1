// The proof files' reader and writer against a folder the input lays out: the
// folder's mode, or a symbolic link in its place, and entries under the proof
// file's name and beside it (plain files, links to files inside and outside the
// folder and to /proc and /dev, FIFOs, folders, hard links, other owners and
// modes). Whatever the layout, an accepted read is a private folder of this user
// holding a plain file of this user of at most 256 bytes, with exactly the bytes
// read; a refusal is one sentence about the folder or the file; nothing waits
// (a FIFO opened for reading would: libFuzzer's time-out is the finding).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "check.hpp"
#include "main/proof_file.hpp"

namespace fs = std::filesystem;
using tessaline::fuzz::require;

namespace {

constexpr const char* proof_name = "0123456789abcdef0123456789abcdef";
constexpr const char* other_name = "ffffffffffffffffffffffffffffffff";

void empty(const fs::path& root) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
}

// One folder per process, emptied before each input, removed at exit. In
// tmpfs when there is one (/dev/shm): on a disk's file system each input's
// creates and removals cost more than the reads they prepare, and the run
// goes at less than half the speed.
const fs::path& scratch() {
  struct Folder {
    fs::path path;
    Folder() {
      std::error_code ec;
      const fs::path base =
          fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
      std::string pattern = (base / "tessaline-fuzz-proof-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern;
    }
    ~Folder() {
      empty(path);
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// Reads the input a byte at a time; zeros once it runs out.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string bytes(std::size_t count) {
    std::string out;
    while (count-- > 0 && size > 0) out.push_back(static_cast<char>(next()));
    return out;
  }
};

bool folder_is_private(const fs::path& folder) {
  struct stat s {};
  return ::lstat(folder.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() &&
         (s.st_mode & 077) == 0;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Without waiting: the entry may be a FIFO that nobody reads.
void write_to(const fs::path& path, const std::string& bytes, int mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | mode, 0600);
  if (fd < 0) return;
  if (::write(fd, bytes.data(), bytes.size()) < 0) {
    // A full FIFO or a file that refuses writing leaves the layout as it is.
  }
  ::close(fd);
}

void lay_out(Input& in, const fs::path& root, const fs::path& real) {
  std::error_code ec;
  const std::array<fs::path, 6> targets = {root / "secret",   "/proc/self/cmdline", "/dev/zero",
                                           real / other_name, real / proof_name,    root / "none"};
  write_to(root / "secret", "outside", O_TRUNC);
  for (int entries = 0; entries < 6 && in.size > 0; ++entries) {
    const std::uint8_t kind = in.next();
    const std::uint8_t length = in.next();
    const fs::path at = (kind & 0x10) ? real / other_name : real / proof_name;
    switch (kind & 0x7) {
      case 0:
        write_to(at, in.bytes(length), O_APPEND);
        break;
      case 1:
        fs::create_symlink(targets[length % targets.size()], at, ec);
        break;
      case 2:
        ::mkfifo(at.c_str(), 0600);
        break;
      case 3:
        fs::create_directory(at, ec);
        break;
      case 4:
        fs::create_hard_link(root / "secret", at, ec);
        break;
      case 5:
        if (::geteuid() == 0) ::lchown(at.c_str(), 65534, 65534);
        break;
      case 6:
        ::chmod(at.c_str(), static_cast<mode_t>(length) | ((kind & 0x20) ? 0400 : 0));
        break;
      case 7:
        write_to(at, std::string(200 + length, 'n'), O_TRUNC);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& root = scratch();
  empty(root);
  Input in{data, size};
  const std::uint8_t shape = in.next();
  const fs::path real = root / "tessaline";
  fs::create_directory(real);
  ::chmod(real.c_str(), 0700 | ((shape & 0x40) ? (shape & 077) : 0));
  if ((shape & 0x80) && ::geteuid() == 0) ::chown(real.c_str(), 65534, 65534);
  // Through a link to the real folder, or the folder itself.
  const fs::path folder = (shape & 0x20) ? root / "link" : real;
  if (shape & 0x20) fs::create_symlink(real, folder);
  lay_out(in, root, real);

  const bool private_folder = folder_is_private(folder);
  const auto folder_problem = tessaline::private_folder_problem(folder);
  require(private_folder == !folder_problem, "the folder check agrees with lstat",
          {folder_problem.value_or("(accepted)")});
  if (folder_problem)
    require(folder_problem->starts_with("the folder "), "folder problem", {*folder_problem});

  const auto read = tessaline::read_proof_file(folder, proof_name);
  if (read.bytes) {
    struct stat s {};
    require(private_folder, "a read only from a private folder");
    require(::lstat((folder / proof_name).c_str(), &s) == 0 && S_ISREG(s.st_mode) &&
                s.st_uid == ::geteuid(),
            "a read only of a plain file of this user");
    require(read.bytes->size() <= 256, "at most 256 bytes");
    require(*read.bytes == contents(folder / proof_name), "the bytes the file holds");
  } else {
    require(read.problem.starts_with("the folder ") || read.problem.starts_with("the file "),
            "a refusal says what it refuses", {read.problem});
  }

  const auto created = tessaline::create_proof_file(folder, other_name, "nonce");
  if (!created) {
    struct stat s {};
    require(private_folder, "a file created only in a private folder");
    require(::lstat((folder / other_name).c_str(), &s) == 0 && S_ISREG(s.st_mode) &&
                (s.st_mode & 0777) == 0600,
            "a new plain file of mode 0600");
    require(contents(folder / other_name) == "nonce", "the bytes written");
    require(tessaline::remove_proof_file(folder, other_name), "removed again");
  }
  return 0;
}
