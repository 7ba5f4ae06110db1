// Dial steps with "steps", the type the editor reported and the "min"/"max"
// bounds, each case judged by Python's decimal module (tests/support/step_oracle.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/actions.hpp"
#include "python/errors.hpp"
#include "support/json_testing.hpp"
#include "support/python_oracle.hpp"

namespace tessaline {
namespace {

// Puts a table of dial turns through the C++ actions and through step_oracle.py, and expects the
// same text from both. turned() builds the action, turns the dial once and dumps the "value" that
// is left, while the test writes the same four fields as one JSON line for the script. The table
// holds inputs only, so a new case needs no expected result. Answers are matched to cases by
// position.
struct Case {
  const char* kind;
  const char* settings;
  int ticks;
  const char* reported = "";
};

// The result is JSON text, so a number 5 and a string "5" compare as different. Only "dial-invoke"
// picks DialInvokeAction; any other kind builds a SetFieldPropertyAction, so a third action needs
// its own branch.
std::string turned(const Case& c) {
  const json::Value settings = json::parse(c.settings);
  std::unique_ptr<Action> action;
  if (std::string(c.kind) == "dial-invoke")
    action = std::make_unique<DialInvokeAction>(json::Value("k"), settings, json::Value());
  else
    action = std::make_unique<SetFieldPropertyAction>(json::Value("k"), settings, json::Value());
  // Has to precede the turn: several cases share the settings {"value": "2"} and differ only in
  // this type.
  action->set_reported_type(c.reported);
  try {
    action->on_dial_rotate(json::Value(c.ticks));
  } catch (const python::KeyError&) {
    // The exception becomes an answer like any other, to be compared with the script's. Other
    // exceptions leave this function and fail the test.
    return "KeyError";
  }
  const auto value = action->setting("value");
  return value ? json::dump(*value) : "null";
}

TEST(DialSteps, StepsTypesAndBoundsAsPythonsDecimalComputesThem) {
  // Without bounds the result is value + ticks * steps: 7 with steps 5 and -2 ticks gives 7 - 10 =
  // -3. With them it is held to the range: 9 with steps 2 and 3 ticks reaches 15 and ends at the
  // max of 10.
  const std::vector<Case> cases = {
      // "steps" replaces the step of the type.
      {"set-field-property", R"({"type": "float", "value": "1.0", "steps": "0.25"})", 3},
      {"set-field-property", R"({"type": "int", "value": "7", "steps": 5})", -2},
      {"set-field-property", R"({"type": "float", "value": "0.1", "steps": 0.1})", 1},
      {"set-field-property", R"({"type": "float", "value": "1.0"})", 3},
      {"set-field-property", R"({"type": "int", "value": 7})", -9},
      // The reported type when the settings name none; the settings' own first.
      {"set-field-property", R"({"value": "2"})", 4, "int"},
      {"set-field-property", R"({"value": "2"})", 4, "float"},
      {"set-field-property", R"({"type": "int", "value": "2"})", 4, "float"},
      {"set-field-property", R"({"value": "2"})", 4},
      {"dial-invoke", R"({"value": "2"})", -1, "int"},
      {"dial-invoke", R"({"value": "2"})", -1, "float"},
      {"dial-invoke", R"({"value": "2"})", -1},
      {"dial-invoke", R"({"value": "2", "steps": "0.5"})", 3, "int"},
      // min and max, both there, bound the result; the bound's own text comes back.
      {"set-field-property", R"({"type": "float", "value": "0.05", "min": "0.00", "max": 1})", -1},
      {"set-field-property", R"({"type": "float", "value": "0.95", "min": 0, "max": "1.0"})", 2},
      {"set-field-property", R"({"type": "int", "value": "3", "min": 0, "max": 5})", 2},
      {"set-field-property", R"({"type": "int", "value": "3", "min": 0, "max": 5})", 3},
      {"set-field-property", R"({"type": "float", "value": "1.0", "min": "1", "max": 2})", 0},
      {"set-field-property", R"({"type": "float", "value": "0.5", "min": 0.1, "max": 0.3})", 1},
      {"set-field-property", R"({"type": "float", "value": "-5", "min": "-Infinity", "max": "0"})",
       -1},
      {"set-field-property", R"({"type": "float", "value": "5", "min": "-inf", "max": "0"})", 1},
      {"dial-invoke", R"({"value": "9", "steps": 2, "min": -10, "max": 10})", 3},
      {"dial-invoke", R"({"value": "-9", "steps": 2, "min": -10, "max": 10})", -3},
      // Only one bound, bounds the wrong way round or not numbers: no bounds.
      {"set-field-property", R"({"type": "int", "value": "3", "max": 4})", 5},
      {"set-field-property", R"({"type": "int", "value": "3", "min": 5, "max": 4})", 5},
      {"set-field-property", R"({"type": "int", "value": "3", "min": "low", "max": 4})", 5},
      {"set-field-property", R"({"type": "int", "value": "3", "min": null, "max": 4})", 5},
      {"set-field-property", R"({"type": "int", "value": "3", "min": "NaN", "max": 4})", 5},
      {"set-field-property", R"({"type": "float", "value": "NaN", "min": 0, "max": 4})", 5},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    // The settings travel as a nested object, not as quoted text.
    lines.push_back(json::dump(json::Value(json::Object{{"kind", json::Value(c.kind)},
                                                        {"settings", json::parse(c.settings)},
                                                        {"ticks", json::Value(c.ticks)},
                                                        {"reported", json::Value(c.reported)}})));
  }
  // One call answers the whole table. The loop below relies on one answer per line, in the order
  // sent, and prints the line when a case fails.
  const auto answers = test::ask_oracle("step_oracle.py", lines);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(turned(cases[i]), answers[i]) << lines[i];
}

}  // namespace
}  // namespace tessaline
