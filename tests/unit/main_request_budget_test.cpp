// The budget for editor requests answered to every editor: a burst, the rate
// that refills it, one bucket per connection, and at most one warning a second.
#include <gtest/gtest.h>

#include "main/request_budget.hpp"

namespace tessaline {
namespace {

using namespace std::chrono_literals;
using Clock = RequestBudget::Clock;

TEST(RequestBudget, BurstThenRatePerConnection) {
  RequestBudget budget;
  const Clock::time_point t0{};
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(budget.take(1, t0)) << i;
  struct Case {
    EditorId editor;
    Clock::duration at;
    bool taken;
  };
  const std::vector<Case> cases = {
      {1, 0ms, false},  // the burst is spent
      {2, 0ms, true},   // another connection has its own
      {1, 4ms, false},  // 0.8 of a request refilled
      {1, 5ms, true},   // one
      {1, 5ms, false},   {1, 10ms, true},
      {1, 2000ms, true},  // refilled to the burst, never beyond it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        std::to_string(c.editor) + " at " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.at).count()));
    EXPECT_EQ(budget.take(c.editor, t0 + c.at), c.taken);
  }
  int taken = 0;
  while (budget.take(1, t0 + 2000ms)) ++taken;
  EXPECT_EQ(taken, 199);
  // A connection that ended and another that comes with the same number start afresh.
  budget.forget(1);
  EXPECT_TRUE(budget.take(1, t0 + 2000ms));
}

TEST(RequestBudget, OneWarningASecondCountingTheRefusals) {
  RequestBudget budget;
  const Clock::time_point t0{};
  EXPECT_EQ(budget.warning(t0), std::nullopt);
  for (int i = 0; i < 203; ++i) budget.take(1, t0);
  EXPECT_EQ(budget.warning(t0),
            "dropped 3 editor requests answered to every editor: a connection sent more than "
            "200 a second");
  budget.take(1, t0 + 500ms);
  budget.take(1, t0 + 500ms);
  while (budget.take(1, t0 + 500ms)) {
  }
  EXPECT_EQ(budget.warning(t0 + 500ms), std::nullopt);
  EXPECT_NE(budget.warning(t0 + 1000ms), std::nullopt);
  EXPECT_EQ(budget.warning(t0 + 2500ms), std::nullopt);  // nothing refused since
}

}  // namespace
}  // namespace tessaline
