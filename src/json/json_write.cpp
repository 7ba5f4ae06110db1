// The writer: Python's json.dumps with its defaults (ensure_ascii, ", " and ": ").
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstring>

#include "json.hpp"

namespace tessaline::json {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;

// The high bit of each byte of `w` that cannot be copied as it is: '"', '\\',
// controls, DEL and everything non-ASCII (the lowest mark is exact).
inline std::uint64_t escape_bytes(std::uint64_t w) {
  const std::uint64_t q = w ^ (ONES * '"');
  const std::uint64_t b = w ^ (ONES * '\\');
  const std::uint64_t del_or_high = ((w & ~HIGHS) + ONES) | w;  // low 7 bits all ones, or high bit
  return (((q - ONES) & ~q) | ((b - ONES) & ~b) | ((w - ONES * 0x20) & ~w) | del_or_high) & HIGHS;
}

// For each ASCII byte: 0 when it is copied, else the letter of its short
// escape, or 'u' for \u00XX.
constexpr auto ESCAPE = [] {
  std::array<char, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t[0x7F] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['\b'] = 'b';
  t['\f'] = 'f';
  return t;
}();

constexpr char HEX[] = "0123456789abcdef";

inline void append_u_escape(std::string& out, std::uint32_t unit) {
  const char buf[6] = {'\\', 'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF],
                       HEX[unit & 0xF]};
  out.append(buf, 6);
}

// Decodes the UTF-8 / WTF-8 sequence at p (lead >= 0x80); returns its length,
// or 0 for a malformed one.
inline int decode_wtf8(const unsigned char* p, const unsigned char* end, std::uint32_t& cp) {
  const unsigned char c = p[0];
  const std::ptrdiff_t room = end - p;
  auto cont = [](unsigned char x) { return (x & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && room >= 2 && cont(p[1])) {
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && room >= 3 && cont(p[1]) && cont(p[2]) && !(c == 0xE0 && p[1] < 0xA0)) {
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && room >= 4 && cont(p[1]) && cont(p[2]) && cont(p[3]) &&
      !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] > 0x8F)) {
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

void append_int(std::string& out, std::int64_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void write(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::null: out.append("null", 4); return;
    case Type::boolean:
      if (v.as_bool())
        out.append("true", 4);
      else
        out.append("false", 5);
      return;
    case Type::integer: append_int(out, v.as_int()); return;
    case Type::big_integer: out += v.as_big_int().digits; return;
    case Type::floating: detail::append_double(out, v.as_double()); return;
    case Type::string: dump_string_to(out, v.as_string()); return;
    case Type::array: {
      const Array& items = v.as_array();
      out.push_back('[');
      bool first = true;
      for (const Value& item : items) {
        if (!first) out.append(", ", 2);
        first = false;
        write(out, item);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      const Object& obj = v.as_object();
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : obj) {
        if (!first) out.append(", ", 2);
        first = false;
        dump_string_to(out, key);
        out.append(": ", 2);
        write(out, value);
      }
      out.push_back('}');
      return;
    }
  }
}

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
  static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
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

void dump_string_to(std::string& out, std::string_view text) {
  // Room for the plain case at once, growing geometrically: some libraries
  // reserve exactly what is asked, which would make many strings quadratic.
  if (const std::size_t need = out.size() + text.size() + 2; need > out.capacity())
    out.reserve(std::max(need, out.capacity() * 2));
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (const std::uint64_t m = escape_bytes(w)) {
          p += std::countr_zero(m) >> 3;
          goto stop;
        }
        p += 8;
      }
    }
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x80 || ESCAPE[c] != 0) break;
      ++p;
    }
  stop:
    out.append(run, p);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      const char e = ESCAPE[c];
      if (e == 'u') {
        append_u_escape(out, c);
      } else {
        const char buf[2] = {'\\', e};
        out.append(buf, 2);
      }
      ++p;
    } else {
      std::uint32_t cp = 0;
      const int n = decode_wtf8(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), cp);
      if (n == 0) {
        // Not text at all (the reader never makes this): written as U+FFFD rather than failing a send.
        append_u_escape(out, 0xFFFD);
        ++p;
      } else if (cp >= 0x10000) {
        cp -= 0x10000;
        append_u_escape(out, 0xD800 + (cp >> 10));
        append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        p += n;
      } else {
        append_u_escape(out, cp);
        p += n;
      }
    }
    run = p;
  }
  out.push_back('"');
}

void dump_to(std::string& out, const Value& v) { write(out, v); }

std::string dump(const Value& v) {
  std::string out;
  out.reserve(128);
  write(out, v);
  return out;
}

namespace detail {

void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out.append("NaN", 3);
    return;
  }
  if (std::isinf(d)) {
    if (d < 0)
      out.append("-Infinity", 9);
    else
      out.append("Infinity", 8);
    return;
  }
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
  append_int(out, a);
}

std::string format_double(double d) {
  std::string s;
  append_double(s, d);
  return s;
}

}  // namespace detail

}  // namespace tessaline::json
