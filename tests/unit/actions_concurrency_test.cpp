// One action used from several threads at once, as the Stream Deck thread and
// the editor connections do. Run under ThreadSanitizer to show the accesses
// are guarded; the checks here show that no reader ever sees a torn value.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "actions.hpp"

namespace tessaline::json {
inline void PrintTo(const Value& v, std::ostream* os) { *os << dump(v); }
}  // namespace tessaline::json

namespace tessaline {
namespace {

constexpr int rounds = 2000;

// Starts every job at the same moment and waits for all of them.
void run_together(const std::vector<std::function<void(int)>>& jobs) {
  std::latch start(static_cast<std::ptrdiff_t>(jobs.size()));
  std::vector<std::thread> threads;
  for (const auto& job : jobs) {
    threads.emplace_back([&start, &job] {
      start.arrive_and_wait();
      for (int i = 0; i < rounds; ++i) job(i);
    });
  }
  for (auto& t : threads) t.join();
}

bool is_toggle_state(const json::Value& state) {
  return state.is_int() && state.as_int() >= 0 && state.as_int() <= 3;
}

TEST(ActionConcurrency, DialInvokeUnderKeyDialAndEditorTraffic) {
  auto action = std::make_shared<DialInvokeAction>(
      json::Value("d"), json::parse(R"({"value": "0", "steps": "1"})"), json::Value());
  std::atomic<int> bad_reads{0};
  run_together({
      [&](int) { action->on_key_down(json::Value(0)); },
      [&](int) { action->on_dial_rotate(json::Value(1)); },
      [&](int i) { action->set_state(json::Value(i % 2)); },
      [&](int i) { action->set_setting("title", json::Value("t" + std::to_string(i))); },
      [&](int) {
        // The steps of one turn may interleave with the other threads, but
        // every read sees whole values.
        const json::Value settings = action->settings();
        if (!settings.is_object() || !settings.find("steps") || !settings.find("value"))
          ++bad_reads;
        if (!is_toggle_state(action->state())) ++bad_reads;
        const std::string text =
            action->with_settings([](const json::Value& s) { return json::dump(s); });
        if (text.front() != '{' || text.back() != '}') ++bad_reads;
      },
  });
  EXPECT_EQ(bad_reads.load(), 0);
  EXPECT_TRUE(is_toggle_state(action->state()));
  // Every turn's write of "value" is whole: an integer count of steps.
  const json::Value value = *action->setting("value");
  ASSERT_TRUE(value.is_string());
  EXPECT_EQ(value.as_string().find_first_not_of("0123456789"), std::string::npos)
      << value.as_string();
  EXPECT_EQ(action->setting("title"), json::Value("t" + std::to_string(rounds - 1)));
}

TEST(ActionConcurrency, TypedStepAgainstSettingsReplacement) {
  auto action = std::make_shared<InvokeMethodAction>(
      json::Value("i"), json::parse(R"({"type": "int", "value": "0"})"), json::Value());
  std::atomic<int> bad_reads{0};
  run_together({
      [&](int) { action->on_dial_rotate(json::Value(1)); },
      [&](int i) {
        // The Stream Deck sends new settings; some of them cannot be stepped at all.
        action->set_settings(i % 3 == 0 ? json::parse("[]")
                                        : json::parse(R"({"type": "int", "value": "5"})"));
      },
      [&](int i) {
        try {
          action->set_setting("value", json::Value(std::to_string(i)));
        } catch (const json::TypeError&) {
          // The settings were an array just then; the editor's value has nowhere to go.
        }
      },
      [&](int) {
        const json::Value settings = action->settings();
        if (!settings.is_array() && !(settings.is_object() && settings.find("type"))) ++bad_reads;
      },
  });
  EXPECT_EQ(bad_reads.load(), 0);
}

TEST(ActionConcurrency, PlayModeFlagAgainstEditorStates) {
  auto action =
      std::make_shared<PlayModeAction>(json::Value("p"), json::parse("{}"), json::Value());
  run_together({
      [&](int i) { action->on_key_down(json::Value(i % 2)); },
      [&](int i) { action->set_state(json::Value(i % 2)); },
      [&](int i) { action->on_key_up(json::Value(i % 2)); },
      [&](int) {
        (void)action->state_changed();
        (void)action->state();
      },
  });
  action->set_state(json::Value(1));
  EXPECT_TRUE(action->state_changed());
}

}  // namespace
}  // namespace tessaline
