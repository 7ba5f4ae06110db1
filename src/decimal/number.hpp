#pragma once
// Decimal numbers in Python's default context: conversion, the two operations a
// step needs, and str(). Internal to the dial steps (decimal.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include "decimal/magnitude.hpp"
#include "json/json.hpp"

namespace tessaline::decimal::detail {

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
void fix_nan(Dec& d);

// Drops the lowest `shift` digits of d's coefficient, rounding half to even.
void round_off(Dec& d, std::int64_t shift);

// Fits an exact finite result into the context, in libmpdec's order: the
// exponent range is judged on the exact value, then the precision applies.
void finalize(Dec& d);

// The quiet NaN that an operation with a NaN operand yields; a signalling NaN
// is InvalidOperation, which the context traps.
bool nan_operand(const Dec& a, const Dec& b, Dec& out);

Dec multiply(const Dec& a, const Dec& b);

Dec add(const Dec& a, const Dec& b);

// to-scientific-string, as Python's str(Decimal).
std::string to_sci_string(const Dec& d);

bool iequals(std::string_view s, std::string_view lower);

// libmpdec's string grammar on plain ASCII, converted exactly.
Dec parse_exact(std::string_view t);

// Decimal(str): white space around the number is stripped, underscores are
// dropped wherever they are, and Unicode digits count as digits.
Dec parse_text(std::string_view s);

Dec from_int64(std::int64_t v);

// A BigInt's sign and magnitude; its text comes from the JSON reader.
void split_big_int(const json::BigInt& b, bool& neg, std::string& mag);

Dec from_big_int(const json::BigInt& b);

// Decimal(float) is exact; NaN loses its sign as in Python.
Dec from_double(double v);

// PyLong_AsLong / PyLong_AsSsize_t on an item of the tuple form.
std::int64_t tuple_int(const json::Value& v, const char* c_type);

// Decimal((sign, digits, exponent)), which Python also takes as a list.
Dec from_tuple(const json::Array& t);

Dec to_decimal(const json::Value& v);

// The left operand of `ticks * Decimal(...)`: Python multiplies a Decimal by
// an int only.
Dec ticks_factor(const json::Value& ticks);

}  // namespace tessaline::decimal::detail
