/*
 * Does integer conversion and addition on a sign plus a string of decimal digits, so a value's
 * size is not bound by a machine type. to_int picks the conversion by JSON type and sends strings
 * through parse_int_text; add_ints combines two results, and int_to_string or int_to_double turns
 * one back into text or a double. Parsed text, truncated floats and cancelling sums give zero
 * without a minus sign. Failures are thrown with Python's exception names and wording.
 */
#include "decimal/python_int.hpp"

#include <cmath>
#include <cstdlib>
#include "decimal/context.hpp"
#include "decimal/magnitude.hpp"
#include "decimal/text.hpp"

#include <algorithm>
#include "decimal/number.hpp"

namespace tessaline::decimal::detail {

using json::python_type;

[[noreturn]] void invalid_int_literal(std::string_view original) {
  throw DecimalError("ValueError",
                     "invalid literal for int() with base 10: " + python_repr(original));
}

Int parse_int_text(std::string_view original) {
  // Non-ASCII white space and digits become their ASCII forms first; any
  // other non-ASCII character makes the literal invalid.
  std::string mapped;
  std::string_view s = original;
  if (std::any_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    mapped.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
      const char32_t c = next_code_point(s, i);
      if (c < 0x7F) {
        mapped += static_cast<char>(c);
      } else if (is_unicode_space(c)) {
        mapped += ' ';
      } else if (const int digit = unicode_decimal(c); digit >= 0) {
        mapped += static_cast<char>('0' + digit);
      } else {
        invalid_int_literal(original);
      }
    }
    // The view now points into mapped, which is declared outside this block so that it outlives
    // the scan below.
    s = mapped;
  }
  std::size_t i = 0;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  Int r;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.neg = s[i++] == '-';
  // A digit must follow the optional sign directly, so an empty text, "+ 5" and "_5" all end here.
  if (i == s.size() || !is_digit(s[i])) invalid_int_literal(original);
  std::string digits;
  std::size_t count = 0;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      // Leading zeros are not stored but still counted: "007" leaves "7" in digits with count 3,
      // so zeros use up the digit limit as well.
      if (!(digits.empty() && s[i] == '0')) digits += s[i];
      ++count;
    } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1])) {
      // one underscore between two digits
    } else {
      // "1__2" and "1_" stop at the first underscore that has no digit after it; the check for
      // leftover text then rejects them.
      break;
    }
  }
  // Tested before leftover text, so an overlong number with junk behind it reports the limit, not
  // an invalid literal.
  if (count > kIntMaxStrDigits)
    throw DecimalError("ValueError",
                       "Exceeds the limit (4300 digits) for integer string conversion: value has " +
                           std::to_string(count) +
                           " digits; use sys.set_int_max_str_digits() to increase the limit");
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  if (i != s.size()) invalid_int_literal(original);
  r.mag = digits.empty() ? "0" : std::move(digits);
  if (is_zero_mag(r.mag)) r.neg = false;
  return r;
}

Int int_from_int64(std::int64_t v) {
  const Dec d = from_int64(v);
  return Int{d.neg, d.coeff};
}

Int to_int(const json::Value& v) {
  switch (v.type()) {
    case json::Type::boolean:
      return Int{false, v.as_bool() ? "1" : "0"};
    case json::Type::integer:
      return int_from_int64(v.as_int());
    case json::Type::big_integer: {
      Int r;
      split_big_int(v.as_big_int(), r.neg, r.mag);
      return r;
    }
    case json::Type::floating: {
      const double d = v.as_double();
      if (std::isnan(d)) throw DecimalError("ValueError", "cannot convert float NaN to integer");
      if (std::isinf(d))
        throw DecimalError("OverflowError", "cannot convert float infinity to integer");
      const double whole = std::trunc(d);
      // Also catches -0.5 and -0.0, which truncate to negative zero; the default Int drops that
      // sign.
      if (whole == 0) return Int{};
      std::uint64_t mant = 0;
      int e2 = 0;
      split_double(whole, mant, e2);
      return Int{whole < 0, scaled_mantissa(mant, e2)};
    }
    case json::Type::string:
      return parse_int_text(v.as_string());
    case json::Type::null:
    case json::Type::array:
    case json::Type::object:
      break;
  }
  throw json::TypeError(
      std::string("int() argument must be a string, a bytes-like object or a real number, not '") +
      python_type(v) + "'");
}

Int add_ints(const Int& a, const Int& b) {
  Int r;
  if (a.neg == b.neg) {
    r.neg = a.neg;
    r.mag = add_mag(a.mag, b.mag);
  } else {
    // The larger magnitude gives the sign and is the first argument of sub_mag: 5 + -8 takes b's
    // sign and 8 - 5, giving -3.
    const int c = compare_mag(a.mag, b.mag);
    if (c == 0) return r;
    r.neg = c > 0 ? a.neg : b.neg;
    r.mag = c > 0 ? sub_mag(a.mag, b.mag) : sub_mag(b.mag, a.mag);
  }
  return r;
}

std::string int_to_string(const Int& v) {
  if (v.mag.size() > kIntMaxStrDigits)
    throw DecimalError("ValueError",
                       "Exceeds the limit (4300 digits) for integer string conversion; use "
                       "sys.set_int_max_str_digits() to increase the limit");
  return v.neg ? "-" + v.mag : v.mag;
}

double int_to_double(const Int& v) {
  const double d = std::strtod(v.mag.c_str(), nullptr);
  // Digits alone cannot spell an infinity, so one here means that the magnitude overflowed a
  // double.
  if (std::isinf(d)) throw DecimalError("OverflowError", "int too large to convert to float");
  return v.neg ? -d : d;
}

}  // namespace tessaline::decimal::detail
