/*
 * Checks, reads, creates and removes small files in a folder private to the user, with a POSIX and
 * a Windows set of helpers under the same names. Reading and creating take the same path: the name
 * is checked, open_private_folder gives an open handle or a problem text, and read_in or create_in
 * does the rest. On POSIX the file is opened relative to the folder's descriptor, on Windows by
 * its path while the folder's handle stays open. Failures come back as sentences for the caller to
 * log, except that removal only returns false.
 */
#include "main/proof_file.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessaline {
namespace {

// The path as UTF-8 for messages. Where u8string yields char8_t elements they do not convert to
// std::string, hence the copy element by element.
std::string shown(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The missing bytes mark the refusal, not the text: a file of zero length is read successfully and
// gives an empty string instead.
ProofFileRead refused(std::string problem) { return {std::nullopt, std::move(problem)}; }

std::string bad_name_problem() { return "the file name is not 32 hexadecimal digits"; }

std::string too_large(const std::string& file) {
  return "the file " + file + " is larger than " + std::to_string(detail::max_proof_file_size) +
         " bytes";
}

#ifndef _WIN32

// One open descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  // The source is left with -1, so its destructor closes nothing. Otherwise the descriptor would
  // be closed twice, and by then its number may belong to another file.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string octal_mode(mode_t mode) {
  std::string text = "0";
  // Three bits a digit, highest first: mode 0750 gives 7, 5 and 0, so the text is "0750".
  for (int shift = 6; shift >= 0; shift -= 3)
    text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

// The folder opened for the calls relative to it, or the problem with it.
std::pair<Descriptor, std::string> open_private_folder(const std::filesystem::path& folder) {
  const std::string where = shown(folder);
  // O_DIRECTORY and O_NOFOLLOW make the open itself fail when the last path component is a file or
  // a link. The checks further down ask the descriptor, so they judge the folder that was opened,
  // not whatever the path names later.
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // Saved first, because the lstat below may overwrite errno.
    const int error = errno;
    struct stat link {};
    // This second look only chooses the wording. A link opened with both flags can be reported as
    // ENOTDIR, which would otherwise produce the "is not a folder" message.
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return {Descriptor(-1), "the folder " + where +
                                  " is a symbolic link: replace it with a real folder (mode 700)"};
    }
    if (error == ENOENT) return {Descriptor(-1), "the folder " + where + " does not exist"};
    if (error == ENOTDIR) {
      return {Descriptor(-1),
              "the folder " + where + " is not a folder: remove it so that it is made again"};
    }
    return {Descriptor(-1), "the folder " + where + " cannot be opened: " + std::strerror(error)};
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return {Descriptor(-1), "the folder " + where + " cannot be examined: " + std::strerror(errno)};
  }
  // Compared with the effective user, the one that access checks and the ownership of new files
  // normally go by.
  if (status.st_uid != ::geteuid()) {
    return {Descriptor(-1), "the folder " + where + " belongs to user " +
                                std::to_string(status.st_uid) + ", not to this user (" +
                                std::to_string(::geteuid()) +
                                "): remove it so that it is made again"};
  }
  // The mask covers the group's and the others' three bits each: 0750 & 077 is 050, so that folder
  // is refused, while 0700 leaves 0. The user's own bits are not looked at here.
  if ((status.st_mode & 077) != 0) {
    return {Descriptor(-1), "the folder " + where + " is open to others (mode " +
                                octal_mode(status.st_mode & 0777) +
                                "): make it private with chmod 700 " + where};
  }
  // Callers tell success by the valid descriptor; the text is empty then. The move hands the
  // descriptor over, so it stays open for the calls relative to it.
  return {std::move(fd), std::string()};
}

#else

std::wstring wide(const std::filesystem::path& path) { return path.wstring(); }

// The error code is kept per thread and later system calls may replace it, so call this straight
// after the call that failed.
std::string last_error_text() {
  return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

// Owns one Windows kernel handle and closes it once. It is unrelated to the Handle template in
// plugin_state.hpp, which guards a shared pointer.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  // Two values mean "none": CreateFileW fails with INVALID_HANDLE_VALUE, while moved-from and
  // refused objects hold nullptr. The destructor relies on this test to pass neither to
  // CloseHandle.
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

// The user's own security identifier, as the process token names it.
std::optional<std::string> user_sid_text() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  Handle token(raw);
  DWORD size = 0;
  // Called without a buffer only to learn the size, so its failure is expected. The size has to be
  // asked for because the identifier, whose length varies, is stored behind the TOKEN_USER
  // structure in the same buffer.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return std::nullopt;
  // Copied because the converted text is a system allocation that LocalFree must release.
  std::string sid(text);
  LocalFree(text);
  return sid;
}

std::string sid_text(PSID sid) {
  LPSTR text = nullptr;
  // This text equals none of the identifiers that acl_problem accepts, so an owner or entry that
  // cannot be converted counts as a stranger.
  if (!ConvertSidToStringSidA(sid, &text)) return "(unknown)";
  std::string out(text);
  LocalFree(text);
  return out;
}

