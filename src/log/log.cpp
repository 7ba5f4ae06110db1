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

// Appends the message with every character that could end the line, start
// another or drive a terminal written as Python's repr writes it: \t, \n and \r;
// \xNN for the other C0 controls, DEL and the C1 controls (U+0080 to U+009F, NEL
// among them); \u2028 and \u2029. Whatever a peer put into the text it logs, a
// record is one line of printable text. Backslashes are not doubled: the
// escapes are for reading, and no text can forge a record.
void append_one_line(std::string& line, std::string_view message) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(message[i]); };
  std::size_t plain = 0;  // start of the text not yet appended
  for (std::size_t i = 0; i < message.size();) {
    const unsigned char c = byte(i);
    unsigned code = c;
    std::size_t width = 0;  // bytes of an escaped character
    if (c < 0x20 || c == 0x7F) {
      width = 1;
    } else if (c == 0xC2 && i + 1 < message.size() && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      width = 2;
      code = byte(i + 1);
    } else if (c == 0xE2 && i + 2 < message.size() && byte(i + 1) == 0x80 &&
               (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      width = 3;
      code = 0x2000u + (byte(i + 2) - 0x80u);
    }
    if (width == 0) {
      ++i;
      continue;
    }
    line.append(message.data() + plain, i - plain);
    switch (code) {
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        if (code < 0x100) {
          line += "\\x";
        } else {
          line += "\\u";
          line += kHex[(code >> 12) & 0xF];
          line += kHex[(code >> 8) & 0xF];
        }
        line += kHex[(code >> 4) & 0xF];
        line += kHex[code & 0xF];
    }
    i += width;
    plain = i;
  }
  line.append(message.data() + plain, message.size() - plain);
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
    // Escaped whole, so that a character split between two parts is seen too.
    std::string joined;
    if (parts.size() != 1) {
      joined.reserve(size);
      for (auto p : parts) joined += p;
    }
    append_one_line(line, parts.size() == 1 ? *parts.begin() : std::string_view(joined));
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
