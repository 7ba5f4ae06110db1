#pragma once
// The memory that unfinished messages hold, over every connection of a server.
// A message is read as it arrives, so a peer that sends most of a large frame
// and then stops keeps that memory for as long as its connection lives; many
// such peers would hold without bound. The server keeps the total under a
// budget by dropping, past it, the connection whose unfinished message has
// stalled longest (a large message still arriving, such as the user's own
// image, is not the one to go), and ends a message stalled for too long.
//
// A connection's stall clock runs only while the server reads it: a complete
// message waiting for room elsewhere (backpressure) keeps its bytes here, but
// its clock stands still.
//
// Not thread-safe: used only on the thread that runs the server's loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tessaline {

class PartialBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  explicit PartialBudget(std::size_t limit) : limit_(limit) {}

  // The unfinished (or complete but not yet handled) message of `id` now holds
  // `bytes`; 0 when it has none. Growth restarts its stall clock.
  void set(Id id, std::size_t bytes, Clock::time_point now);
  // The server stops reading `id` / reads it again: its clock stops / runs on.
  void hold(Id id, Clock::time_point now);
  void resume(Id id, Clock::time_point now);
  // The connection has ended.
  void forget(Id id);

  std::size_t total() const noexcept { return total_; }
  std::size_t limit() const noexcept { return limit_; }
  bool over() const noexcept { return total_ > limit_; }
  bool empty() const noexcept { return entries_.empty(); }
  std::size_t bytes(Id id) const;
  Clock::duration stalled(Id id, Clock::time_point now) const;

  // The connection to drop while over the budget: the message stalled
  // longest (the larger on a tie), never `spare` (the one whose growth took
  // the total over); nothing when no other holds a message.
  std::optional<Id> victim(Clock::time_point now, Id spare) const;

  // The connections whose message has stalled for `timeout` or more.
  std::vector<Id> expired(Clock::time_point now, Clock::duration timeout) const;

 private:
  struct Entry {
    std::size_t bytes = 0;
    // Stalled time before `since`, and whether the clock runs from `since`.
    Clock::duration before{};
    Clock::time_point since{};
    bool running = true;
  };
  static Clock::duration stalled(const Entry& e, Clock::time_point now);

  const std::size_t limit_;
  std::size_t total_ = 0;
  std::unordered_map<Id, Entry> entries_;
};

}  // namespace tessaline
