// Python's dict-key identity of scalars: one key exactly for the values one
// dict entry serves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "python/dict_key.hpp"

namespace python = tessaline::python;

namespace {

// Keys are plain strings here, so two values share a dict entry when their strings are equal. Each
// row builds a pair of keys, mostly an integer against a float, and the loop compares the pair
// with the verdict in the row. Integers that do not fit in int64 reach int_key as decimal text.
TEST(PythonDictKey, NumbersMeetOnTheirExactValue) {
  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  };
  // A power of two, so the double holds it exactly. It is one more than the int64 maximum.
  const double two63 = 9223372036854775808.0;
  // The float side counts with the value it really stores: the double nearest to 10**23 is
  // 99999999999999991611392, so 1e23 shares a key with that integer and not with 10**23.
  const Case cases[] = {
      {"1 and 1.0", python::int_key(1), python::float_key(1.0), true},
      {"0 and -0.0", python::int_key(0), python::float_key(-0.0), true},
      {"2 and 2.5", python::int_key(2), python::float_key(2.5), false},
      {"int64 max as float", python::int_key("9223372036854775808"), python::float_key(two63),
       true},
      {"9.2e18 below 2**63", python::int_key(9200000000000000000), python::float_key(9.2e18), true},
      {"-2**63 as float", python::int_key(INT64_MIN), python::float_key(-two63), true},
      {"beyond 2**63", python::int_key("18446744073709551616"),
       python::float_key(18446744073709551616.0), true},
      {"1e300", python::int_key(std::string("1") + std::string(300, '0')), python::float_key(1e300),
       false},
      {"1e23 is not 10**23", python::int_key("100000000000000000000000"), python::float_key(1e23),
       false},
      {"its exact value", python::int_key("99999999999999991611392"), python::float_key(1e23),
       true},
      {"a text is no number", python::str_key("1"), python::int_key(1), false},
      {"None is none of them", python::none_key(), python::str_key(""), false},
      {"fractions", python::float_key(0.5), python::float_key(0.5), true},
      {"inf", python::float_key(std::numeric_limits<double>::infinity()),
       python::float_key(std::numeric_limits<double>::infinity()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a == c.b, c.same) << c.a << " / " << c.b;
  }
  // 1e300's exact value is not 10**300, but it is an integer all the same.
  EXPECT_EQ(python::float_key(1e300).substr(0, 2), "n1");
}

}  // namespace
