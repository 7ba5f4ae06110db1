#pragma once
// Text as the process holds it: Python's str kept as WTF-8, i.e. UTF-8 that
// may also encode lone surrogates (U+D800..U+DFFF), which JSON's \u escapes
// can bring in. Inline: the JSON reader and writer call these per character.
// Pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaline::python {

namespace detail {
inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace detail

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
// Encoded surrogates are refused: only escapes bring those in.
inline int utf8_length(const unsigned char* p, const unsigned char* end) {
  using detail::continuation;
  const unsigned char c = p[0];
  const std::ptrdiff_t room = end - p;
  if (c >= 0xC2 && c <= 0xDF) return room >= 2 && continuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (room < 3 || !continuation(p[1]) || !continuation(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (room < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Decodes the WTF-8 sequence at p (lead byte >= 0x80) into cp; returns its
// length, or 0 when the bytes are no WTF-8 (cp is then untouched).
inline int decode_wtf8(const unsigned char* p, const unsigned char* end, char32_t& cp) {
  using detail::continuation;
  const unsigned char c = p[0];
  const std::ptrdiff_t room = end - p;
  if (c >= 0xC2 && c <= 0xDF && room >= 2 && continuation(p[1])) {
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && room >= 3 && continuation(p[1]) && continuation(p[2]) &&
      !(c == 0xE0 && p[1] < 0xA0)) {
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && room >= 4 && continuation(p[1]) && continuation(p[2]) &&
      continuation(p[3]) && !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] > 0x8F)) {
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return 4;
  }
  return 0;
}

// Appends a code point (surrogates included) as WTF-8.
inline void append_wtf8(std::string& out, char32_t cp) {
  char buf[4];
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    out.append(buf, 2);
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    out.append(buf, 3);
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    out.append(buf, 4);
  }
}

}  // namespace tessaline::python
