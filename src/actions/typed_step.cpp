/*
 * Steps the "value" setting by the rule that "type" selects. The type is read first; each of the
 * three known types then reads "value" and builds the new text in a local, which the last line
 * stores.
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

// The type check comes first, so a "type" that is no string matches none of the names and ends in
// the warning.
bool is_text(const json::Value& v, std::string_view text) {
  return v.is_string() && v.as_string() == text;
}

}  // namespace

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
  // The result is stored as text even where "value" was a number: 3 turned by 1 tick under "int"
  // becomes "4".
  action.set_setting("value", json::Value(std::move(stepped)));
}

}  // namespace tessaline
