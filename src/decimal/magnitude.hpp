#pragma once
// Non-negative integers as decimal digit strings, and doubles as exact
// digits. Internal to the dial steps (decimal.cpp).

#include <cstdint>
#include <string>

namespace tessaline::decimal::detail {

// Non-negative integers as decimal digit strings without leading zeros ("0" for zero).
void strip_leading_zeros(std::string& m);

inline bool is_zero_mag(const std::string& m) { return m.size() == 1 && m[0] == '0'; }

int compare_mag(const std::string& a, const std::string& b);

std::string add_mag(const std::string& a, const std::string& b);

// a - b for a >= b.
std::string sub_mag(const std::string& a, const std::string& b);

std::string mul_mag(const std::string& a, const std::string& b);

// The exact integer mant * 2^e2 (e2 >= 0) or mant * 5^-e2 (the coefficient of
// mant * 2^e2 at exponent e2 when e2 < 0), as digits.
std::string scaled_mantissa(std::uint64_t mant, int e2);

// |d| = mant * 2^e2 with mant odd, for a finite non-zero d.
void split_double(double d, std::uint64_t& mant, int& e2);

}  // namespace tessaline::decimal::detail
