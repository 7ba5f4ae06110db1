// The endpoint's bounds as logic: the budget for unfinished messages (which
// connection goes past it, when one has stalled too long, a clock that stands
// still while a message is held) and the cap on connections.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/connection_cap.hpp"
#include "net/partial_budget.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using Clock = PartialBudget::Clock;
constexpr std::size_t kMiB = 1024 * 1024;

TEST(PartialBudget, PastTheBudgetTheLongestStalledGoesNotTheLargest) {
  const Clock::time_point t0{};
  struct Case {
    std::string what;
    // Each connection's bytes and when its message last grew, in the order given.
    std::vector<std::pair<std::size_t, Clock::duration>> messages;
    std::optional<PartialBudget::Id> victim;  // ids count from 1; the last one grew at t0 + 10 s
  };
  const std::vector<Case> cases = {
      {"the oldest stall, though the smallest",
       {{1 * kMiB, 1s}, {15 * kMiB, 9s}, {60 * kMiB, 10s}},
       1},
      {"the largest message still arriving is spared",
       {{15 * kMiB, 8s}, {15 * kMiB, 2s}, {40 * kMiB, 10s}},
       2},
      {"on a tie, the larger", {{10 * kMiB, 5s}, {30 * kMiB, 5s}, {30 * kMiB, 10s}}, 2},
      {"on a full tie, the first", {{30 * kMiB, 5s}, {30 * kMiB, 5s}, {30 * kMiB, 10s}}, 1},
      {"never the one that grew", {{65 * kMiB, 10s}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PartialBudget budget(64 * kMiB);
    PartialBudget::Id id = 0;
    for (const auto& [bytes, at] : c.messages) budget.set(++id, bytes, t0 + at);
    EXPECT_TRUE(budget.over());
    EXPECT_EQ(budget.victim(t0 + 10s, id), c.victim);
  }
}

TEST(PartialBudget, TheStallClockRunsOnlyWhileReadAndRestartsOnGrowth) {
  const Clock::time_point t0{};
  PartialBudget budget(64 * kMiB);
  budget.set(1, 100, t0);
  budget.set(2, 100, t0);
  budget.set(2, 100, t0 + 5s);  // the same size again is no progress
  budget.hold(1, t0 + 10s);     // complete, waiting for the Stream Deck link
  EXPECT_EQ(budget.stalled(1, t0 + 100s), 10s);
  EXPECT_EQ(budget.stalled(2, t0 + 30s), 30s);
  EXPECT_EQ(budget.expired(t0 + 30s, 30s), (std::vector<PartialBudget::Id>{2}));
  budget.resume(1, t0 + 100s);
  EXPECT_EQ(budget.stalled(1, t0 + 115s), 25s);
  EXPECT_EQ(budget.expired(t0 + 119s, 30s).size(), 1u);
  EXPECT_EQ(budget.expired(t0 + 120s, 30s).size(), 2u);
  budget.set(1, 200, t0 + 120s);  // it grew
  EXPECT_EQ(budget.stalled(1, t0 + 121s), 1s);
  EXPECT_EQ(budget.total(), 300u);
  // A message handled or a connection gone leaves the total.
  budget.set(1, 0, t0 + 122s);
  budget.forget(2);
  EXPECT_EQ(budget.total(), 0u);
  EXPECT_TRUE(budget.empty());
  EXPECT_EQ(budget.victim(t0 + 122s, 3), std::nullopt);
}

TEST(ConnectionCap, TheLowerOf2048AndTheDescriptorLimitLessAMargin) {
  struct Case {
    std::optional<std::size_t> limit;
    std::size_t cap;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 2048},  // no limit to keep below (Windows)
      {1024, 960},           // a common soft limit
      {2112, 2048},
      {1'048'576, 2048},
      {200, 136},
      {100, 50},  // too small for the margin: half of it
      {1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
    EXPECT_EQ(connection_cap(c.limit), c.cap);
  }
}

}  // namespace
}  // namespace tessaline
