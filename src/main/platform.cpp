#include "main/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/log.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// windows.h first: shellapi.h relies on what it declares.
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>
#else
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <climits>
#include <csignal>
#ifdef __APPLE__
#include <stdlib.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif
#endif

namespace tessaline::platform {

#ifdef _WIN32
namespace {
std::string to_utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}
}  // namespace

// Standard error in binary mode: records end in "\n" as on the other
// platforms, not in the "\r\n" of the C runtime's text mode.
void prepare_process() { _setmode(_fileno(stderr), _O_BINARY); }

namespace {
// Whether argv is the process's own command line (as the C runtime read it),
// rather than one the program made itself (the self-test's).
bool is_process_command_line(int argc, char** argv) {
  if (argc != __argc) return false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], __argv[i]) != 0) return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  if (!is_process_command_line(argc, argv)) return std::vector<std::string>(argv, argv + argc);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return args;
}

void raise_descriptor_limit() {}

std::optional<std::string> environment(const char* name) {
  std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (!value) return std::nullopt;
  return to_utf8(value);
}
#else
void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
  // One heap for the few threads there are, so that memory freed after a large
  // message can be given back (malloc_trim reaches only the main heap's top).
  // Fixed thresholds instead of glibc's self-raising ones: blocks of 4 MiB and
  // more are mapped and unmapped on their own, and up to 8 MiB stay free at the
  // heap's top, so a stream of megabyte images reuses its pages instead of
  // faulting them in again for every image.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t soft = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
#ifdef OPEN_MAX
  // macOS refuses a soft limit above OPEN_MAX even when the hard limit is unlimited.
  if (OPEN_MAX > soft) {
    limit.rlim_cur = OPEN_MAX;
    if (setrlimit(RLIMIT_NOFILE, &limit) == 0) return;
  }
#endif
  log::root().warning("the limit on open files stays at ", std::to_string(soft));
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}
#endif

#if defined(_WIN32)
bool random_bytes(unsigned char* out, std::size_t size) {
  return BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG) ==
         0;
}
#elif defined(__APPLE__)
bool random_bytes(unsigned char* out, std::size_t size) {
  arc4random_buf(out, size);
  return true;
}
#else
bool random_bytes(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}
#endif

void exit_now(int status) {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace tessaline::platform
