#include "python/float_repr.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace tessaline::python {

namespace {

// Most doubles in messages were typed by someone: 0.25, -0.001, 1e-05. For
// those the shortest round-trip form is found without the general search.
// If m / 10^k, m an integer below 10^15 and k <= 22, rounds to `d` (one IEEE
// division of two exact values is correctly rounded, as in the reader's fast
// path), then m * 10^-k is the shortest round-trip decimal of `d`: no two
// decimals of at most 15 significant digits round to the same double (DBL_DIG),
// so the shortest one, which has no more digits than m, is this one. Anything
// else (16 or 17 digits, huge or tiny values) goes to std::to_chars.
// `d` is positive and finite; returns m and k with the smallest such k.
bool short_decimal(double d, std::uint64_t& m, int& k) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
  static constexpr double POW10[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                     1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  constexpr double LIMIT = 1e15;
  if (!(d >= 1e-17 && d < LIMIT)) return false;
  for (int i = 0; i < static_cast<int>(std::size(POW10)); ++i) {
    const double x = d * POW10[i];
    if (x >= LIMIT) return false;
    const double r = std::nearbyint(x);
    // A true m is within 0.23 of x (two roundings of 2^-53 at m < 10^15);
    // this only spares the division for the others.
    if (r < 1 || std::fabs(x - r) > 0.25) continue;
    if (r / POW10[i] == d) {
      m = static_cast<std::uint64_t>(r);
      k = i;
      return true;
    }
  }
  return false;
#else
  (void)d, (void)m, (void)k;
  return false;
#endif
}

}  // namespace

void append_finite_float_repr(std::string& out, double d) {
  if (d == 0) {
    if (std::signbit(d))
      out.append("-0.0", 4);
    else
      out.append("0.0", 3);
    return;
  }
  if (d < 0) {
    out.push_back('-');
    d = -d;
  }
  // The shortest round-trip digits and the decimal exponent of the first.
  char digits[24];
  int n = 0, exp = 0;
  std::uint64_t m = 0;
  int k = 0;
  if (short_decimal(d, m, k)) {
    const auto r = std::to_chars(digits, digits + sizeof digits, m);
    n = static_cast<int>(r.ptr - digits);
    exp = n - 1 - k;
    while (digits[n - 1] == '0') --n;
  } else {
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const char* p = sci;
    for (; *p != 'e'; ++p)
      if (*p != '.') digits[n++] = *p;
    ++p;  // 'e'
    const bool neg_exp = *p == '-';
    ++p;  // sign
    for (; p < r.ptr; ++p) exp = exp * 10 + (*p - '0');
    if (neg_exp) exp = -exp;
  }
  // Laid out the way Python's float repr does it.
  const int point = exp + 1;  // digits before the decimal point
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out.append("0.", 2);
      out.append(static_cast<std::size_t>(-point), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else if (point >= n) {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(point - n), '0');
      out.append(".0", 2);
    } else {
      out.append(digits, static_cast<std::size_t>(point));
      out.push_back('.');
      out.append(digits + point, static_cast<std::size_t>(n - point));
    }
    return;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  const int a = exp < 0 ? -exp : exp;
  if (a < 10) out.push_back('0');
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, a);
  out.append(buf, r.ptr);
}

std::string float_repr(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  std::string s;
  append_finite_float_repr(s, d);
  return s;
}

}  // namespace tessaline::python