// The owner must be the user, and every entry that grants anything must name the
// user, the system account or the administrators (%LOCALAPPDATA% inherits exactly
// those three). A best effort: it reads the discretionary list as written and does
// not weigh deny entries or inheritance; it is not exercised by any test here.
std::optional<std::string> acl_problem(HANDLE folder, const std::string& where) {
  const auto user = user_sid_text();
  if (!user) return "the folder " + where + " cannot be checked: " + last_error_text();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "the folder " + where + " cannot be checked: " + last_error_text();
  }
  std::optional<std::string> problem;
  if (sid_text(owner) != *user) {
    problem = "the folder " + where + " belongs to " + sid_text(owner) +
              ", not to this user: remove it so that it is made again";
  } else if (!dacl) {
    // A null list grants everyone full access. It differs from an empty list, which grants nobody
    // anything and passes the loop below without a problem.
    problem = "the folder " + where + " has no access list, so anyone may use it: remove it";
  } else {
    // Stops at the first entry that yields a problem, so the message names one identifier even
    // when several have access.
    for (DWORD i = 0; i < dacl->AceCount && !problem; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      // The identifier is stored inside the entry and SidStart is its first part, so the address
      // of that field is the identifier's address.
      const std::string who = sid_text(reinterpret_cast<PSID>(&allowed->SidStart));
      // The first literal is the local system account, the second the built-in administrators
      // group. Both are the same on every Windows machine, whatever its language, unlike the
      // account names.
      if (who != *user && who != "S-1-5-18" && who != "S-1-5-32-544") {
        problem = "the folder " + where + " is open to " + who +
                  ": give it to your user alone (remove it so that it is made again)";
      }
    }
  }
  // owner and dacl point into this one block, so it is released only after their last use. The
  // problem text holds its own copies.
  LocalFree(descriptor);
  return problem;
}

std::pair<Handle, std::string> open_private_folder(const std::filesystem::path& folder) {
  const std::string where = shown(folder);
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and READ_CONTROL is what lets
  // acl_problem read the owner and access list. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself,
  // so that the attribute test below can see it.
  Handle h(CreateFileW(wide(folder).c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      return {Handle(nullptr), "the folder " + where + " does not exist"};
    return {Handle(nullptr), "the folder " + where + " cannot be opened: " + last_error_text()};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info))
    return {Handle(nullptr), "the folder " + where + " cannot be examined: " + last_error_text()};
  // Tested before the folder attribute, because a junction carries both and would otherwise pass
  // as a folder.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return {Handle(nullptr),
            "the folder " + where + " is a link or junction: replace it with a real folder"};
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {Handle(nullptr),
            "the folder " + where + " is not a folder: remove it so that it is made again"};
  }
  if (auto problem = acl_problem(h.get(), where)) return {Handle(nullptr), *problem};
  return {std::move(h), std::string()};
}

#endif

#ifndef _WIN32

