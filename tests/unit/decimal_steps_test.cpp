// Golden tables of the three dial steps. Expected texts were taken from
// Python 3.11's decimal module and int(); a leading "!" names the Python
// exception class that the same expression raises.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "decimal/decimal.hpp"

namespace tessaline::decimal {
namespace {

// What a step gives, in the form of the tables: the text, or "!" and the class of the failure.
template <class Step>
std::string outcome(Step step) {
  // Only these two failure kinds become table text. Any other exception leaves the helper and
  // fails the test, so a wrong type of throw cannot pass for an expected one. The class name is
  // part of the result, which means an Overflow where InvalidOperation is expected shows up as a
  // plain text difference.
  try {
    return step();
  } catch (const DecimalError& e) {
    return "!" + e.python_class();
  } catch (const json::TypeError&) {
    return "!TypeError";
  }
}

struct Case {
  const char* value;  // JSON texts, read as the Stream Deck settings would be
  const char* ticks;
  const char* expected;
};

// The same layout as Case with a third operand, the size of one tick, which is also JSON text and
// may therefore be a string, a number or null.
struct DecimalCase {
  const char* value;
  const char* ticks;
  const char* steps;
  const char* expected;
};

// The result is value + ticks * 0.1, kept to 28 significant digits with ties going to even.
// 1234567890123456789012345678.45 plus 0.1 ends in 678.55 and rounds to 679, while .35 gives
// 678.45 and rounds to 678. In 123456789012345678901234567.85 the sum ends in 7.95, a tie between
// 7.9 and 8.0, and the even digit wins. A string keeps its own digits, but the number 0.1 enters
// as its binary double, hence the tail 55511151231. A three-part array is sign, digits and
// exponent: [0, [1, 5], -1] is 1.5.
TEST(DecimalFloatStep, MatchesPython) {
  const Case cases[] = {
      {"\"1.50\"", "1", "1.60"},
      {"\"2\"", "1", "2.1"},
      {"\"0.3\"", "-3", "0.0"},
      {"\"1e3\"", "1", "1000.1"},
      {"\"12345678901234567890123456789\"", "1", "1.234567890123456789012345679E+28"},
      {"\"abc\"", "1", "!InvalidOperation"},
      {"\"\"", "1", "!InvalidOperation"},
      {"\"  1_000.5\\n\"", "1", "1000.6"},
      {"\"\\u0661\\u0662\"", "1", "12.1"},
      {"\"\\u00a01\\u3000\"", "1", "1.1"},
      {"\"1 0\"", "1", "!InvalidOperation"},
      {"0.1", "0", "0.1000000000000000055511151231"},
      {"0.1", "1", "0.2000000000000000055511151231"},
      {"5e-324", "1", "0.1000000000000000000000000000"},
      {"1e308", "1", "1.000000000000000010979063629E+308"},
      {"12", "-1", "11.9"},
      {"true", "1", "1.1"},
      {"-0.0", "0", "0.0"},
      {"\"-0\"", "0", "0.0"},
      {"\"1E+999999\"", "1", "1.000000000000000000000000000E+999999"},
      {"\"9.999999999999999999999999999E+999999\"", "0", "9.999999999999999999999999999E+999999"},
      {"\"9.9999999999999999999999999999E+999999\"", "0", "!Overflow"},
      {"\"1E-1000030\"", "0", "0E-1000026"},
      {"\"-1E-1000030\"", "1", "0.1000000000000000000000000000"},
      {"\"1.5E-1000020\"", "0", "1.5E-1000020"},
      {"\"1234567890123456789012345678.45\"", "1", "1234567890123456789012345679"},
      {"\"1234567890123456789012345678.35\"", "1", "1234567890123456789012345678"},
      {"\"123456789012345678901234567.85\"", "1", "123456789012345678901234568.0"},
      {"\"NaN\"", "1", "NaN"},
      {"\"-nan0012\"", "1", "-NaN12"},
      {"\"sNaN\"", "1", "!InvalidOperation"},
      {"\"Inf\"", "-1", "Infinity"},
      {"\"-Infinity\"", "1", "-Infinity"},
      {"NaN", "1", "NaN"},
      {"-Infinity", "1", "-Infinity"},
      {"\"1e1000000000000000000\"", "1", "!InvalidOperation"},
      {"\"1e999999999999999999\"", "1", "!Overflow"},
      {"[0, [1, 5], -1]", "1", "1.6"},
      {"[1, [], \"F\"]", "1", "-Infinity"},
      {"[0, [1], \"N\"]", "1", "!InvalidOperation"},
      {"[0, [1]]", "1", "!ValueError"},
      {"[2, [1], 0]", "1", "!ValueError"},
      {"[0, [1.5], 0]", "1", "!ValueError"},
      {"null", "1", "!TypeError"},
      {"{}", "1", "!TypeError"},
      {"\"1\"", "1.5", "!TypeError"},
      {"\"1\"", "\"2\"", "!TypeError"},
      {"\"1\"", "null", "!TypeError"},
      {"\"1\"", "[1]", "!TypeError"},
      {"\"1\"", "{}", "!TypeError"},
      {"\"1\"", "true", "1.1"},
      {"\"1\"", "123456789012345678901234567890", "1.234567890123456789012345679E+28"},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line, so this trace is what tells which row failed.
    SCOPED_TRACE(std::string(c.value) + " + " + c.ticks + " * 0.1");
    // Parsing stays outside outcome(), so a row with malformed JSON breaks the test instead of
    // being taken for a failure of the step.
    const json::Value value = json::parse(c.value), ticks = json::parse(c.ticks);
    EXPECT_EQ(outcome([&] { return float_step(value, ticks); }), c.expected);
  }
}

// Here the result is value + ticks * steps: 10 + 2 * 0.25 gives 10.50, keeping the finer exponent.
// The rows also fix the order of checks: value and steps are converted before ticks is judged, so
// ticks 1.5 with steps "y" is InvalidOperation, not TypeError. With two NaNs the payload of value
// wins. A negative zero survives only when the product is negative zero too, as with "-0" and 0 *
// -1.
TEST(DecimalDialInvokeStep, MatchesPython) {
  const DecimalCase cases[] = {
      {"\"10\"", "2", "\"0.25\"", "10.50"},
      {"\"10\"", "-1", "\"5\"", "5"},
      {"\"0\"", "3", "\"0.33333333333333333333333333333333\"", "1.000000000000000000000000000"},
      {"\"1\"", "1", "\"0.00000000000000000000000000005\"", "1.000000000000000000000000000"},
      {"\"1\"", "1", "\"1E-40\"", "1.000000000000000000000000000"},
      {"\"1\"", "-1", "\"1E-40\"", "1.000000000000000000000000000"},
      {"\"-0\"", "0", "\"-1\"", "-0"},
      {"\"0E+2000000\"", "0", "\"0E+2000000\"", "0E+999999"},
      {"\"1\"", "10", "\"9E+999999\"", "!Overflow"},
      {"\"1\"", "0", "\"Infinity\"", "!InvalidOperation"},
      {"\"Infinity\"", "1", "\"-Infinity\"", "!InvalidOperation"},
      {"\"NaN1\"", "1", "\"NaN2\"", "NaN1"},
      {"\"1\"", "1", "\"-NaN2\"", "-NaN2"},
      {"\"1\"", "1", "\"sNaN\"", "!InvalidOperation"},
      {"\"1\"", "1", "\"x\"", "!InvalidOperation"},
      {"\"x\"", "1.5", "\"y\"", "!InvalidOperation"},
      {"\"1\"", "1.5", "\"y\"", "!InvalidOperation"},
      {"\"5\"", "-2", "2.5", "0.0"},
      {"\"1\"", "1", "null", "!TypeError"},
      {"\"1E+999999\"", "1", "\"1E-999999\"", "1.000000000000000000000000000E+999999"},
      {"\"1E-999999\"", "1", "\"-1E-999999\"", "0E-999999"},
      {"\"0.1\"", "99999999999999999999", "\"0.1\"", "10000000000000000000.0"},
      {"\"1\"", "1", "\"1.00000000000000000000000000005\"", "2.000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " + " + c.ticks + " * " + c.steps);
    const json::Value value = json::parse(c.value), ticks = json::parse(c.ticks),
                      steps = json::parse(c.steps);
    // The lambda captures by reference, which is fine because outcome() calls it before returning
    // and the operands outlive the call.
    EXPECT_EQ(outcome([&] { return decimal_step(value, ticks, steps); }), c.expected);
  }
}

TEST(DecimalIntStep, MatchesPython) {
  const Case cases[] = {
      {"\"7\"", "-2", "5"},
      {"\" 7 \"", "1", "8"},
      {"\"3.0\"", "1", "!ValueError"},
      {"\"1_000\"", "1", "1001"},
      {"\"1__000\"", "1", "!ValueError"},
      {"\"_1\"", "1", "!ValueError"},
      {"\"+0012\"", "-1", "11"},
      {"\"\\u0661\"", "1", "2"},
      {"\"\"", "1", "!ValueError"},
      {"3.9", "1", "4"},
      {"-3.9", "1", "-2"},
      {"1e308", "1",
       "1000000000000000010979063629440455417404923096773118463368106829031575854049114915371633289"
       "7849468889906124966972117251561159028374314008832830700919814604603127166450293302718569748"
       "9699588559043338384466165001178426897626212945177628091195786707458122783970171784415105291"
       "802893207873272974885715430223118337"},
      {"1e308", "0.5", "1e+308"},
      {"true", "1", "2"},
      {"NaN", "1", "!ValueError"},
      {"Infinity", "1", "!OverflowError"},
      {"null", "1", "!TypeError"},
      {"[1]", "1", "!TypeError"},
      {"\"7\"", "0.5", "7.5"},
      {"7", "1e308", "1e+308"},
      {"\"7\"", "\"1\"", "!TypeError"},
      {"\"7\"", "null", "!TypeError"},
      {"9223372036854775807", "1", "9223372036854775808"},
      {"-9223372036854775808", "-1", "-9223372036854775809"},
      {"\"99999999999999999999\"", "1", "100000000000000000000"},
      {"\"-99999999999999999999\"", "99999999999999999999", "0"},
      {"\"5\"", "true", "6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " + " + c.ticks);
    const json::Value value = json::parse(c.value), ticks = json::parse(c.ticks);
    EXPECT_EQ(outcome([&] { return int_step(value, ticks); }), c.expected);
  }
}

// Python's 4300-digit limit applies both to reading a text and to writing the sum.
TEST(DecimalIntStep, DigitLimitOfPythonInt) {
  const std::string nines(4300, '9');
  // Both ends sit exactly on the limit: 4300 digits are read, and subtracting one leaves 4300
  // digits to write.
  EXPECT_EQ(int_step(json::Value(nines), json::Value(-1)), std::string(4299, '9') + "8");
  EXPECT_EQ(outcome([&] { return int_step(json::Value(nines + "9"), json::Value(0)); }),
            "!ValueError");
  // The limit counts digits as written, leading zeros included, so 4301 zeros are refused although
  // the value is 0.
  EXPECT_EQ(outcome([&] { return int_step(json::Value(std::string(4301, '0')), json::Value(0)); }),
            "!ValueError");
  // With 4001 digits the text is within the limit, and the leading zeros do not come back in the
  // result.
  EXPECT_EQ(int_step(json::Value(std::string(4000, '0') + "7"), json::Value(1)), "8");
  // Reading succeeds here and writing fails, because 4300 nines plus one is a number of 4301
  // digits.
  EXPECT_EQ(outcome([&] { return int_step(json::Value(nines), json::Value(1)); }), "!ValueError");
  // The operand is already an integer, so no text is read and only the writing of the sum can hit
  // the limit.
  EXPECT_EQ(outcome([&] { return int_step(json::Value(json::BigInt{nines}), json::Value(1)); }),
            "!ValueError");
}

// Texts and exponents far beyond the digits that matter must neither change
// the rounding nor cost time in proportion to the exponent gap.
TEST(DecimalFloatStep, LongOperandsAndFarExponents) {
  // A one, 5000 zeros and a one: 5002 digits, of which the last lies far below the 28 that are
  // kept. After "0." it is just above 0.1, and with E-5001 it is just above 1.
  const std::string long_digits = "1" + std::string(5000, '0') + "1";
  EXPECT_EQ(float_step(json::Value("0." + long_digits), json::Value(1)),
            "0.2000000000000000000000000000");
  EXPECT_EQ(float_step(json::Value(long_digits + "E-5001"), json::Value(-1)),
            "0.9000000000000000000000000000");
  // A tie is broken by a far sticky digit, or else to even.
  const std::string tie = "1.0000000000000000000000000005";
  EXPECT_EQ(float_step(json::Value(tie + std::string(3000, '0') + "1"), json::Value(0)),
            "1.000000000000000000000000001");
  EXPECT_EQ(float_step(json::Value(tie + std::string(3000, '0')), json::Value(0)),
            "1.000000000000000000000000000");
  // The exponents lie almost two million places apart. The small operand cannot reach the kept
  // digits, yet the result is still padded to 28 digits because the sum is inexact.
  EXPECT_EQ(decimal_step(json::Value("1E+999999"), json::Value(1), json::Value("1E-999999")),
            "1.000000000000000000000000000E+999999");
  // The exact difference is a hair below 5E+999970, so a correct rounding has to come back up to
  // 5.000 and not stop at 4.999.
  EXPECT_EQ(decimal_step(json::Value("5E+999970"), json::Value(1), json::Value("-1E-999999")),
            "5.000000000000000000000000000E+999970");
  // A zero has no digits to keep, so its large exponent must not push the small operand out. The
  // sum is the small operand itself, without padding.
  EXPECT_EQ(decimal_step(json::Value("0E+999999"), json::Value(1), json::Value("1E-999999")),
            "1E-999999");
}

// The messages are Python's, because they reach the log as the failure's text.
TEST(DecimalSteps, FailureMessagesAreThoseOfPython) {
  struct MessageCase {
    // A plain function pointer is enough because the lambdas capture nothing, so each one has to
    // build its own operands.
    std::string (*step)();
    const char* message;
  };
  // The bracketed name can be more specific than the class of the exception: "abc" reports
  // ConversionSyntax here, while the table of float steps lists the same input as
  // InvalidOperation.
  const MessageCase cases[] = {
      {[] { return float_step(json::Value("abc"), json::Value(1)); },
       "[<class 'decimal.ConversionSyntax'>]"},
      {[] { return float_step(json::Value("sNaN"), json::Value(1)); },
       "[<class 'decimal.InvalidOperation'>]"},
      {[] { return decimal_step(json::Value("1"), json::Value(10), json::Value("9E+999999")); },
       "[<class 'decimal.Overflow'>]"},
      {[] { return float_step(json::Value("1"), json::Value(1.5)); },
       "unsupported operand type(s) for *: 'float' and 'decimal.Decimal'"},
      {[] { return float_step(json::Value("1"), json::Value("2")); },
       "can't multiply sequence by non-int of type 'decimal.Decimal'"},
      {[] { return float_step(json::Value(), json::Value(1)); },
       "conversion from NoneType to Decimal is not supported"},
      {[] { return float_step(json::Value(json::Array{json::Value(0)}), json::Value(1)); },
       "argument must be a sequence of length 3"},
      {[] { return int_step(json::Value("3.0"), json::Value(1)); },
       "invalid literal for int() with base 10: '3.0'"},
      {[] { return int_step(json::Value("it's"), json::Value(1)); },
       "invalid literal for int() with base 10: \"it's\""},
      {[] { return int_step(json::Value("\t\xc3\xa9\n"), json::Value(1)); },
       "invalid literal for int() with base 10: '\\t\xc3\xa9\\n'"},
      {[] {
         return int_step(json::Value(std::numeric_limits<double>::quiet_NaN()), json::Value(1));
       },
       "cannot convert float NaN to integer"},
      {[] {
         return int_step(json::Value(-std::numeric_limits<double>::infinity()), json::Value(1));
       },
       "cannot convert float infinity to integer"},
      {[] { return int_step(json::Value(json::Object{}), json::Value(1)); },
       "int() argument must be a string, a bytes-like object or a real number, not 'dict'"},
      {[] { return int_step(json::Value("7"), json::Value("1")); },
       "unsupported operand type(s) for +: 'int' and 'str'"},
      {[] { return int_step(json::Value(std::string(400, '9')), json::Value(0.5)); },
       "int too large to convert to float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Catching the common base lets one loop cover both DecimalError and json::TypeError. Only the
    // message is compared, as the classes are checked by the tables above.
    try {
      c.step();
      // Without this line a step that returns normally would pass unnoticed.
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  try {
    // The repr of 300 letters has 302 characters with its quotes. Cut to 200, it keeps the opening
    // quote and 199 letters, so the expected text has no closing quote.
    int_step(json::Value(std::string(300, 'x')), json::Value(1));
    ADD_FAILURE() << "no failure";
  } catch (const DecimalError& e) {
    // "%.200R": the repr is cut to 200 characters.
    EXPECT_EQ(std::string(e.what()),
              "invalid literal for int() with base 10: '" + std::string(199, 'x'));
  }
}

}  // namespace
}  // namespace tessaline::decimal
