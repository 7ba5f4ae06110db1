#pragma once
// A test peer in another process (tests/support/ws_peer.py), driven by JSON
// lines on its stdin, reporting JSON lines on its stdout. POSIX only: the unit
// tests run on Linux.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace tessaline::test {

inline constexpr std::chrono::seconds kPeerTimeout{60};

// A peer that has gone away must fail a test, not kill the test program.
inline const bool kSigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);

// Compatible with Python's zlib.crc32, so a large message can be checked without shipping it back.
inline std::uint32_t crc32(std::string_view data) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::string& mode) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    const std::string script = std::string(TESSALINE_TEST_DIR) + "/support/ws_peer.py";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      execl(TESSALINE_PYTHON, TESSALINE_PYTHON, "-u", script.c_str(), mode.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    fcntl(in_, F_SETFD, FD_CLOEXEC);
    fcntl(out_, F_SETFD, FD_CLOEXEC);
  }

  // Ends the peer at once; its connections drop without close frames.
  void kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }

  ~PeerProcess() {
    if (in_ >= 0) {
      try {
        command(json::Object{{"cmd", "quit"}});
      } catch (const std::exception&) {
        // Already gone.
      }
      close(in_);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      pollfd none{};
      poll(&none, 0, 10);
    }
    if (out_ >= 0) close(out_);
  }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  void command(const json::Object& cmd) {
    std::string line = json::dump(json::Value(cmd));
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = write(in_, line.data() + done, line.size() - done);
      if (n <= 0) throw std::runtime_error("peer stdin closed");
      done += static_cast<std::size_t>(n);
    }
  }

  // Sends a command and waits until the peer has carried it out.
  void command_sync(json::Object cmd) {
    const std::int64_t seq = ++seq_;
    cmd.set("seq", seq);
    command(cmd);
    next([seq](const json::Value& e) {
      return field(e, "ev") == "done" && e.at("seq").as_int() == seq;
    });
  }

  // The first report, earlier or arriving within the deadline, that matches; removed from the
  // backlog.
  json::Value next(const std::function<bool(const json::Value&)>& match,
                   std::chrono::steady_clock::duration timeout = kPeerTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (std::size_t i = 0;; ++i) {
      if (i == backlog_.size() && !read_report(deadline))
        throw std::runtime_error("no matching report from the peer before the deadline");
      if (match(backlog_[i])) {
        json::Value found = std::move(backlog_[i]);
        backlog_.erase(backlog_.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
  }

  json::Value next_event(std::string_view ev, std::int64_t id = -1,
                         std::chrono::steady_clock::duration timeout = kPeerTimeout) {
    return next(
        [&](const json::Value& e) {
          return field(e, "ev") == ev && (id < 0 || (e.find("id") && e.at("id").as_int() == id));
        },
        timeout);
  }

  // Whether a matching report has arrived by now (reads what is already there).
  bool has(const std::function<bool(const json::Value&)>& match) {
    while (read_report(std::chrono::steady_clock::now())) {
    }
    for (const auto& e : backlog_)
      if (match(e)) return true;
    return false;
  }

  static std::string field(const json::Value& e, std::string_view name) {
    const json::Value* v = e.find(name);
    return v && v->is_string() ? v->as_string() : std::string();
  }

 private:
  // Reads one line into the backlog; false when the deadline passes first.
  bool read_report(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const std::size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        backlog_.push_back(json::parse(std::string_view(buffer_).substr(0, nl)));
        buffer_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      const int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
      if (ready <= 0) return false;
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("the peer process ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::int64_t seq_ = 0;
  std::string buffer_;
  std::vector<json::Value> backlog_;
};

// Waits for a condition of this process, with a deadline.
template <class Pred>
bool eventually(Pred pred, std::chrono::steady_clock::duration timeout = kPeerTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd none{};
    poll(&none, 0, 2);
  }
  return true;
}

}  // namespace tessaline::test
