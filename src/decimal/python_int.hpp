#pragma once
// Python's int, as far as the "int" step uses it. Internal to the dial steps (decimal.cpp).

#include <string>
#include <string_view>
#include "json/json.hpp"

namespace tessaline::decimal::detail {

struct Int {
  bool neg = false;
  std::string mag = "0";
};

[[noreturn]] void invalid_int_literal(std::string_view original);

// int(str) in base 10.
Int parse_int_text(std::string_view original);

Int int_from_int64(std::int64_t v);

Int to_int(const json::Value& v);

Int add_ints(const Int& a, const Int& b);

std::string int_to_string(const Int& v);

// float(int): correctly rounded, which strtod is on the digits.
double int_to_double(const Int& v);

}  // namespace tessaline::decimal::detail
