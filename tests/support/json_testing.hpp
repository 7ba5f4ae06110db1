#pragma once
// What the unit tests share about JSON values: GoogleTest prints a value as
// its JSON text, and j() writes a value as the text it is parsed from.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "json/json.hpp"

namespace tessaline::json {
inline void PrintTo(const Value& v, std::ostream* os) { *os << dump(v); }
}  // namespace tessaline::json

namespace tessaline::test {
inline json::Value j(std::string_view text) { return json::parse(text); }
}  // namespace tessaline::test
