#pragma once
// Unicode text as Python's str, int() and Decimal() read it. Internal to the
// dial steps (decimal.cpp).

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaline::decimal::detail {

constexpr char32_t kBadCodePoint = 0xFFFFFFFF;
// Decodes the code point at s[i] and moves i past it; a byte that is no
// WTF-8 yields kBadCodePoint and is passed over alone.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Python's str.isspace() (Unicode 14).
bool is_unicode_space(char32_t c);

// The C library's isspace() in the "C" locale, which int() strips.
inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's unicodedata.decimal(), or -1: every Unicode decimal digit belongs
// to a run of ten that starts at one of these zeros (Unicode 14).
int unicode_decimal(char32_t c);

// Python's repr() of a str, cut to 200 characters as "%.200R" cuts it.
std::string python_repr(std::string_view s);

}  // namespace tessaline::decimal::detail
