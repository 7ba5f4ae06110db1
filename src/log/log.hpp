#pragma once
// One process-wide logging facility in the shape of Python's logging: named
// loggers, levels, and one handler chosen at start-up. Records are one line
// "LEVEL:name:message", with every control character, DEL and U+2028/U+2029
// inside the message escaped as Python's repr writes them (\n, \r, \t, \x1b,
// \x7f, \x85, \u2028). Configure once, before other threads start; logging itself is
// thread-safe and never throws into its caller.

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessaline::log {

enum class Level : int { notset = 0, debug = 10, info = 20, warning = 30, error = 40 };

std::string_view level_name(Level level) noexcept;

class Logger {
 public:
  explicit Logger(std::string name, Level level = Level::notset)
      : name_(std::move(name)), level_(level) {}

  const std::string& name() const noexcept { return name_; }
  // A level of its own (notset: only the handler's threshold applies).
  void set_level(Level level) noexcept { level_.store(level, std::memory_order_relaxed); }
  bool enabled(Level level) const noexcept;

  // Writes one record when `level` is enabled; the parts are joined only then.
  template <class... Parts>
  void log(Level level, const Parts&... parts) noexcept {
    if (!enabled(level)) return;
    write_parts(level, {std::string_view(parts)...});
  }
  template <class... Parts>
  void debug(const Parts&... parts) noexcept {
    log(Level::debug, parts...);
  }
  template <class... Parts>
  void info(const Parts&... parts) noexcept {
    log(Level::info, parts...);
  }
  template <class... Parts>
  void warning(const Parts&... parts) noexcept {
    log(Level::warning, parts...);
  }
  template <class... Parts>
  void error(const Parts&... parts) noexcept {
    log(Level::error, parts...);
  }

 private:
  void write_parts(Level level, std::initializer_list<std::string_view> parts) noexcept;

  std::string name_;
  std::atomic<Level> level_;
};

// The program's own records ("root").
Logger& root();
// The Stream Deck WebSocket client's records.
Logger& client();
// The editor WebSocket server's records; its level is fixed at WARNING.
Logger& server();

// Debug mode: every record from DEBUG up goes to `path`, truncated now, and
// nothing to standard error. Throws std::runtime_error when the file cannot be opened.
void configure_debug_file(const std::string& path);
// The default: WARNING and above to standard error. In effect until configured otherwise.
void configure_stderr();

// Flushes the file handler; for the last moments of the process.
void flush() noexcept;

}  // namespace tessaline::log
