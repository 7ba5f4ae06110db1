#include "actions/dial_invoke.hpp"

#include <cstdint>

#include "actions/typed_step.hpp"
#include "decimal/decimal.hpp"
#include "python/errors.hpp"

namespace tessaline {
namespace {

[[noreturn]] void unorderable(std::string_view op, const json::Value& state) {
  throw json::TypeError("'" + std::string(op) + "' not supported between instances of '" +
                        json::python_type(state) + "' and 'int'");
}

// The press toggle: Python's `if state > 1: state -= 2` then `state = 1 if state == 0 else 0`.
// Only whether the intermediate equals 0 matters, so no arithmetic can overflow.
json::Value toggled(const json::Value& state) {
  bool zero = false;
  switch (state.type()) {
    case json::Type::boolean:
      zero = !state.as_bool();
      break;
    case json::Type::integer: {
      const std::int64_t s = state.as_int();
      zero = (s > 1 ? s - 2 : s) == 0;
      break;
    }
    case json::Type::floating: {
      const double s = state.as_double();
      zero = (s > 1 ? s - 2 : s) == 0;
      break;
    }
    case json::Type::big_integer:
      zero = false;
      break;  // beyond 64 bits, 2 away from 0 in any case
    default:
      unorderable(">", state);
  }
  return json::Value(zero ? 1 : 0);
}

// An integer below the 64-bit range plus 2, by decimal digits. The result may
// come back into range (Python's int has no such seam; json::Value does).
json::Value negative_big_plus_two(const std::string& digits) {
  std::string magnitude = digits.substr(1);
  int borrow = 2;
  for (auto it = magnitude.rbegin(); it != magnitude.rend() && borrow != 0; ++it) {
    int d = (*it - '0') - borrow;
    borrow = 0;
    if (d < 0) {
      d += 10;
      borrow = 1;
    }
    *it = static_cast<char>('0' + d);
  }
  const std::size_t first = magnitude.find_first_not_of('0');
  magnitude.erase(0, first == std::string::npos ? magnitude.size() - 1 : first);
  static const std::string int64_min_magnitude = "9223372036854775808";
  if (magnitude.size() < int64_min_magnitude.size() ||
      (magnitude.size() == int64_min_magnitude.size() && magnitude <= int64_min_magnitude)) {
    if (magnitude == int64_min_magnitude) return json::Value(INT64_MIN);
    return json::Value(-static_cast<std::int64_t>(std::stoll(magnitude)));
  }
  return json::Value(json::BigInt{"-" + magnitude});
}

// The turned mark: Python's `if state <= 1: state += 2`, a boolean counting as 0 or 1.
void mark_turned(json::Value& state) {
  switch (state.type()) {
    case json::Type::boolean:
      state = json::Value(state.as_bool() ? 3 : 2);
      break;
    case json::Type::integer:
      if (state.as_int() <= 1) state = json::Value(state.as_int() + 2);
      break;
    case json::Type::floating:
      if (state.as_double() <= 1) state = json::Value(state.as_double() + 2);
      break;
    case json::Type::big_integer:
      if (state.as_big_int().digits.front() == '-')
        state = negative_big_plus_two(state.as_big_int().digits);
      break;
    default:
      unorderable("<=", state);
  }
}

}  // namespace

void DialInvokeAction::on_key_down(const json::Value& /*state*/) {
  json::Value& state = state_field();
  state = toggled(state);
}

void DialInvokeAction::on_key_up(const json::Value& /*state*/) {
  // The release keeps the toggle that the press set.
}

void DialInvokeAction::on_dial_rotate(const json::Value& ticks) {
  mark_turned(state_field());
  // The mark stays even when the step below fails.
  std::optional<json::Value> value = setting("value");
  if (!value || !json::truthy(*value)) return;
  std::optional<json::Value> steps = setting("steps");
  // Without "steps", the step of the member's type as the editor reported it.
  if (!steps && reported_type() == "int") steps = json::Value("1");
  if (!steps && reported_type() == "float") steps = json::Value("0.1");
  if (!steps) python::throw_key_error("steps");
  set_setting("value", json::Value(clamped(*this, decimal::decimal_step(*value, ticks, *steps))));
}

}  // namespace tessaline
