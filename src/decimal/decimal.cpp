#include "decimal/decimal.hpp"

#include <cstdint>

#include "decimal/context.hpp"
#include "decimal/number.hpp"
#include "decimal/python_int.hpp"
#include "python/float_repr.hpp"

// Numbers are kept as decimal digit strings: the values a dial sees are short,
// so plain strings beat a limb representation on every path that matters, and
// the few long operands (texts with hundreds of digits, exact doubles) stay
// linear except in a product of two long factors.

namespace tessaline::decimal {

using namespace detail;

std::string float_step(const json::Value& value, const json::Value& ticks) {
  static const Dec kTenth{Dec::Kind::finite, false, "1", -1};
  const Dec v = to_decimal(value);
  return to_sci_string(add(v, multiply(ticks_factor(ticks), kTenth)));
}

std::string decimal_step(const json::Value& value, const json::Value& ticks,
                         const json::Value& steps) {
  const Dec v = to_decimal(value);
  const Dec s = to_decimal(steps);
  return to_sci_string(add(v, multiply(ticks_factor(ticks), s)));
}

namespace {

// -1, 0 or 1 as a is below, equal to or above b; neither is a NaN.
int compare(const Dec& a, const Dec& b) {
  auto rank = [](const Dec& d) { return d.is_inf() ? (d.neg ? -1 : 1) : 0; };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (a.is_inf()) return 0;
  Dec minus_b = b;
  minus_b.neg = !b.neg;
  // The rounded difference keeps the exact difference's sign and zeroness.
  const Dec difference = add(a, minus_b);
  if (difference.is_zero()) return 0;
  return difference.neg ? -1 : 1;
}

}  // namespace

std::string clamp_step(const std::string& stepped, const json::Value& min, const json::Value& max) {
  try {
    const Dec lo = to_decimal(min);
    const Dec hi = to_decimal(max);
    const Dec v = parse_text(stepped);
    if (lo.is_nan() || hi.is_nan() || v.is_nan() || compare(lo, hi) > 0) return stepped;
    if (compare(v, lo) < 0) return to_sci_string(lo);
    if (compare(v, hi) > 0) return to_sci_string(hi);
    return stepped;
  } catch (const std::exception&) {
    // Bounds that cannot be read are no bounds.
    return stepped;
  }
}

std::string int_step(const json::Value& value, const json::Value& ticks) {
  // The common case, both within 64 bits, needs no digit strings.
  if (value.is_int() && ticks.is_int()) {
    const std::int64_t a = value.as_int(), b = ticks.as_int();
    if ((b >= 0 && a <= INT64_MAX - b) || (b < 0 && a >= INT64_MIN - b))
      return std::to_string(a + b);
  }
  const Int v = to_int(value);
  switch (ticks.type()) {
    case json::Type::boolean:
    case json::Type::integer:
    case json::Type::big_integer:
      return int_to_string(add_ints(v, to_int(ticks)));
    case json::Type::floating:
      return python::float_repr(int_to_double(v) + ticks.as_double());
    case json::Type::null:
    case json::Type::string:
    case json::Type::array:
    case json::Type::object:
      break;
  }
  throw json::TypeError(std::string("unsupported operand type(s) for +: 'int' and '") +
                        python_type(ticks) + "'");
}

}  // namespace tessaline::decimal
