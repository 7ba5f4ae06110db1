#include "python/dict_key.hpp"

#include <charconv>
#include <cmath>

#include "python/float_repr.hpp"

namespace tessaline::python {

// Numbers are "n" and their exact decimal value, so that every number equal
// to an integer lands on that integer's key; other floats are "d" and their repr.

std::string none_key() { return "z"; }

std::string int_key(std::int64_t i) {
  char buf[24] = {'n'};
  const auto r = std::to_chars(buf + 1, buf + sizeof buf, i);
  return std::string(buf, r.ptr);
}

std::string int_key(std::string_view digits) {
  std::string key;
  key.reserve(digits.size() + 1);
  key += 'n';
  key += digits;
  return key;
}

std::string float_key(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return "d" + float_repr(d);
  if (d > -9223372036854775808.0 && d < 9223372036854775808.0)
    return int_key(static_cast<std::int64_t>(d));
  // Beyond 64 bits: the double's exact value, all of its digits (up to 309).
  char buf[320] = {'n'};
  const auto r = std::to_chars(buf + 1, buf + sizeof buf, d, std::chars_format::fixed, 0);
  return std::string(buf, r.ptr);
}

std::string str_key(std::string_view text) {
  std::string key;
  key.reserve(text.size() + 1);
  key += 's';
  key += text;
  return key;
}

}  // namespace tessaline::python
