#include "decimal/decimal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "python/float_repr.hpp"
#include "python/repr.hpp"
#include "python/wtf8.hpp"

// Numbers are kept as decimal digit strings: the values a dial sees are short,
// so plain strings beat a limb representation on every path that matters, and
// the few long operands (texts with hundreds of digits, exact doubles) stay
// linear except in a product of two long factors.

namespace tessaline::decimal {
namespace {

// Python's default decimal context.
constexpr std::int64_t kPrec = 28;
constexpr std::int64_t kEmax = 999999;
constexpr std::int64_t kEmin = -999999;
constexpr std::int64_t kEtiny = kEmin - (kPrec - 1);
// Decimal(text) is exact in libmpdec's maximum context: any exponent its
// 64-bit build represents is accepted, anything beyond is InvalidOperation.
constexpr std::int64_t kExactEmax = 999999999999999999;
constexpr std::int64_t kExactEtiny = -1999999999999999997;
// An exponent text beyond this is out of every range above; saturating keeps
// the arithmetic on it within 64 bits.
constexpr std::int64_t kExponentSaturation = 4000000000000000000;
// sys.get_int_max_str_digits() of a default Python 3.11.
constexpr std::size_t kIntMaxStrDigits = 4300;

// ---------------------------------------------------------------- failures

[[noreturn]] void conversion_syntax() {
  throw DecimalError("InvalidOperation", "[<class 'decimal.ConversionSyntax'>]");
}
[[noreturn]] void invalid_operation() {
  throw DecimalError("InvalidOperation", "[<class 'decimal.InvalidOperation'>]");
}
[[noreturn]] void overflow() { throw DecimalError("Overflow", "[<class 'decimal.Overflow'>]"); }

using json::python_type;

// ---------------------------------------------------------------- text

constexpr char32_t kBadCodePoint = 0xFFFFFFFF;

// Decodes the code point at s[i] and moves i past it; a byte that is no
// WTF-8 yields kBadCodePoint and is passed over alone.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (*p < 0x80) {
    ++i;
    return *p;
  }
  char32_t cp = kBadCodePoint;
  const int n =
      python::decode_wtf8(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size(), cp);
  i += n == 0 ? 1 : static_cast<std::size_t>(n);
  return cp;
}

