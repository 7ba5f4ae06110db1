/*
 * Gives each editor connection a token bucket, refilled only when it is used, and gathers all
 * connections' refusals into one count that warning reports and clears.
 */
#include "main/request_budget.hpp"

#include <algorithm>

namespace tessaline {

bool RequestBudget::take(EditorId editor, Clock::time_point now) {
  auto [it, added] = buckets_.try_emplace(editor, Bucket{kBurst, now});
  Bucket& bucket = it->second;
  if (!added) {
    const std::chrono::duration<double> passed = now - bucket.last;
    // With 150 tokens left, 0.1 s adds 20 and gives 170; a full second would give 350, cut to 200.
    bucket.tokens = std::min(kBurst, bucket.tokens + passed.count() * kPerSecond);
    bucket.last = now;
  }
  if (bucket.tokens >= 1) {
    bucket.tokens -= 1;
    return true;
  }
  ++refused_;
  return false;
}

std::optional<std::string> RequestBudget::warning(Clock::time_point now) {
  if (refused_ == 0) return std::nullopt;
  // The count is kept, so these refusals join the next warning.
  if (last_warning_ && now - *last_warning_ < std::chrono::seconds(1)) return std::nullopt;
  last_warning_ = now;
  std::string text = "dropped " + std::to_string(refused_) +
                     " editor requests answered to every editor: a connection sent more than " +
                     std::to_string(static_cast<int>(kPerSecond)) + " a second";
  refused_ = 0;
  return text;
}

void RequestBudget::forget(EditorId editor) { buckets_.erase(editor); }

}  // namespace tessaline
