/*
 * Turns text into a quoted Python string literal in one pass, after a scan of the whole text has
 * settled the quote character. Printable characters are copied byte for byte; the rest become
 * escapes.
 */
#include "python/repr.hpp"

#include "python/wtf8.hpp"

namespace tessaline::python {

std::string repr(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes need a ' and no " in the text; with both present, single quotes win and each
  // inner ' gets a backslash.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  static constexpr char HEX[] = "0123456789abcdef";
  // Writes the high digit first and keeps leading zeros: value 7 with two digits gives \x07.
  auto escape = [&out](char kind, char32_t v, int digits) {
    out += '\\';
    out += kind;
    for (int k = digits - 1; k >= 0; --k) out += HEX[(v >> (4 * k)) & 0xF];
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      if (c == static_cast<unsigned char>(quote) || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        out += "\\t";
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c < 0x20 || c == 0x7F) {
        escape('x', c, 2);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    char32_t cp = 0;
    const int n = decode_wtf8(p, end, cp);
    if (n == 0) {
      // Undecodable byte: escape it alone and step by one, so decoding resumes at the next byte.
      escape('x', c, 2);
      ++p;
      continue;
    }
    if (is_printable(cp)) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    } else if (cp <= 0xFF) {
      escape('x', cp, 2);
    } else if (cp <= 0xFFFF) {
      escape('u', cp, 4);
    } else {
      escape('U', cp, 8);
    }
    p += n;
  }
  out += quote;
  return out;
}

}  // namespace tessaline::python