// Python's str.isspace() (Unicode 14).
bool is_unicode_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The C library's isspace() in the "C" locale, which int() strips.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's unicodedata.decimal(), or -1: every Unicode decimal digit belongs
// to a run of ten that starts at one of these zeros (Unicode 14).
int unicode_decimal(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  static constexpr char32_t kZeros[] = {
      0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
      0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,
      0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,
      0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0,
      0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950,
      0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC,
      0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};
  const auto* it = std::upper_bound(std::begin(kZeros), std::end(kZeros), c);
  if (it == std::begin(kZeros)) return -1;
  const char32_t zero = *(it - 1);
  return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

// Python's repr() of a str, cut to 200 characters as "%.200R" cuts it.
std::string python_repr(std::string_view s) {
  std::string out = python::repr(s);
  std::size_t count = 0;
  for (std::size_t i = 0; i < out.size();) {
    if (count == 200) {
      out.resize(i);
      break;
    }
    next_code_point(out, i);
    ++count;
  }
  return out;
}

// ---------------------------------------------------------------- magnitudes
// Non-negative integers as decimal digit strings without leading zeros ("0" for zero).

void strip_leading_zeros(std::string& m) {
  const std::size_t nz = m.find_first_not_of('0');
  if (nz == std::string::npos) {
    m.assign(1, '0');
  } else if (nz > 0) {
    m.erase(0, nz);
  }
}

bool is_zero_mag(const std::string& m) { return m.size() == 1 && m[0] == '0'; }

int compare_mag(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::string add_mag(const std::string& a, const std::string& b) {
  const std::string& lo = a.size() < b.size() ? a : b;
  const std::string& hi = a.size() < b.size() ? b : a;
  std::string r(hi.size() + 1, '0');
  int carry = 0;
  std::size_t i = hi.size(), j = lo.size(), k = r.size();
  while (i > 0) {
    int d = hi[--i] - '0' + carry + (j > 0 ? lo[--j] - '0' : 0);
    carry = d >= 10;
    r[--k] = static_cast<char>('0' + d - 10 * carry);
  }
  r[0] = static_cast<char>('0' + carry);
  if (!carry) r.erase(0, 1);
  return r;
}

// a - b for a >= b.
std::string sub_mag(const std::string& a, const std::string& b) {
  std::string r(a);
  int borrow = 0;
  std::size_t i = r.size(), j = b.size();
  while (i > 0 && (j > 0 || borrow)) {
    int d = r[--i] - '0' - borrow - (j > 0 ? b[--j] - '0' : 0);
    borrow = d < 0;
    r[i] = static_cast<char>('0' + d + 10 * borrow);
  }
  strip_leading_zeros(r);
  return r;
}

// Little-endian limbs of base 10^9, for products and exact doubles.
using Limbs = std::vector<std::uint32_t>;
constexpr std::uint32_t kLimbBase = 1000000000;

Limbs to_limbs(const std::string& m) {
  Limbs l;
  l.reserve(m.size() / 9 + 1);
  for (std::size_t end = m.size(); end > 0;) {
    const std::size_t begin = end >= 9 ? end - 9 : 0;
    std::uint32_t v = 0;
    for (std::size_t k = begin; k < end; ++k) v = v * 10 + static_cast<std::uint32_t>(m[k] - '0');
    l.push_back(v);
    end = begin;
  }
  return l;
}

std::string from_limbs(const Limbs& l) {
  std::size_t top = l.size();
  while (top > 1 && l[top - 1] == 0) --top;
  if (top == 0) return "0";
  std::string m = std::to_string(l[top - 1]);
  for (std::size_t k = top - 1; k-- > 0;) {
    const std::string part = std::to_string(l[k]);
    m.append(9 - part.size(), '0');
    m += part;
  }
  return m;
}

void multiply_limbs(Limbs& l, std::uint64_t factor) {
  std::uint64_t carry = 0;
  for (auto& limb : l) {
    const std::uint64_t v = limb * factor + carry;
    limb = static_cast<std::uint32_t>(v % kLimbBase);
    carry = v / kLimbBase;
  }
  while (carry) {
    l.push_back(static_cast<std::uint32_t>(carry % kLimbBase));
    carry /= kLimbBase;
  }
}

std::string mul_mag(const std::string& a, const std::string& b) {
  if (is_zero_mag(a) || is_zero_mag(b)) return "0";
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  if (shorter.size() <= 9) {
    // The usual product, a tick count times a step: one pass over the digits.
    const auto f = static_cast<std::uint64_t>(std::stoul(shorter));
    std::string r(longer.size() + 10, '0');
    std::uint64_t carry = 0;
    std::size_t k = r.size();
    for (std::size_t i = longer.size(); i-- > 0;) {
      const std::uint64_t v = static_cast<std::uint64_t>(longer[i] - '0') * f + carry;
      r[--k] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry) {
      r[--k] = static_cast<char>('0' + carry % 10);
      carry /= 10;
    }
    r.erase(0, k);
    return r;
  }
  const Limbs x = to_limbs(a), y = to_limbs(b);
  std::vector<std::uint64_t> acc(x.size() + y.size() + 1, 0);
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < y.size(); ++j) {
      const std::uint64_t v = acc[i + j] + static_cast<std::uint64_t>(x[i]) * y[j] + carry;
      acc[i + j] = v % kLimbBase;
      carry = v / kLimbBase;
    }
    for (std::size_t k = i + y.size(); carry; ++k) {
      const std::uint64_t v = acc[k] + carry;
      acc[k] = v % kLimbBase;
      carry = v / kLimbBase;
    }
  }
  Limbs r(acc.begin(), acc.end());
  return from_limbs(r);
}

