/*
 * Reads text one code point at a time and classifies the result as white space or a decimal digit,
 * which lets number parsing accept non-ASCII input. python_repr uses the same decoder to cut
 * quoted text between characters.
 */
#include "decimal/text.hpp"

#include <algorithm>
#include <iterator>
#include "python/repr.hpp"
#include "python/wtf8.hpp"

namespace tessaline::decimal::detail {

// The caller must keep i below s.size(), since the byte there is read unchecked.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  if (*p < 0x80) {
    ++i;
    return *p;
  }
  char32_t cp = kBadCodePoint;
  const int n =
      python::decode_wtf8(p, reinterpret_cast<const unsigned char*>(s.data()) + s.size(), cp);
  // Moving on by at least one byte guarantees that loops over malformed text end.
  i += n == 0 ? 1 : static_cast<std::size_t>(n);
  return cp;
}

bool is_unicode_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

int unicode_decimal(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  static constexpr char32_t kZeros[] = {
      0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,
      0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,
      0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,
      0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0,
      0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950,
      0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC,
      0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0};
  // The search needs kZeros in ascending order. For 0x665 it stops at 0x6F0, the entry before is
  // 0x660, and the digit is 5; 0x66A is 10 away and gives -1.
  const auto* it = std::upper_bound(std::begin(kZeros), std::end(kZeros), c);
  if (it == std::begin(kZeros)) return -1;
  const char32_t zero = *(it - 1);
  return c - zero < 10 ? static_cast<int>(c - zero) : -1;
}

std::string python_repr(std::string_view s) {
  std::string out = python::repr(s);
  std::size_t count = 0;
  for (std::size_t i = 0; i < out.size();) {
    // Checked before decoding, so the cut falls where character 201 starts; the opening quote
    // counts, and a cut loses the closing one.
    if (count == 200) {
      out.resize(i);
      break;
    }
    next_code_point(out, i);
    ++count;
  }
  return out;
}

}  // namespace tessaline::decimal::detail
