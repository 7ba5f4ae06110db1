#include "main/platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/resource.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <climits>
#include <csignal>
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

std::vector<std::string> arguments(int argc, char** argv) {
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
  // glibc raises its mmap threshold to the size of each large block freed, so
  // after one big message every later one is carved from the heap and stays
  // resident when freed. A fixed threshold gives blocks of 4 MiB and more
  // straight back to the system; the usual traffic (images of a megabyte) stays below.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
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

std::vector<std::string> arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}
#endif

void exit_now(int status) {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace tessaline::platform
