#pragma once
// Python's dict-key identity of the hashable values JSON yields, as a text:
// two values get the same text exactly when a Python dict finds the same entry
// for both. Numbers meet on their exact value, so True, 1 and 1.0 are one key,
// and so are 9223372036854775808 and 9.223372036854775808e18; a str never
// meets a number. Pure functions, safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessaline::python {

std::string none_key();
std::string int_key(std::int64_t i);
// An integer given as canonical decimal text ("-" for negatives, no leading zeros).
std::string int_key(std::string_view digits);
std::string float_key(double d);
std::string str_key(std::string_view text);

}  // namespace tessaline::python