// The exact integer mant * 2^e2 (e2 >= 0) or mant * 5^-e2 (the coefficient of
// mant * 2^e2 at exponent e2 when e2 < 0), as digits.
std::string scaled_mantissa(std::uint64_t mant, int e2) {
  Limbs l{static_cast<std::uint32_t>(mant % kLimbBase)};
  if (mant >= kLimbBase) {
    l.push_back(static_cast<std::uint32_t>(mant / kLimbBase % kLimbBase));
    if (mant / kLimbBase >= kLimbBase)
      l.push_back(static_cast<std::uint32_t>(mant / kLimbBase / kLimbBase));
  }
  if (e2 >= 0) {
    for (; e2 >= 30; e2 -= 30) multiply_limbs(l, std::uint64_t{1} << 30);
    multiply_limbs(l, std::uint64_t{1} << e2);
  } else {
    int k = -e2;
    for (; k >= 13; k -= 13) multiply_limbs(l, 1220703125);  // 5^13
    std::uint64_t f = 1;
    while (k-- > 0) f *= 5;
    multiply_limbs(l, f);
  }
  return from_limbs(l);
}

// |d| = mant * 2^e2 with mant odd, for a finite non-zero d.
void split_double(double d, std::uint64_t& mant, int& e2) {
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);
  mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
  e2 = e - 53;
  while ((mant & 1) == 0) {
    mant >>= 1;
    ++e2;
  }
}

// ---------------------------------------------------------------- decimals

struct Dec {
  enum class Kind : std::uint8_t { finite, infinity, qnan, snan };
  Kind kind = Kind::finite;
  bool neg = false;
  // Finite: the coefficient as a magnitude. NaN: the payload without leading
  // zeros, empty when there is none.
  std::string coeff = "0";
  std::int64_t exp = 0;

  bool is_nan() const { return kind == Kind::qnan || kind == Kind::snan; }
  bool is_inf() const { return kind == Kind::infinity; }
  bool is_zero() const { return kind == Kind::finite && is_zero_mag(coeff); }
  std::int64_t adjexp() const { return exp + static_cast<std::int64_t>(coeff.size()) - 1; }
};

// A NaN result keeps at most prec digits of payload, the lowest ones.
void fix_nan(Dec& d) {
  if (static_cast<std::int64_t>(d.coeff.size()) > kPrec) {
    d.coeff.erase(0, d.coeff.size() - kPrec);
    const std::size_t nz = d.coeff.find_first_not_of('0');
    d.coeff.erase(0, nz == std::string::npos ? d.coeff.size() : nz);
  }
}

// Drops the lowest `shift` digits of d's coefficient, rounding half to even.
void round_off(Dec& d, std::int64_t shift) {
  std::string& c = d.coeff;
  const auto n = static_cast<std::int64_t>(c.size());
  int rdigit = 0;
  bool sticky = false;
  std::string kept = "0";
  if (shift <= n) {
    const auto cut = static_cast<std::size_t>(n - shift);
    rdigit = c[cut] - '0';
    sticky = c.find_first_not_of('0', cut + 1) != std::string::npos;
    if (cut > 0) kept.assign(c, 0, cut);
  }
  d.exp += shift;
  const bool odd = (kept.back() - '0') % 2 == 1;
  if (rdigit > 5 || (rdigit == 5 && (sticky || odd))) {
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
      if (d.adjexp() > kEmax) overflow();
      return;
    }
  }
  c = std::move(kept);
}

// Fits an exact finite result into the context, in libmpdec's order: the
// exponent range is judged on the exact value, then the precision applies.
void finalize(Dec& d) {
  if (d.is_nan()) {
    fix_nan(d);
    return;
  }
  if (d.is_inf()) return;
  const std::int64_t adj = d.adjexp();
  if (adj > kEmax) {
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
        round_off(d, kEtiny - d.exp);
      }
    }
    return;
  }
  const auto n = static_cast<std::int64_t>(d.coeff.size());
  if (n > kPrec) round_off(d, n - kPrec);
}

