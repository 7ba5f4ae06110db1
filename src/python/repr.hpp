#pragma once
// Python's repr() of the values a failure text shows. Pure functions, safe
// from any thread.

#include <string>
#include <string_view>

namespace tessaline::python {

// repr() of a str held as WTF-8: single quotes unless the text holds a single
// quote and no double one; \t \n \r and \\ escaped; every other character that
// str.isprintable() refuses as \xhh, \uhhhh or \Uhhhhhhhh. A byte that is no
// WTF-8 at all (no parsed text holds one) shows as \xhh.
std::string repr(std::string_view text);

// str.isprintable() of one code point, from Python's own Unicode tables.
bool is_printable(char32_t cp);

}  // namespace tessaline::python
