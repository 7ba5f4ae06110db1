/*
 * Turns one dial event into a new text for "value". The type picks the arithmetic: numbers go
 * through the decimal functions and then clamped, which the dial-invoke kind also calls, while
 * booleans go through str2bool. Only typed_step writes to the settings; clamped just reads them.
 */
#include "actions/typed_step.hpp"

#include "actions/str2bool.hpp"
#include "decimal/decimal.hpp"
#include "log/log.hpp"
#include "python/errors.hpp"

namespace tessaline {
namespace {

// A settings member the step cannot do without.
json::Value required_setting(const Action& action, std::string_view member) {
  std::optional<json::Value> value = action.setting(member);
  if (!value) python::throw_key_error(member);
  return std::move(*value);
}

bool is_text(const json::Value& v, std::string_view text) {
  return v.is_string() && v.as_string() == text;
}

}  // namespace

std::string clamped(const Action& action, std::string stepped) {
  const std::optional<json::Value> min = action.setting("min");
  const std::optional<json::Value> max = action.setting("max");
  // One bound alone has no effect: with only "max" at 10, a step to 12 stays 12.
  if (!min || !max) return stepped;
  return decimal::clamp_step(stepped, *min, *max);
}

namespace {}  // namespace

void typed_step(Action& action, const json::Value& ticks) {
  // The settings' "type" first, else the type the editor reported for the member.
  std::optional<json::Value> setting = action.setting("type");
  // An empty reported type counts as none, and the KeyError below follows.
  if (!setting && !action.reported_type().empty()) setting = json::Value(action.reported_type());
  if (!setting) python::throw_key_error("type");
  const json::Value type = std::move(*setting);
  const std::optional<json::Value> steps = action.setting("steps");
  std::string stepped;
  if (is_text(type, "int") || is_text(type, "float")) {
    const json::Value value = required_setting(action, "value");
    // Tested before the type, so "steps" can take an "int" off whole numbers: 3 turned 2 ticks by
    // "0.5" gives "4.0".
    if (steps)
      stepped = decimal::decimal_step(value, ticks, *steps);
    else if (is_text(type, "int"))
      stepped = decimal::int_step(value, ticks);
    else
      stepped = decimal::float_step(value, ticks);
    stepped = clamped(action, std::move(stepped));
  } else if (is_text(type, "bool")) {
    // One negation per rotation event, whatever the tick count.
    stepped = str2bool(required_setting(action, "value")) ? "False" : "True";
  } else {
    log::root().warning("Dials can only operate on numeric values");
    return;
  }
  // Stored as text even where "value" came as a number.
  action.set_setting("value", json::Value(std::move(stepped)));
}

}  // namespace tessaline
