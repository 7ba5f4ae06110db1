// What each kind does beyond the base: the editor-state flag, the typed dial
// step with its two failure policies, and the dial-invoke toggle and step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "actions/actions.hpp"
#include "log/log.hpp"
#include "support/json_testing.hpp"

namespace tessaline {
namespace {

using test::j;

// One whole record in the form Python's logging gives by default: level, logger name, text and
// newline. Tests compare it exactly, so an extra record would show.
const std::string refusal = "WARNING:root:Dials can only operate on numeric values\n";

// Sends every record to a file of its own for the test, so that what a step
// logged (or that it logged nothing) can be read back.
class CapturedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock value and the test's name together keep the log files of different tests and runs
    // apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("tessaline_actions_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(stamp) + ".log");
    log::configure_debug_file(path_.string());
  }
  void TearDown() override {
    // Logging is pointed back at stderr before the file is removed, so later tests do not write to
    // this one's file.
    log::configure_stderr();
    // With an error_code the removal reports failure instead of throwing, so a leftover file
    // cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  // What was logged since the last call.
  std::string new_records() {
    // The file is read again from its start on each call, so a record has to have reached the file
    // by then to be counted.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    // Cuts off what earlier calls returned. One refusal is 54 bytes, so after a row with two of
    // them seen_ is 108, and a silent row that follows gives substr(108), which is empty. The min
    // keeps substr from throwing if the file is shorter than before.
    std::string fresh = text.substr(std::min(seen_, text.size()));
    seen_ = text.size();
    return fresh;
  }

 private:
  std::filesystem::path path_;
  std::size_t seen_ = 0;
};

TEST(EditorStateFlag, SetStateRaisesItAndKeyDownClearsIt) {
  PlayModeAction play(json::Value("p"), j("{}"), json::Value());
  PauseModeAction pause(json::Value("q"), j("{}"), json::Value());
  // Both kinds go through the same steps in one run, so the second half of the sequence relies on
  // the flag and state left by the first.
  for (Action* action : {static_cast<Action*>(&play), static_cast<Action*>(&pause)}) {
    SCOPED_TRACE(action->get_action_name());
    action->set_state(json::Value(1));
    EXPECT_TRUE(action->state_changed());
    EXPECT_EQ(action->state(), json::Value(1));
    action->on_key_down(json::Value(0));
    EXPECT_FALSE(action->state_changed());
    EXPECT_EQ(action->state(), json::Value(0));
    action->on_key_up(json::Value(1));
    EXPECT_EQ(action->state(), json::Value(1));
    // A release stores its state but does not touch the flag: it stays lowered here and stays
    // raised further down.
    EXPECT_FALSE(action->state_changed());
    // The dispatch's set-state after a release leaves the flag raised.
    action->set_state(json::Value(1));
    action->on_key_up(json::Value(0));
    EXPECT_TRUE(action->state_changed());
    action->set_state(json::Value(0));
    EXPECT_TRUE(action->state_changed());
    // A turn leaves the flag alone too, so among these calls only a press clears it.
    action->on_dial_rotate(json::Value(2));
    EXPECT_TRUE(action->state_changed());
  }
}

TEST(EditorStateFlag, OtherKindsNeverRaiseIt) {
  ExecuteMenuAction menu(json::Value("m"), j("{}"), json::Value());
  DialInvokeAction dial(json::Value("d"), j("{}"), json::Value());
  for (Action* action : {static_cast<Action*>(&menu), static_cast<Action*>(&dial)}) {
    action->set_state(json::Value(1));
    EXPECT_FALSE(action->state_changed());
  }
}

// How a typed turn can end. Stepped writes a new "value". Refused means the type is not one that
// can be stepped: a warning is logged and neither kind throws. Failed means a member is missing or
// unreadable: set-field-property throws and invoke-method drops the error. The last two leave the
// settings as they were.
enum class Outcome { stepped, refused, failed };

struct StepCase {
  const char* settings;
  // An int moves by 1 per tick and a float by 0.1, but a bool flips once whatever the count: "
  // true" reads as false, and two ticks give "True".
  int ticks;
  Outcome outcome;
  // Read only for stepped rows, so the others carry nullptr. The result is written as text even
  // when "value" was a number: 41 and one tick give "42".
  const char* value;  // the "value" written when stepped
};

// The number 2.9 is cut to 2 and steps to "3", while the text "3.0" is no integer and fails.
// Floats are stepped in decimal, so "1.50" becomes "1.60" with its places kept, and the 29-digit
// value is rounded to 28 significant digits. Type names match by exact case, so "Int" is refused;
// a type of null is refused as well, but a missing type fails.
const StepCase step_cases[] = {
    {R"({"type": "int", "value": "7"})", -2, Outcome::stepped, "5"},
    {R"({"type": "int", "value": " 7 "})", 1, Outcome::stepped, "8"},
    {R"({"type": "int", "value": "-3"})", 5, Outcome::stepped, "2"},
    {R"({"type": "int", "value": "+4"})", -10, Outcome::stepped, "-6"},
    {R"({"type": "int", "value": 41})", 1, Outcome::stepped, "42"},
    {R"({"type": "int", "value": 2.9})", 1, Outcome::stepped, "3"},
    {R"({"type": "int", "value": "3.0"})", 1, Outcome::failed, nullptr},
    {R"({"type": "int", "value": ""})", 1, Outcome::failed, nullptr},
    {R"({"type": "int"})", 1, Outcome::failed, nullptr},
    {R"({"type": "float", "value": "1e3"})", 1, Outcome::stepped, "1000.1"},
    {R"({"type": "float", "value": "12345678901234567890123456789"})", 1, Outcome::stepped,
     "1.234567890123456789012345679E+28"},
    {R"({"type": "float", "value": "1.50"})", 1, Outcome::stepped, "1.60"},
    {R"({"type": "float", "value": "2"})", 1, Outcome::stepped, "2.1"},
    {R"({"type": "float", "value": "0.3"})", -3, Outcome::stepped, "0.0"},
    {R"({"type": "float", "value": 0.5})", 2, Outcome::stepped, "0.7"},
    {R"({"type": "float", "value": "abc"})", 1, Outcome::failed, nullptr},
    {R"({"type": "float", "value": ""})", 1, Outcome::failed, nullptr},
    {R"({"type": "bool", "value": "yes"})", 1, Outcome::stepped, "False"},
    {R"({"type": "bool", "value": "False"})", 1, Outcome::stepped, "True"},
    {R"({"type": "bool", "value": "TRUE"})", -1, Outcome::stepped, "False"},
    {R"({"type": "bool", "value": " true"})", 2, Outcome::stepped, "True"},
    {R"({"type": "bool", "value": true})", 1, Outcome::failed, nullptr},
    {R"({"type": "bool"})", 1, Outcome::failed, nullptr},
    {R"({"type": "string", "value": "1"})", 1, Outcome::refused, nullptr},
    {R"({"type": "Int", "value": "1"})", 1, Outcome::refused, nullptr},
    {R"({"type": 1, "value": "1"})", 1, Outcome::refused, nullptr},
    {R"({"type": null})", 1, Outcome::refused, nullptr},
    {R"({"value": "1"})", 1, Outcome::failed, nullptr},
    {"[]", 1, Outcome::failed, nullptr},
    {"null", 1, Outcome::failed, nullptr},
};

using TypedStep = CapturedLog;

TEST_F(TypedStep, BothKindsStepAlikeButFailDifferently) {
  for (const StepCase& c : step_cases) {
    SCOPED_TRACE(std::string(c.settings) + " ticks " + std::to_string(c.ticks));
    const json::Value before = j(c.settings);
    json::Value after = before;
    // Only a stepped row changes the expectation; for the other outcomes the settings must come
    // out equal to what went in.
    if (c.outcome == Outcome::stepped) after.as_object().set("value", json::Value(c.value));

    // The state starts at 1 instead of the default 0, so the check below shows that a typed turn
    // neither stores the ticks nor resets the state.
    InvokeMethodAction invoke(json::Value("i"), before, json::Value(), json::Value(1));
    EXPECT_NO_THROW(invoke.on_dial_rotate(json::Value(c.ticks)));
    EXPECT_EQ(invoke.settings(), after);
    EXPECT_EQ(invoke.state(), json::Value(1));

    SetFieldPropertyAction set_field(json::Value("s"), before, json::Value(), json::Value(1));
    // The same failure that invoke-method swallowed above has to reach the caller here.
    if (c.outcome == Outcome::failed) {
      EXPECT_ANY_THROW(set_field.on_dial_rotate(json::Value(c.ticks)));
    } else {
      EXPECT_NO_THROW(set_field.on_dial_rotate(json::Value(c.ticks)));
    }
    EXPECT_EQ(set_field.settings(), after);
    EXPECT_EQ(set_field.state(), json::Value(1));

    // Only the refusal logs anything; a dropped failure leaves no trace.
    EXPECT_EQ(new_records(), c.outcome == Outcome::refused ? refusal + refusal : "");
  }
}

TEST_F(TypedStep, ValueMayBeAddedByTheEditorBetweenTurns) {
  InvokeMethodAction action(json::Value("i"), j(R"({"type": "int", "other": []})"), json::Value());
  // With no "value" to read, this turn fails and the error is dropped. The action stays usable,
  // and the turns after the editor's write go 10, 9, 8.
  action.on_dial_rotate(json::Value(1));
  EXPECT_EQ(action.settings(), j(R"({"type": "int", "other": []})"));
  action.set_setting("value", json::Value("10"));
  action.on_dial_rotate(json::Value(-1));
  // This turn starts from the text "9" that the turn before wrote, so a written value must be
  // readable as the next input.
  action.on_dial_rotate(json::Value(-1));
  EXPECT_EQ(json::dump(action.settings()), R"({"type": "int", "other": [], "value": "8"})");
  EXPECT_EQ(new_records(), "");
}

TEST(DialInvoke, PressToggleAndTurnedMarkCycle) {
  DialInvokeAction action(json::Value("d"), j("{}"), json::Value());
  EXPECT_EQ(action.state(), json::Value(0));
  struct Step {
    const char* what;
    int expected;
  };
  // The states are a toggle of 0 or 1, plus 2 once the dial was turned. A turn adds 2 only while
  // the state is at most 1, so a second turn changes nothing. A press drops the mark and flips the
  // toggle: 2 becomes 1, and 3 becomes 0.
  const Step steps[] = {{"turn", 2}, {"turn", 2},  {"press", 1},   {"release", 1}, {"turn", 3},
                        {"turn", 3}, {"press", 0}, {"release", 0}, {"press", 1},   {"press", 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string what = s.what;
    if (what == "turn") action.on_dial_rotate(json::Value(1));
    // The 7 never shows up as a state: dial-invoke ignores the state sent with a press or a
    // release.
    if (what == "press") action.on_key_down(json::Value(7));
    if (what == "release") action.on_key_up(json::Value(7));
    EXPECT_EQ(action.state(), json::Value(s.expected));
  }
  EXPECT_EQ(action.settings(), j("{}"));
  EXPECT_FALSE(action.state_changed());
}

TEST(DialInvoke, StatesFollowPythonNumbers) {
  struct Case {
    const char* state;
    const char* after_press;
    const char* after_turn;
  };
  // A press takes 2 off a state above 1, then gives 1 if the rest is 0 and otherwise 0: 4 leaves
  // 2, so the result is 0. Booleans count as 0 and 1, and floats stay floats on a turn, so 0.0
  // becomes 2.0. Integers have no 64-bit limit: -9223372036854775810 plus 2 comes back into range
  // as -9223372036854775808.
  const Case cases[] = {
      {"0", "1", "2"},
      {"1", "0", "3"},
      {"2", "1", "2"},
      {"3", "0", "3"},
      {"4", "0", "4"},
      {"-1", "0", "1"},
      {"-5", "0", "-3"},
      {"false", "1", "2"},
      {"true", "0", "3"},
      {"0.0", "1", "2.0"},
      {"2.0", "1", "2.0"},
      {"0.5", "0", "2.5"},
      {"1.0", "0", "3.0"},
      {"2.5", "0", "2.5"},
      {"-Infinity", "0", "-Infinity"},
      {"9223372036854775807", "0", "9223372036854775807"},
      {"-9223372036854775808", "0", "-9223372036854775806"},
      {"123456789012345678901234567890", "0", "123456789012345678901234567890"},
      {"-9223372036854775809", "0", "-9223372036854775807"},
      {"-9223372036854775810", "0", "-9223372036854775808"},
      {"-100000000000000000000", "0", "-99999999999999999998"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    DialInvokeAction pressed(json::Value("d"), j("{}"), json::Value(), j(c.state));
    pressed.on_key_down(json::Value(0));
    EXPECT_EQ(pressed.state(), j(c.after_press));
    // A second action is built so that the turn starts from the listed state and not from the
    // result of the press.
    DialInvokeAction turned(json::Value("d"), j("{}"), json::Value(), j(c.state));
    turned.on_dial_rotate(json::Value(1));
    EXPECT_EQ(turned.state(), j(c.after_turn));
  }
  // NaN stands apart because it is not equal to itself and cannot be compared with EXPECT_EQ. It
  // is not at most 1, so a turn leaves it; it is not 0 either, so a press gives 0.
  DialInvokeAction nan(json::Value("d"), j("{}"), json::Value(), j("NaN"));
  nan.on_dial_rotate(json::Value(1));
  EXPECT_TRUE(std::isnan(nan.state().as_double()));
  nan.on_key_down(json::Value(0));
  EXPECT_EQ(nan.state(), json::Value(0));
}

TEST(DialInvoke, NonNumericStateFailsAndStaysAsItWas) {
  struct Case {
    const char* state;
    const char* type;
  };
  const Case cases[] = {
      {R"("1")", "str"}, {"null", "NoneType"}, {"[0]", "list"}, {R"({"s": 0})", "dict"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // These settings could be stepped, so the state alone causes the failure, and unchanged
    // settings show that the turn stopped before reaching "value".
    DialInvokeAction action(json::Value("d"), j(R"({"value": "1", "steps": "1"})"), json::Value(),
                            j(c.state));
    try {
      action.on_key_down(json::Value(0));
      ADD_FAILURE() << "press did not fail";
    } catch (const json::TypeError& e) {
      // A press compares with '>' first and a turn with '<=', so the operator in the text shows
      // which check failed.
      EXPECT_EQ(std::string(e.what()),
                std::string("'>' not supported between instances of '") + c.type + "' and 'int'");
    }
    try {
      action.on_dial_rotate(json::Value(1));
      ADD_FAILURE() << "turn did not fail";
    } catch (const json::TypeError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'<=' not supported between instances of '") + c.type + "' and 'int'");
    }
    EXPECT_EQ(action.state(), j(c.state));
    EXPECT_EQ(action.settings(), j(R"({"value": "1", "steps": "1"})"));
  }
}

TEST(DialInvoke, TurnStepsValueByStepsPerTick) {
  struct Case {
    const char* settings;
    int ticks;
    bool fails;
    const char* settings_after;
  };
  // The new value is value + ticks * steps in decimal: 10 + 2 * 0.25 gives "10.50", and 10 - 4 *
  // 0.25 gives "9.00", with the places of the product kept. "steps" is read only when "value"
  // counts as true, so an unreadable "x" beside null does no harm, while "1" without "steps"
  // fails.
  const Case cases[] = {
      {R"({"value": "10", "steps": "0.25"})", 2, false, R"({"value": "10.50", "steps": "0.25"})"},
      {R"({"value": "10", "steps": "5"})", -1, false, R"({"value": "5", "steps": "5"})"},
      {R"({"steps": 0.25, "value": 10})", -4, false, R"({"steps": 0.25, "value": "9.00"})"},
      {R"({"value": "1.5", "steps": "0.1"})", 0, false, R"({"value": "1.5", "steps": "0.1"})"},
      // No value, or one that counts as false: only the state changes.
      {"{}", 1, false, "{}"},
      {R"({"value": ""})", 1, false, R"({"value": ""})"},
      {R"({"value": null, "steps": "x"})", 1, false, R"({"value": null, "steps": "x"})"},
      {R"({"value": 0})", 1, false, R"({"value": 0})"},
      {R"({"value": "0"})", 1, true, R"({"value": "0"})"},  // "0" is a text, so it counts as true
      {R"({"value": "1"})", 1, true, R"({"value": "1"})"},
      {R"({"value": "abc", "steps": "1"})", 1, true, R"({"value": "abc", "steps": "1"})"},
      {R"({"value": "1", "steps": "x"})", 1, true, R"({"value": "1", "steps": "x"})"},
      {"[1]", 1, true, "[1]"},
      {"null", 1, true, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings) + " ticks " + std::to_string(c.ticks));
    DialInvokeAction action(json::Value("d"), j(c.settings), json::Value());
    if (c.fails) {
      // Unlike invoke-method, dial-invoke passes a failed step on to the caller. The exception
      // type is left open, since the rows fail for different reasons.
      EXPECT_ANY_THROW(action.on_dial_rotate(json::Value(c.ticks)));
    } else {
      EXPECT_NO_THROW(action.on_dial_rotate(json::Value(c.ticks)));
    }
    // The turned mark is set before anything can fail, and it stays.
    EXPECT_EQ(action.state(), json::Value(2));
    EXPECT_EQ(action.settings(), j(c.settings_after));
  }
}

}  // namespace
}  // namespace tessaline