// The quiet NaN that an operation with a NaN operand yields; a signalling NaN
// is InvalidOperation, which the context traps.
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
  r.neg = a.neg != b.neg;
  if (a.is_inf() || b.is_inf()) {
    if (a.is_zero() || b.is_zero()) invalid_operation();
    r.kind = Dec::Kind::infinity;
    return r;
  }
  r.coeff = mul_mag(a.coeff, b.coeff);
  r.exp = a.exp + b.exp;
  finalize(r);
  return r;
}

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
    const std::int64_t limit = big->exp - 1 + (bd > kPrec ? 0 : bd - kPrec - 1);
    if (small->adjexp() < limit) {
      tiny.neg = small->neg;
      tiny.coeff = small->is_zero() ? "0" : "1";
      tiny.exp = limit;
      small = &tiny;
    }
    aligned.append(static_cast<std::size_t>(big->exp - small->exp), '0');
  } else if (big->is_zero()) {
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

// to-scientific-string, as Python's str(Decimal).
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

bool iequals(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// libmpdec's string grammar on plain ASCII, converted exactly.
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
      if (!(coeff.empty() && c == '0')) coeff += c;
      if (point) ++frac;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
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

// Decimal(str): white space around the number is stripped, underscores are
// dropped wherever they are, and Unicode digits count as digits.
Dec parse_text(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  // Strip by code point from both ends.
  while (begin < end) {
    std::size_t i = begin;
    if (!is_unicode_space(next_code_point(s, i))) break;
    begin = i;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    const char32_t c = next_code_point(s, i);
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
  d.coeff = std::to_string(v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v)
                                 : static_cast<std::uint64_t>(v));
  return d;
}

// A BigInt's sign and magnitude; its text comes from the JSON reader.
void split_big_int(const json::BigInt& b, bool& neg, std::string& mag) {
  std::string_view s = b.digits;
  neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), is_digit))
    throw DecimalError("ValueError", "malformed integer: " + b.digits);
  mag.assign(s);
  strip_leading_zeros(mag);
  if (is_zero_mag(mag)) neg = false;
}

Dec from_big_int(const json::BigInt& b) {
  Dec d;
  split_big_int(b, d.neg, d.coeff);
  return d;
}

// Decimal(float) is exact; NaN loses its sign as in Python.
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
  if (v == 0) return d;
  std::uint64_t mant = 0;
  int e2 = 0;
  split_double(v, mant, e2);
  d.coeff = scaled_mantissa(mant, e2);
  d.exp = e2 < 0 ? e2 : 0;
  return d;
}

// PyLong_AsLong / PyLong_AsSsize_t on an item of the tuple form.
std::int64_t tuple_int(const json::Value& v, const char* c_type) {
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  if (v.is_int()) return v.as_int();
  throw DecimalError("OverflowError",
                     std::string("Python int too large to convert to C ") + c_type);
}

// Decimal((sign, digits, exponent)), which Python also takes as a list.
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
    if (!infinite) text += static_cast<char>('0' + digit);
  }
  if (!special) {
    if (t[1].as_array().empty()) text += '0';  // Python reads no digits as zero
    text += 'E';
    text += std::to_string(exponent);
  }
  return parse_exact(text);
}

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

// The left operand of `ticks * Decimal(...)`: Python multiplies a Decimal by
// an int only.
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

// ---------------------------------------------------------------- Python int

struct Int {
  bool neg = false;
  std::string mag = "0";
};

[[noreturn]] void invalid_int_literal(std::string_view original) {
  throw DecimalError("ValueError",
                     "invalid literal for int() with base 10: " + python_repr(original));
}

// int(str) in base 10.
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
    s = mapped;
  }
  std::size_t i = 0;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  Int r;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.neg = s[i++] == '-';
  if (i == s.size() || !is_digit(s[i])) invalid_int_literal(original);
  std::string digits;
  std::size_t count = 0;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      if (!(digits.empty() && s[i] == '0')) digits += s[i];
      ++count;
    } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1])) {
      // one underscore between two digits
    } else {
      break;
    }
  }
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

// float(int): correctly rounded, which strtod is on the digits.
double int_to_double(const Int& v) {
  const double d = std::strtod(v.mag.c_str(), nullptr);
  if (std::isinf(d)) throw DecimalError("OverflowError", "int too large to convert to float");
  return v.neg ? -d : d;
}

}  // namespace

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
