#include "actions.hpp"

#include <cstdint>
#include <exception>

#include "decimal.hpp"
#include "log.hpp"

namespace tessaline {
namespace {

using json::python_type;

// What Python says when settings[member] meets settings that are no dict.
std::string subscript_error(const json::Value& settings) {
  if (settings.is_string()) return "string indices must be integers, not 'str'";
  if (settings.is_array()) return "list indices must be integers or slices, not str";
  return std::string("'") + python_type(settings) + "' object is not subscriptable";
}

std::string item_assignment_error(const json::Value& settings) {
  if (settings.is_array()) return "list indices must be integers or slices, not str";
  return std::string("'") + python_type(settings) + "' object does not support item assignment";
}

// A settings member the step cannot do without; the text is that of Python's KeyError.
json::Value required_setting(const Action& action, std::string_view member) {
  std::optional<json::Value> value = action.setting(member);
  if (!value) throw json::TypeError("'" + std::string(member) + "'");
  return std::move(*value);
}

bool is_text(const json::Value& v, std::string_view text) { return v.is_string() && v.as_string() == text; }

// The dial step shared by the invoke-method and set-field-property kinds.
// "value" is written once, last, so a failure on the way leaves the settings as they were.
void typed_step(Action& action, const json::Value& ticks) {
  const json::Value type = required_setting(action, "type");
  std::string stepped;
  if (is_text(type, "int")) {
    stepped = decimal::int_step(required_setting(action, "value"), ticks);
  } else if (is_text(type, "float")) {
    stepped = decimal::float_step(required_setting(action, "value"), ticks);
  } else if (is_text(type, "bool")) {
    // One negation per rotation event, whatever the tick count.
    stepped = str2bool(required_setting(action, "value")) ? "False" : "True";
  } else {
    log::root().warning("Dials can only operate on numeric values");
    return;
  }
  action.set_setting("value", json::Value(std::move(stepped)));
}

[[noreturn]] void unorderable(std::string_view op, const json::Value& state) {
  throw json::TypeError("'" + std::string(op) + "' not supported between instances of '" + python_type(state) +
                        "' and 'int'");
}

// The press toggle: Python's `if state > 1: state -= 2` then `state = 1 if state == 0 else 0`.
// Only whether the intermediate equals 0 matters, so no arithmetic can overflow.
json::Value toggled(const json::Value& state) {
  bool zero = false;
  switch (state.type()) {
    case json::Type::boolean: zero = !state.as_bool(); break;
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
    case json::Type::big_integer: zero = false; break;  // beyond 64 bits, 2 away from 0 in any case
    default: unorderable(">", state);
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
    case json::Type::boolean: state = json::Value(state.as_bool() ? 3 : 2); break;
    case json::Type::integer:
      if (state.as_int() <= 1) state = json::Value(state.as_int() + 2);
      break;
    case json::Type::floating:
      if (state.as_double() <= 1) state = json::Value(state.as_double() + 2);
      break;
    case json::Type::big_integer:
      if (state.as_big_int().digits.front() == '-') state = negative_big_plus_two(state.as_big_int().digits);
      break;
    default: unorderable("<=", state);
  }
}

}  // namespace

Action::Action(json::Value context, json::Value settings, json::Value coordinates, json::Value state)
    : Action("action", std::move(context), std::move(settings), std::move(coordinates), std::move(state)) {}

Action::Action(std::string_view action_name, json::Value context, json::Value settings, json::Value coordinates,
               json::Value state)
    : action_name_(action_name),
      context_(std::move(context)),
      coordinates_(std::move(coordinates)),
      state_(std::move(state)),
      settings_(std::move(settings)) {}

Action::~Action() = default;

std::string Action::get_action_name() const { return "action"; }

void Action::set_settings(json::Value settings) {
  {
    std::lock_guard lock(mutex_);
    std::swap(settings_, settings);
  }
  // The old settings are freed here, outside the lock.
}

void Action::set_state(json::Value state) { set_state_field(std::move(state)); }

void Action::on_key_down(const json::Value& state) { set_state_field(state); }

void Action::on_key_up(const json::Value& state) { set_state_field(state); }

void Action::on_dial_rotate(const json::Value& ticks) { set_state_field(ticks); }

json::Value Action::coordinates() const {
  std::lock_guard lock(mutex_);
  return coordinates_;
}

json::Value Action::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Action::state_changed() const {
  std::lock_guard lock(mutex_);
  return state_changed_;
}

json::Value Action::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

std::optional<json::Value> Action::setting(std::string_view member) const {
  std::lock_guard lock(mutex_);
  if (!settings_.is_object()) throw json::TypeError(subscript_error(settings_));
  const json::Value* value = settings_.as_object().find(member);
  if (!value) return std::nullopt;
  return *value;
}

void Action::set_setting(std::string member, json::Value value) {
  std::lock_guard lock(mutex_);
  if (!settings_.is_object()) throw json::TypeError(item_assignment_error(settings_));
  settings_.as_object().set(std::move(member), std::move(value));
}

void Action::set_state_field(json::Value state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void Action::store_state(json::Value state, bool changed) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  state_changed_ = changed;
}

void InvokeMethodAction::on_dial_rotate(const json::Value& ticks) {
  try {
    typed_step(*this, ticks);
  } catch (const std::exception&) {
    // A value this kind cannot step leaves the settings as they were; the turn
    // still goes on to the Stream Deck and the editor.
    return;
  }
}

void SetFieldPropertyAction::on_dial_rotate(const json::Value& ticks) { typed_step(*this, ticks); }

void DialInvokeAction::on_key_down(const json::Value& /*state*/) {
  update_state([](json::Value& state) { state = toggled(state); });
}

void DialInvokeAction::on_key_up(const json::Value& /*state*/) {
  // The release keeps the toggle that the press set.
}

void DialInvokeAction::on_dial_rotate(const json::Value& ticks) {
  update_state(mark_turned);
  // The mark stays even when the step below fails.
  std::optional<json::Value> value = setting("value");
  if (!value || !json::truthy(*value)) return;
  const json::Value steps = required_setting(*this, "steps");
  set_setting("value", json::Value(decimal::decimal_step(*value, ticks, steps)));
}

bool str2bool(const json::Value& v) {
  if (!v.is_string()) throw json::TypeError(std::string("'") + python_type(v) + "' object has no attribute 'lower'");
  // Python lower-cases all of Unicode, but only U+0130 and U+212A lower-case
  // to anything ASCII ("i\u0307" and "k"), and neither can complete one of the
  // four words: lower-casing ASCII alone gives the same answers.
  std::string lowered = v.as_string();
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "yes" || lowered == "true" || lowered == "t" || lowered == "1";
}

}  // namespace tessaline
