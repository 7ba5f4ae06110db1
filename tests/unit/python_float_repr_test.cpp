// Python's repr of a float, which JSON also writes: golden texts and the
// shortcut for short decimals against the general shortest search.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "python/float_repr.hpp"

namespace python = tessaline::python;

namespace {

// Checks float_repr against a fixed table and then against repr_by_to_chars, which lays out the
// shortest digits of std::to_chars by Python's rules. The bulk test gives both functions the same
// values under both signs. It skips zeros, infinities and NaN, so these are covered by the table
// alone.
TEST(PythonFloatRepr, GoldenTexts) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each change of notation: 0.0001 is written out but 1e-05 is not,
  // and 9999999999999998.0 is but 1e+16 is not. Zero keeps its minus sign, NaN loses it.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e-5, "1e-05"},
      {2.5e-7, "2.5e-07"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.2345678901234568e+17, "1.2345678901234568e+17"},
      {123.456, "123.456"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e22, "1e+22"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(python::float_repr(c.value), c.text);
  }
}

// Python's repr from the general shortest round-trip search of std::to_chars,
// the oracle for the shortcut for short decimals.
std::string repr_by_to_chars(double d) {
  char sci[40];
  // to_chars writes no terminating NUL, so the text has to be cut at r.ptr.
  const auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  std::string text(sci, r.ptr);
  const std::size_t e = text.find('e');
  const int exp = std::stoi(text.substr(e + 1));
  std::string digits;
  std::string sign;
  // Stops before the 'e', so a minus in the exponent is not taken for the number's sign.
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] == '-') sign = "-";
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  // point counts the digits before the decimal point: 123.456 comes as 1.23456e+02, giving digits
  // 123456, n = 6 and point = 3.
  const int n = static_cast<int>(digits.size()), point = exp + 1;
  if (point > -4 && point <= 16) {
    // 0.00012345 has exponent -4, so point is -3 and three zeros go between "0." and the digits.
    if (point <= 0)
      return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // 1e15 has the single digit 1 and point 16, so fifteen zeros are added before ".0".
    if (point >= n)
      return sign + digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
    return sign + digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  std::string mantissa = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "");
  // The exponent shows at least two digits, as in 1e-05, and more when needed, as in 1e+100.
  const int a = exp < 0 ? -exp : exp;
  return sign + mantissa + "e" + (exp < 0 ? "-" : "+") + (a < 10 ? "0" : "") + std::to_string(a);
}

// Typed decimals of every length around the 15-digit limit of the shortcut,
// their neighbours one ulp away (16 and 17 digits), and arbitrary bit patterns.
TEST(PythonFloatRepr, AgreesWithGeneralShortestSearch) {
  // The fixed seed gives the same values on each run, so a mismatch can be reproduced.
  std::mt19937_64 rng(20261221);
  std::vector<double> values;
  for (int i = 0; i < 300000; ++i) {
    const int digit_count = 1 + static_cast<int>(rng() % 18);
    std::uint64_t m = rng() % 1000000000000000000ull;
    // m starts with up to 18 digits and loses one per division: a digit_count of 15 means three
    // divisions and at most 15 digits left.
    for (int j = digit_count; j < 18; ++j) m /= 10;
    const int exp = static_cast<int>(rng() % 48) - 28;
    const std::string text = std::to_string(m) + "e" + std::to_string(exp);
    const double d = std::strtod(text.c_str(), nullptr);
    values.push_back(d);
    values.push_back(std::nextafter(d, 0.0));
    values.push_back(std::nextafter(d, 1e300));
    std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  for (double d :
       {1e-17, 1e-4, 0.1, 0.5, 1.0, 999999999999999.0, 999999999999999.9, 1e15, 1e15 - 0.125,
        123456789012345.0, 12345678901234.5, 0.123456789012345, 9007199254740991.0})
    values.push_back(d);
  int failures = 0;
  for (double d : values) {
    for (double v : {d, -d}) {
      if (std::isnan(v) || std::isinf(v) || v == 0) continue;
      const std::string ours = python::float_repr(v), oracle = repr_by_to_chars(v);
      // The count goes on after the tenth mismatch, but only the first ten are printed.
      if (ours != oracle && ++failures <= 10) ADD_FAILURE() << ours << " != " << oracle;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
