#pragma once
// What one editor connection may make the plugin send to every editor. The
// answers to some requests go to all editors (peers of the protocol rely on
// that), so an editor flooding such requests would flood every other editor's
// queue and get the user's editor dropped. Each connection has a token bucket
// far above what an editor needs and far below a flood.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "main/editor_sink.hpp"

namespace tessaline {

class RequestBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // 200 a second with a burst of 200: the package asks a handful on each connect.
  static constexpr double kPerSecond = 200;
  static constexpr double kBurst = 200;

  // Whether `editor` may make one more such request at `now`; a refusal counts
  // towards the next warning.
  bool take(EditorId editor, Clock::time_point now);

  // The warning's text when one is due at `now` (at most one a second, over
  // every connection), for the requests refused since the last.
  std::optional<std::string> warning(Clock::time_point now);

  // The connection has ended.
  void forget(EditorId editor);

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  std::unordered_map<EditorId, Bucket> buckets_;
  std::size_t refused_ = 0;
  std::optional<Clock::time_point> last_warning_;
};

}  // namespace tessaline
