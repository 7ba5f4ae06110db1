#include "log/log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace tessaline::log {
namespace {

// The one handler. Its threshold and target are set before other threads run;
// the mutex only keeps records from interleaving.
struct Handler {
  std::mutex mutex;
  std::FILE* file = nullptr;  // nullptr: standard error
  std::atomic<Level> threshold{Level::warning};
};

Handler& handler() {
  static Handler* h = new Handler;  // never destroyed: threads may log while the process exits
  return *h;
}

// Appends a message part with its line breaks written as \r and \n: a record
// is one line, whatever a peer put into the text it logs.
void append_one_line(std::string& line, std::string_view part) {
  for (;;) {
    const std::size_t at = part.find_first_of("\r\n");
    if (at == std::string_view::npos) {
      line += part;
      return;
    }
    line.append(part.data(), at);
    line += part[at] == '\r' ? "\\r" : "\\n";
    part.remove_prefix(at + 1);
  }
}

}  // namespace

std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::error:
      return "ERROR";
    case Level::notset:
      break;
  }
  return "NOTSET";
}

bool Logger::enabled(Level level) const noexcept {
  const Level own = level_.load(std::memory_order_relaxed);
  if (own != Level::notset && level < own) return false;
  return level >= handler().threshold.load(std::memory_order_relaxed);
}

void Logger::write_parts(Level level, std::initializer_list<std::string_view> parts) noexcept {
  try {
    std::string line;
    std::size_t size = name_.size() + 16;
    for (auto p : parts) size += p.size();
    line.reserve(size);
    line += level_name(level);
    line += ':';
    line += name_;
    line += ':';
    for (auto p : parts) append_one_line(line, p);
    line += '\n';
    Handler& h = handler();
    std::lock_guard lock(h.mutex);
    std::FILE* out = h.file ? h.file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  } catch (...) {
    // Out of memory while building a record: the record is lost, the caller goes on.
    std::fputs("logging failed: out of memory\n", stderr);
  }
}

Logger& root() {
  static Logger* logger = new Logger("root");
  return *logger;
}

Logger& client() {
  static Logger* logger = new Logger("websocket");
  return *logger;
}

Logger& server() {
  static Logger* logger = new Logger("websocket_server", Level::warning);
  return *logger;
}

void configure_debug_file(const std::string& path) {
  Handler& h = handler();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    throw std::runtime_error("cannot open log file '" + path + "': " + std::strerror(errno));
  }
  std::lock_guard lock(h.mutex);
  if (h.file) std::fclose(h.file);
  h.file = f;
  h.threshold.store(Level::debug);
}

void configure_stderr() {
  Handler& h = handler();
  std::lock_guard lock(h.mutex);
  if (h.file) std::fclose(h.file);
  h.file = nullptr;
  h.threshold.store(Level::warning);
}

void flush() noexcept {
  Handler& h = handler();
  std::lock_guard lock(h.mutex);
  std::fflush(h.file ? h.file : stderr);
}

}  // namespace tessaline::log
