#pragma once
// The one place the reader turns a number's text into a double.

#include <optional>

namespace tessaline::json::detail {

// The double nearest to the number text [start, end), which the reader has
// already held to the JSON grammar, rounded as Python's float() rounds it.
// Nothing when the library's reader reports it out of range; the caller then
// decides between infinity and zero.
std::optional<double> read_double(const char* start, const char* end);

}  // namespace tessaline::json::detail
