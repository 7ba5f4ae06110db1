#pragma once
// Whether a text message ends inside a UTF-8 sequence. Beast checks a text
// message's UTF-8 as its frames arrive and at the end of the last one, but
// when that last frame is empty the end goes unchecked (Boost 1.81, read.hpp:
// the check sits in the code that copies a frame's payload): a message whose
// earlier frames stop inside a sequence is then handed on as if it were text.
// Everything before the last sequence has passed Beast's check, so only the
// last one to four bytes need a look.
//
// Thread-safe: a pure function.

#include <cstddef>
#include <string_view>

namespace tessaline {

inline bool ends_inside_utf8_sequence(std::string_view text) noexcept {
  // Back over at most three continuation bytes (10xxxxxx) to the byte that starts the sequence.
  std::size_t back = 0;
  while (back < 3 && back < text.size() &&
         (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xc0) == 0x80)
    ++back;
  if (back == text.size()) return back != 0;
  const auto lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  return back + 1 < length;
}

}  // namespace tessaline