// The unnamed path is there so that both platforms' versions take the same arguments; here the
// descriptor alone locates the file.
ProofFileRead read_in(const Descriptor& dir, const std::filesystem::path&,
                      const std::string& file) {
  // No O_NOFOLLOW and a FIFO would wait for a writer; O_NONBLOCK lets the open
  // return, and fstat then refuses anything but a plain file.
  Descriptor fd(
      ::openat(dir.get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return refused("the file " + file + " does not exist");
    if (errno == ELOOP) return refused("the file " + file + " is a symbolic link");
    return refused("the file " + file + " cannot be opened: " + std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return refused("the file " + file + " cannot be examined: " + std::strerror(errno));
  // Must come before the size check, since st_size says how much can be read only for a plain
  // file.
  if (!S_ISREG(status.st_mode)) return refused("the file " + file + " is not a plain file");
  if (status.st_uid != ::geteuid())
    return refused("the file " + file + " belongs to user " + std::to_string(status.st_uid));
  const auto limit = detail::max_proof_file_size;
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    return refused(too_large(file));
  }
  // One byte more than allowed tells a file that grew since fstat.
  std::string bytes(limit + 1, '\0');
  std::size_t got = 0;
  // A read may return less than asked, so this goes on until end of file or a full buffer. With
  // the limit of 256, a file of 256 bytes ends with got at 256 and a read of 0; one that has grown
  // to 300 fills all 257 and is refused below.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      // A signal came before any data was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return refused("the file " + file + " cannot be read: " + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    return refused(too_large(file));
  }
  // Cuts off the unused zero bytes, which would otherwise become part of the key the answer is
  // computed with.
  bytes.resize(got);
  return {std::move(bytes), {}};
}

std::optional<std::string> create_in(const Descriptor& dir, const std::filesystem::path&,
                                     const std::string& file, std::string_view bytes) {
  // O_CREAT with O_EXCL fails when the name exists in any form, even as a dangling link. The mode
  // is given at creation, so there is no moment with wider access, and the umask can only take
  // bits away.
  Descriptor fd(::openat(dir.get(), file.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd.valid()) return "the file " + file + " cannot be created: " + std::strerror(errno);
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied before unlinkat, which may change errno. The unlink keeps a half-written file from
      // staying behind under a name that could then not be created again.
      const std::string why = std::strerror(errno);
      ::unlinkat(dir.get(), file.c_str(), 0);
      return "the file " + file + " cannot be written: " + why;
    }
    put += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Opens the folder without the owner and mode checks of open_private_folder. False covers a
// missing folder as well as a missing file.
bool remove_in(const std::filesystem::path& folder, const std::string& file) {
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return false;
  // With flag 0 this removes no folder, and for a symbolic link it removes the link, not its
  // target.
  return ::unlinkat(dir.get(), file.c_str(), 0) == 0;
}

#else

// Windows opens by path: the file is opened without following a reparse point and
// checked on its handle, so a link swapped in is refused, not followed.
ProofFileRead read_in(const Handle&, const std::filesystem::path& folder, const std::string& file) {
  // Sharing everything lets the open succeed while another process still has the file open, for
  // instance the one that wrote it.
  Handle h(CreateFileW(wide(folder / file).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return refused("the file " + file + " does not exist");
    return refused("the file " + file + " cannot be opened: " + last_error_text());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info))
    return refused("the file " + file + " cannot be examined: " + last_error_text());
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileType(h.get()) != FILE_TYPE_DISK)
    return refused("the file " + file + " is not a plain file");
  const auto limit = detail::max_proof_file_size;
  // The size comes in two 32-bit halves. Looking at the low one alone would take a file of exactly
  // 4 GiB for an empty one.
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > limit) return refused(too_large(file));
  std::string bytes(limit + 1, '\0');
  DWORD got = 0;
  // One call is enough for a file on disk: it returns fewer bytes than asked only at the end of
  // the file. The extra byte of the buffer again shows a file that has grown.
  if (!ReadFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
    return refused("the file " + file + " cannot be read: " + last_error_text());
  if (got > limit) return refused(too_large(file));
  bytes.resize(got);
  return {std::move(bytes), {}};
}

std::optional<std::string> create_in(const Handle&, const std::filesystem::path& folder,
                                     const std::string& file, std::string_view bytes) {
  // A new file inherits the private folder's access list.
  Handle h(CreateFileW(wide(folder / file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  // CREATE_NEW never opens an existing file, so a name already taken ends here.
  if (!h.valid()) return "the file " + file + " cannot be created: " + last_error_text();
  DWORD put = 0;
  if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
      put != bytes.size()) {
    const std::string why = last_error_text();
    DeleteFileW(wide(folder / file).c_str());
    return "the file " + file + " cannot be written: " + why;
  }
  return std::nullopt;
}

bool remove_in(const std::filesystem::path& folder, const std::string& file) {
  return DeleteFileW(wide(folder / file).c_str()) != 0;
}

#endif

}  // namespace

// The handle is closed on return, so the result describes only the moment of the call. Reading and
// creating therefore check the folder again themselves.
std::optional<std::string> private_folder_problem(const std::filesystem::path& folder) {
  auto opened = open_private_folder(folder);
  if (!opened.first.valid()) return std::move(opened.second);
  return std::nullopt;
}

ProofFileRead read_proof_file(const std::filesystem::path& folder, std::string_view name) {
  if (!detail::is_proof_file_name(name)) return refused(bad_name_problem());
  // dir lives until the function returns, so the folder that was checked is still open while
  // read_in works.
  auto [dir, problem] = open_private_folder(folder);
  if (!dir.valid()) return refused(std::move(problem));
  return read_in(dir, folder, std::string(name));
}

std::optional<std::string> create_proof_file(const std::filesystem::path& folder,
                                             std::string_view name, std::string_view bytes) {
  if (!detail::is_proof_file_name(name)) return bad_name_problem();
  auto [dir, problem] = open_private_folder(folder);
  if (!dir.valid()) return std::move(problem);
  return create_in(dir, folder, std::string(name), bytes);
}

bool remove_proof_file(const std::filesystem::path& folder, std::string_view name) {
  if (!detail::is_proof_file_name(name)) return false;
  return remove_in(folder, std::string(name));
}

namespace detail {

bool is_proof_file_name(std::string_view name) {
  // The fixed length already rules out an empty name, "." and "..", and the digit test below rules
  // out separators, drive colons and embedded zero bytes.
  if (name.size() != 32) return false;
  for (const char c : name) {
    // Plain ranges do not depend on the locale, and a negative char falls outside all three.
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<std::string> usable_xdg_state_home(const std::optional<std::string>& value) {
  // The order matters: front() may not be called on an empty string. "/home/me/state" is returned
  // as it is, "state" gives nothing.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return value;
}

}  // namespace detail

}  // namespace tessaline
