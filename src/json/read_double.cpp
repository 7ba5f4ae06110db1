// std::from_chars is the reader of choice: exact, and blind to the locale. Some
// standard libraries have no floating-point from_chars (libc++ before LLVM 17,
// which is what Zig's macOS cross-build and older Xcode releases bring, or a
// newer one whose macOS availability is above our minimum), and there the
// build defines TESSALINE_JSON_NUMBERS_BY_STRTOD: strtod_l with the C locale,
// which glibc and Apple's libc both round correctly. The option of the same
// name forces that path on Linux, so that the tests prove what the Mac runs.
#include "json/read_double.hpp"

#ifdef TESSALINE_JSON_NUMBERS_BY_STRTOD
#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include <array>
#include <cstring>
#include <string>
#else
#include <charconv>
#include <system_error>
#endif

namespace tessaline::json::detail {

#ifdef TESSALINE_JSON_NUMBERS_BY_STRTOD

namespace {

// Made once; the process's own locale may give the decimal point another character.
locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

double strtod_c(const char* text) {
  if (const locale_t locale = c_locale()) return strtod_l(text, nullptr, locale);
  // newlocale fails only when memory runs out. The process never calls
  // setlocale, so its global locale is still "C" and strtod reads the same.
  return std::strtod(text, nullptr);
}

}  // namespace

std::optional<double> read_double(const char* start, const char* end) {
  // strtod wants a terminated text and must not read on past the number: what
  // follows it in the message could continue a form JSON does not have
  // ("0" then "x1p3" is a hexadecimal float to strtod).
  const auto length = static_cast<std::size_t>(end - start);
  std::array<char, 64> small;
  if (length < small.size()) {
    std::memcpy(small.data(), start, length);
    small[length] = '\0';
    return strtod_c(small.data());
  }
  const std::string large(start, end);
  // Out of range is no failure here: strtod rounds to infinity, to a
  // subnormal or to a signed zero as Python does.
  return strtod_c(large.c_str());
}

#else

std::optional<double> read_double(const char* start, const char* end) {
  double d = 0;
  if (std::from_chars(start, end, d).ec == std::errc()) return d;
  return std::nullopt;
}

#endif

}  // namespace tessaline::json::detail
