/*
 * Keeps one map entry per connection that holds message bytes, and a running total that set() and
 * forget() adjust together with the entries. Stall time is the sum of what hold() banked in
 * `before` and the stretch since `since` while the clock runs; victim() and expired() judge by
 * that sum. They only name connections and change nothing here.
 */
#include "net/partial_budget.hpp"

#include <tuple>

namespace tessaline {

void PartialBudget::set(Id id, std::size_t bytes, Clock::time_point now) {
  if (bytes == 0) return forget(id);
  auto [it, added] = entries_.try_emplace(id);
  Entry& e = it->second;
  // An equal or smaller size leaves the clock alone, so only growth counts as progress.
  if (added || bytes > e.bytes) {
    e.before = {};
    e.since = now;
  }
  // The old size is in the total already, so taking it off first cannot wrap below zero; a new
  // entry takes off 0.
  total_ = total_ - e.bytes + bytes;
  e.bytes = bytes;
}

void PartialBudget::hold(Id id, Clock::time_point now) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.running) return;
  // Held at 14 s after a start at 10 s, this banks 4 s; resumed at 20 s, the message has stalled 5
  // s at 21 s. A second hold returns above, or the same stretch would be added twice.
  it->second.before += now - it->second.since;
  it->second.running = false;
}

void PartialBudget::resume(Id id, Clock::time_point now) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->second.running) return;
  it->second.since = now;
  it->second.running = true;
}

void PartialBudget::forget(Id id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  total_ -= it->second.bytes;
  entries_.erase(it);
}

std::size_t PartialBudget::bytes(Id id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? 0 : it->second.bytes;
}

PartialBudget::Clock::duration PartialBudget::stalled(const Entry& e, Clock::time_point now) {
  return e.running ? e.before + (now - e.since) : e.before;
}

PartialBudget::Clock::duration PartialBudget::stalled(Id id, Clock::time_point now) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? Clock::duration{} : stalled(it->second, now);
}

std::optional<PartialBudget::Id> PartialBudget::victim(Clock::time_point now, Id spare) const {
  std::optional<Id> chosen;
  std::tuple<Clock::duration, std::size_t, Id> best{};
  for (const auto& [id, e] : entries_) {
    if (id == spare) continue;
    // The lower id on a full tie, so the choice does not depend on the map's order.
    const std::tuple<Clock::duration, std::size_t, Id> key{stalled(e, now), e.bytes, ~id};
    if (!chosen || key > best) {
      chosen = id;
      best = key;
    }
  }
  return chosen;
}

std::vector<PartialBudget::Id> PartialBudget::expired(Clock::time_point now,
                                                      Clock::duration timeout) const {
  std::vector<Id> ids;
  for (const auto& [id, e] : entries_)
    if (stalled(e, now) >= timeout) ids.push_back(id);
  return ids;
}

}  // namespace tessaline
