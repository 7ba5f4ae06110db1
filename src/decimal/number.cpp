#include "decimal/number.hpp"

#include <algorithm>
#include <cmath>
#include "decimal/context.hpp"
#include "decimal/magnitude.hpp"
#include "decimal/text.hpp"

#include <vector>

namespace tessaline::decimal::detail {

using json::python_type;

// Keeps the last 28 digits of a NaN payload, then drops the zeros that the cut may have brought to
// the front; nothing but zeros leaves an empty payload.
void fix_nan(Dec& d) {
  if (static_cast<std::int64_t>(d.coeff.size()) > kPrec) {
    d.coeff.erase(0, d.coeff.size() - kPrec);
    const std::size_t nz = d.coeff.find_first_not_of('0');
    d.coeff.erase(0, nz == std::string::npos ? d.coeff.size() : nz);
  }
}

// Drops the last shift digits, rounding half to even, and raises the exponent to match; shift must
// be at least 1. With shift 1, 12345 keeps 1234, because the dropped digit is a lone 5 and 4 is
// even, while 12355 goes up to 1236.
void round_off(Dec& d, std::int64_t shift) {
  std::string& c = d.coeff;
  const auto n = static_cast<std::int64_t>(c.size());
  int rdigit = 0;
  bool sticky = false;
  std::string kept = "0";
  // When shift exceeds n, the value is below a tenth of the new last place, so the presets stand
  // and it rounds to 0.
  if (shift <= n) {
    const auto cut = static_cast<std::size_t>(n - shift);
    rdigit = c[cut] - '0';
    sticky = c.find_first_not_of('0', cut + 1) != std::string::npos;
    if (cut > 0) kept.assign(c, 0, cut);
  }
  d.exp += shift;
  const bool odd = (kept.back() - '0') % 2 == 1;
  if (rdigit > 5 || (rdigit == 5 && (sticky || odd))) {
    // Trailing nines turn to zeros and the digit before them goes up: 1299 becomes 1300. If all
    // are nines, k reaches 0 and a 1 goes in front.
    std::size_t k = kept.size();
    while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
    if (k == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[k - 1];
    }
    if (static_cast<std::int64_t>(kept.size()) > kPrec) {
      // All nines carried into a new digit: 10^prec becomes 10^(prec-1) one place up.
      kept.pop_back();
      d.exp += 1;
      c = std::move(kept);
      // Only a carry into a new digit raises the adjusted exponent, so the check in finalize
      // covers the other roundings.
      if (d.adjexp() > kEmax) overflow();
      return;
    }
  }
  c = std::move(kept);
}

// Fits an exact result into the context: first the upper limit, then the range below Emin, and
// last the 28 digits.
void finalize(Dec& d) {
  if (d.is_nan()) {
    fix_nan(d);
    return;
  }
  if (d.is_inf()) return;
  const std::int64_t adj = d.adjexp();
  if (adj > kEmax) {
    // A zero has no size to overflow, so just its exponent is cut: 0E+2000000 becomes 0E+999999.
    if (!d.is_zero()) overflow();
    d.exp = kEmax;  // Clamped
    return;
  }
  if (adj < kEmin) {
    // Subnormal: the quantum cannot go below Etiny; Underflow is not trapped.
    if (d.exp < kEtiny) {
      if (d.is_zero()) {
        d.exp = kEtiny;
      } else {
        // Digits below Etiny, -1000026, are rounded away: 15E-1000027 becomes 2E-1000026.
        round_off(d, kEtiny - d.exp);
      }
    }
    // Below Emin and with an exponent of at least Etiny, at most 27 digits remain, so the
    // precision needs no check.
    return;
  }
  const auto n = static_cast<std::int64_t>(d.coeff.size());
  if (n > kPrec) round_off(d, n - kPrec);
}

// Returns true with the result in out if an operand is a NaN. A signalling one on either side
// fails first; of two quiet ones, a gives the sign and the payload.
bool nan_operand(const Dec& a, const Dec& b, Dec& out) {
  if (!a.is_nan() && !b.is_nan()) return false;
  if (a.kind == Dec::Kind::snan || b.kind == Dec::Kind::snan) invalid_operation();
  out = a.is_nan() ? a : b;
  out.kind = Dec::Kind::qnan;
  fix_nan(out);
  return true;
}

Dec multiply(const Dec& a, const Dec& b) {
  Dec r;
  if (nan_operand(a, b, r)) return r;
  // The sign is set before the special cases, so infinities and zeros carry it too: -1 * 0 is -0.
  r.neg = a.neg != b.neg;
  if (a.is_inf() || b.is_inf()) {
    if (a.is_zero() || b.is_zero()) invalid_operation();
    r.kind = Dec::Kind::infinity;
    return r;
  }
  r.coeff = mul_mag(a.coeff, b.coeff);
  // Parsed exponents lie between about -2 * 10^18 and 10^18, so this sum cannot leave 64 bits.
  r.exp = a.exp + b.exp;
  finalize(r);
  return r;
}

// Brings both operands to the smaller exponent and adds or subtracts their digits: 1.5 + 0.25 is
// 15E-1 + 25E-2, aligned to 150 and 25, which gives 175E-2. Taking the smaller exponent also
// preserves trailing zeros, so 1.50 + 0.5 is 2.00.
Dec add(const Dec& a, const Dec& b) {
  Dec r;
  if (nan_operand(a, b, r)) return r;
  if (a.is_inf()) {
    if (b.is_inf() && a.neg != b.neg) invalid_operation();
    return a;
  }
  if (b.is_inf()) return b;

  const Dec* big = &a;  // the operand with the larger exponent
  const Dec* small = &b;
  if (small->exp > big->exp) std::swap(big, small);
  Dec tiny;
  std::string aligned = big->coeff;
  if (big->exp != small->exp && !big->is_zero()) {
    // An operand far below the rounding position of the other only matters as
    // a sticky digit; replacing it by 0 or 1 just below that position gives the
    // same rounded sum without building a number as long as the exponent gap
    // (libmpdec does the same).
    const auto bd = static_cast<std::int64_t>(big->coeff.size());
    // For 1 + 1E-40, bd is 1 and limit is -29, so 1E-29 stands in for the small operand; the
    // 30-digit sum then rounds to 28 digits as the full one would.
    const std::int64_t limit = big->exp - 1 + (bd > kPrec ? 0 : bd - kPrec - 1);
    if (small->adjexp() < limit) {
      tiny.neg = small->neg;
      tiny.coeff = small->is_zero() ? "0" : "1";
      tiny.exp = limit;
      small = &tiny;
    }
    // After the replacement above, the zeros appended are at most 28 more than small has digits,
    // however far apart the exponents were.
    aligned.append(static_cast<std::size_t>(big->exp - small->exp), '0');
  } else if (big->is_zero()) {
    // A zero is not padded, because "000" would break the rule against leading zeros that
    // compare_mag relies on.
    aligned = "0";
  }
  r.exp = small->exp;
  if (big->neg == small->neg) {
    r.neg = big->neg;
    r.coeff = add_mag(aligned, small->coeff);
  } else {
    const int c = compare_mag(aligned, small->coeff);
    if (c == 0) {
      r.neg = false;  // x + -x is +0 under every rounding but ROUND_FLOOR
      r.coeff = "0";
    } else if (c > 0) {
      r.neg = big->neg;
      r.coeff = sub_mag(aligned, small->coeff);
    } else {
      r.neg = small->neg;
      r.coeff = sub_mag(small->coeff, aligned);
    }
  }
  finalize(r);
  return r;
}

std::string to_sci_string(const Dec& d) {
  std::string out;
  if (d.neg) out += '-';
  switch (d.kind) {
    case Dec::Kind::infinity:
      return out + "Infinity";
    case Dec::Kind::qnan:
      return out + "NaN" + d.coeff;
    case Dec::Kind::snan:
      return out + "sNaN" + d.coeff;
    case Dec::Kind::finite:
      break;
  }
  const std::string& c = d.coeff;
  const auto n = static_cast<std::int64_t>(c.size());
  const std::int64_t adj = d.adjexp();
  // Plain notation needs an exponent of at most 0 and no more than five zeros straight after the
  // point. 175E-2 has point 1 and gives 1.75; 5E-3 has point -2 and gives 0.005. 12E-8 has adj -7
  // and becomes 1.2E-7, and 1E+3 stays 1E+3.
  if (d.exp <= 0 && adj >= -6) {
    if (d.exp == 0) {
      out += c;
    } else if (const std::int64_t point = n + d.exp; point > 0) {
      out.append(c, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(c, static_cast<std::size_t>(point));
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += c;
    }
    return out;
  }
  out += c[0];
  if (n > 1) {
    out += '.';
    out.append(c, 1);
  }
  out += 'E';
  if (adj >= 0) out += '+';
  out += std::to_string(adj);
  return out;
}

// Folds ASCII capitals in s alone, so lower must already be in lower case.
bool iequals(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Reads a sign, then a NaN with an optional payload, an infinity or a number, and must use up the
// whole text; anything left over is a syntax failure.
Dec parse_exact(std::string_view t) {
  Dec d;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.neg = t[i++] == '-';
  const std::string_view rest = t.substr(i);
  auto payload = [&](std::string_view digits, Dec::Kind kind) {
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) conversion_syntax();
    const std::size_t nz = digits.find_first_not_of('0');
    d.kind = kind;
    d.coeff = nz == std::string_view::npos ? std::string() : std::string(digits.substr(nz));
    return d;
  };
  if (rest.size() >= 3 && iequals(rest.substr(0, 3), "nan"))
    return payload(rest.substr(3), Dec::Kind::qnan);
  if (rest.size() >= 4 && iequals(rest.substr(0, 4), "snan"))
    return payload(rest.substr(4), Dec::Kind::snan);
  if (iequals(rest, "inf") || iequals(rest, "infinity")) {
    d.kind = Dec::Kind::infinity;
    return d;
  }

  std::string coeff;
  coeff.reserve(rest.size());
  std::int64_t frac = 0;
  bool point = false;
  std::size_t j = 0;
  for (; j < rest.size(); ++j) {
    const char c = rest[j];
    if (is_digit(c)) {
      // Leading zeros are dropped from the coefficient but still count as decimal places: "0.050"
      // gives 50 with frac 3, thus 50E-3.
      if (!(coeff.empty() && c == '0')) coeff += c;
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Counts the dropped zeros as well, so "0" is a number while "." and an empty text fail.
  const std::size_t ndigits = j - (point ? 1 : 0);
  if (ndigits == 0) conversion_syntax();
  std::int64_t e = 0;
  if (j < rest.size()) {
    if (rest[j] != 'e' && rest[j] != 'E') conversion_syntax();
    ++j;
    bool eneg = false;
    if (j < rest.size() && (rest[j] == '+' || rest[j] == '-')) eneg = rest[j++] == '-';
    if (j == rest.size()) conversion_syntax();
    for (; j < rest.size(); ++j) {
      if (!is_digit(rest[j])) conversion_syntax();
      // Below 4 * 10^17 one more digit still fits; from there on a further digit would reach the
      // saturation value anyway.
      if (e < kExponentSaturation / 10) {
        e = e * 10 + (rest[j] - '0');
      } else {
        e = kExponentSaturation;
      }
    }
    if (eneg) e = -e;
  }
  if (coeff.empty()) coeff = "0";
  d.coeff = std::move(coeff);
  d.exp = e - frac;
  if (d.adjexp() > kExactEmax || d.exp < kExactEtiny) invalid_operation();  // not exact
  return d;
}

// Strips white space at the ends, drops underscores and maps Unicode decimal digits to ASCII, so "
// 1_000 " is read as 1000. White space inside becomes a plain space, which parse_exact then
// refuses.
Dec parse_text(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  // Strip by code point from both ends.
  while (begin < end) {
    std::size_t i = begin;
    if (!is_unicode_space(next_code_point(s, i))) break;
    begin = i;
  }
  while (end > begin) {
    // Walks back over UTF-8 continuation bytes to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    const char32_t c = next_code_point(s, i);
    // If decoding from start does not stop exactly at end, the tail is no single code point and
    // stripping ends.
    if (i != end || !is_unicode_space(c)) break;
    end = start;
  }
  std::string ascii;
  ascii.reserve(end - begin);
  for (std::size_t i = begin; i < end;) {
    const char32_t c = next_code_point(s, i);
    if (c == '_') continue;
    if (c > 0 && c < 0x80) {
      ascii += static_cast<char>(c);
    } else if (is_unicode_space(c)) {
      ascii += ' ';
    } else if (const int digit = unicode_decimal(c); digit >= 0) {
      ascii += static_cast<char>('0' + digit);
    } else {
      conversion_syntax();
    }
  }
  return parse_exact(ascii);
}

Dec from_int64(std::int64_t v) {
  Dec d;
  d.neg = v < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude 9223372036854775808 has no
  // signed 64-bit form.
  d.coeff = std::to_string(v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v)
                                 : static_cast<std::uint64_t>(v));
  return d;
}

void split_big_int(const json::BigInt& b, bool& neg, std::string& mag) {
  std::string_view s = b.digits;
  neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit))
    throw DecimalError("ValueError", "malformed integer: " + b.digits);
  mag.assign(s);
  strip_leading_zeros(mag);
  // An integer has no negative zero, so "-0" loses its sign; a double keeps it.
  if (is_zero_mag(mag)) neg = false;
}

Dec from_big_int(const json::BigInt& b) {
  Dec d;
  split_big_int(b, d.neg, d.coeff);
  return d;
}

// Takes the exact binary value, not the shortest text: 0.5 is 5E-1, but 0.1 becomes a coefficient
// of 55 digits. The sign of a NaN is dropped.
Dec from_double(double v) {
  Dec d;
  if (std::isnan(v)) {
    d.kind = Dec::Kind::qnan;
    d.coeff.clear();
    return d;
  }
  d.neg = std::signbit(v);
  if (std::isinf(v)) {
    d.kind = Dec::Kind::infinity;
    return d;
  }
  // The sign is already set, so -0.0 stays negative; split_double cannot take a zero.
  if (v == 0) return d;
  std::uint64_t mant = 0;
  int e2 = 0;
  split_double(v, mant, e2);
  d.coeff = scaled_mantissa(mant, e2);
  d.exp = e2 < 0 ? e2 : 0;
  return d;
}

// Callers have checked for a boolean or an integer, so what reaches the throw is an integer beyond
// 64 bits.
std::int64_t tuple_int(const json::Value& v, const char* c_type) {
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  if (v.is_int()) return v.as_int();
  throw DecimalError("OverflowError",
                     std::string("Python int too large to convert to C ") + c_type);
}

// Checks sign, digits and exponent, then spells them as text for parse_exact: [1, [1, 2], -1]
// becomes "-12E-1", which is -1.2.
Dec from_tuple(const json::Array& t) {
  if (t.size() != 3) throw DecimalError("ValueError", "argument must be a sequence of length 3");
  const char* kSignMessage = "sign must be an integer with the value 0 or 1";
  if (!t[0].is_bool() && !t[0].is_integer()) throw DecimalError("ValueError", kSignMessage);
  const std::int64_t sign = tuple_int(t[0], "long");
  if (sign != 0 && sign != 1) throw DecimalError("ValueError", kSignMessage);
  std::string text = sign ? "-" : "+";
  bool special = false, infinite = false;
  std::int64_t exponent = 0;
  if (t[2].is_string()) {
    const std::string& s = t[2].as_string();
    if (s == "F") {
      text += "Inf";
      infinite = true;
    } else if (s == "n") {
      text += "NaN";
    } else if (s == "N") {
      text += "sNaN";
    } else {
      throw DecimalError("ValueError",
                         "string argument in the third position must be 'F', 'n' or 'N'");
    }
    special = true;
  } else if (t[2].is_bool() || t[2].is_integer()) {
    exponent = tuple_int(t[2], "ssize_t");
  } else {
    throw DecimalError("ValueError", "exponent must be an integer");
  }
  const char* kDigitsMessage = "coefficient must be a tuple of digits";
  if (!t[1].is_array()) throw DecimalError("ValueError", kDigitsMessage);
  for (const auto& item : t[1].as_array()) {
    if (!item.is_bool() && !item.is_integer()) throw DecimalError("ValueError", kDigitsMessage);
    const std::int64_t digit = tuple_int(item, "long");
    if (digit < 0 || digit > 9) throw DecimalError("ValueError", kDigitsMessage);
    // The digits of an infinity are checked but left out, since "Inf" followed by digits would not
    // parse.
    if (!infinite) text += static_cast<char>('0' + digit);
  }
  if (!special) {
    if (t[1].as_array().empty()) text += '0';  // Python reads no digits as zero
    text += 'E';
    text += std::to_string(exponent);
  }
  return parse_exact(text);
}

// Booleans count as 1 and 0; null and objects have no conversion and raise TypeError.
Dec to_decimal(const json::Value& v) {
  switch (v.type()) {
    case json::Type::boolean:
      return from_int64(v.as_bool() ? 1 : 0);
    case json::Type::integer:
      return from_int64(v.as_int());
    case json::Type::big_integer:
      return from_big_int(v.as_big_int());
    case json::Type::floating:
      return from_double(v.as_double());
    case json::Type::string:
      return parse_text(v.as_string());
    case json::Type::array:
      return from_tuple(v.as_array());
    case json::Type::null:
    case json::Type::object:
      break;
  }
  throw json::TypeError(std::string("conversion from ") + python_type(v) +
                        " to Decimal is not supported");
}

// Stricter than to_decimal: a floating tick count is refused although it could be converted,
// because Python does not multiply a float by a Decimal.
Dec ticks_factor(const json::Value& ticks) {
  switch (ticks.type()) {
    case json::Type::boolean:
    case json::Type::integer:
    case json::Type::big_integer:
      return to_decimal(ticks);
    case json::Type::string:
    case json::Type::array:
      throw json::TypeError("can't multiply sequence by non-int of type 'decimal.Decimal'");
    case json::Type::null:
    case json::Type::floating:
    case json::Type::object:
      break;
  }
  throw json::TypeError(std::string("unsupported operand type(s) for *: '") + python_type(ticks) +
                        "' and 'decimal.Decimal'");
}

}  // namespace tessaline::decimal::detail
