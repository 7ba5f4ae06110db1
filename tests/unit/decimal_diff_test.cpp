// Differential tests of the three dial steps against Python itself: many
// generated (value, ticks, steps) cases, all sent through one Python process
// (tests/support/decimal_oracle.py), and compared result by result: the text,
// or the class of the failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "decimal/decimal.hpp"

namespace tessaline::decimal {
namespace {

// Generates random cases from a fixed seed, lets Python answer them once for the suite, and then
// runs the C++ steps on the same cases and compares. Small generator functions build JSON texts
// for each operand, weighted towards rounding edges, exponent limits and malformed input; generate
// combines them into cases. Both sides reduce a result to "ok" with a text or "err" with a Python
// class name. Cases and answers are matched by position, so their order must not change between
// writing and comparing.
std::size_t diff_count() {
  // An unset and an empty variable both fall back to the built-in count. The count is per kind:
  // 1000 means 3000 cases.
  if (const char* env = std::getenv("TESSALINE_DIFF_COUNT"); env != nullptr && *env != '\0')
    return static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
  return TESSALINE_DIFF_COUNT;
}

// splitmix64: the same sequence on every platform and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state only moves on by a constant; the shifts and multiplications, which wrap modulo
    // 2^64, scramble a copy of it.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must not be 0, since the remainder would be undefined.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Both ends are included: between(-3, 3) draws below(7), 0 to 6, and shifts it to -3 to 3.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }
  bool percent(unsigned p) { return below(100) < p; }
  // Takes the length from the array's type, so a braced list can be passed directly. The result
  // then refers into a temporary that ends with the full expression, so callers must use or copy
  // the item at once.
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Goes through the JSON writer so that quotes, backslashes and control characters are escaped.
std::string quoted(const std::string& text) { return json::dump(json::Value(text)); }

// Digit strings shaped to land on rounding boundaries: ties, carries, zeros.
std::string digits(Rng& rng, std::size_t n) {
  // n must be at least 1, because the shapes below write to the first or last digit.
  std::string d(n, '0');
  for (auto& c : d) c = static_cast<char>('0' + rng.below(10));
  switch (rng.below(7)) {
    case 0:
      // Rounding such a number up carries through every digit, as 999 becomes 1000.
      d.assign(n, '9');
      break;
    case 1:
      d.assign(n, '0');
      d[0] = '1';
      break;
    case 2:
      d.back() = '5';
      break;
    case 3: {
      // An exact tie when cut before the 5: 12345 with at = 2 becomes 12500, halfway between 12000
      // and 13000.
      const std::size_t at = rng.below(n);
      d[at] = '5';
      for (std::size_t k = at + 1; k < n; ++k) d[k] = '0';
      break;
    }
    case 4: {
      // Just below a tie: 12345 with at = 2 becomes 12499, which rounds to 12000. Rounding in
      // stages, with halves going up, would reach 12500 and then 13000.
      const std::size_t at = rng.below(n);
      d[at] = '4';
      for (std::size_t k = at + 1; k < n; ++k) d[k] = '9';
      break;
    }
    default:
      break;
  }
  return d;
}

// Besides ASCII blanks these are U+00A0, U+3000 and U+2003 in UTF-8 and the control character
// 0x1c, which Python's strip also removes.
const char* const kSpaces[] = {" ",        "\t",           "\n",           "  ",
                               "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\x83", "\x1c"};

// A text of Decimal's number grammar, sometimes dressed the ways Python accepts.
std::string number_text(Rng& rng) {
  // Many lengths lie around 28, the default precision of Python's decimal context, so that results
  // fall just inside and just outside it.
  static const std::size_t kLengths[] = {1,  1,  2,  3,  4,  7,  12, 20, 26, 27,
                                         28, 28, 29, 29, 30, 31, 40, 56, 60, 100};
  const std::size_t n = rng.percent(1) ? 2000 : rng.pick(kLengths);
  std::string d = digits(rng, n);
  std::int64_t int_digits = static_cast<std::int64_t>(n);
  if (rng.percent(50)) {
    // The position may be 0 or n, which gives forms such as ".5" and "5.".
    const std::size_t at = rng.below(n + 1);
    d.insert(at, 1, '.');
    int_digits = static_cast<std::int64_t>(at);
  }
  std::string text = rng.pick({"", "", "", "-", "+"}) + d;
  std::int64_t e = 0;
  bool has_exponent = true;
  switch (rng.below(8)) {
    case 0:
    case 1:
    case 2:
      has_exponent = false;
      break;
    case 3:
    case 4:
      e = rng.between(-40, 40);
      break;
    case 5:
      // With a first digit other than 0 the adjusted exponent is e + int_digits - 1, so this
      // covers 999995 to 1000001, on both sides of 999999.
      e = 999999 - int_digits + rng.between(-3, 3);
      break;  // near Emax
    case 6:
      // By the same sum the adjusted exponent runs from -1000040 to -999997, across Emin at
      // -999999 and Etiny at -1000026 for 28 digits.
      e = -999999 - int_digits + rng.between(-40, 3);
      break;  // near Emin and Etiny
    default: {
      static const char* const kHuge[] = {"1000000000000000000",       "999999999999999999",
                                          "99999999999999999999",      "-1999999999999999997",
                                          "-1999999999999999998",      "-99999999999999999999",
                                          "00000000000000000000000005"};
      text += rng.pick({"e", "E"});
      text += rng.pick(kHuge);
      // This branch has written its own exponent; a second one from the block below would spoil
      // the text.
      has_exponent = false;
    }
  }
  if (has_exponent) {
    text += rng.pick({"e", "E"});
    if (e >= 0 && rng.percent(30)) text += '+';
    if (e < 0) text += '-';
    // The zero goes between sign and digits, which is why the sign is written separately: -7 can
    // become -07.
    if (rng.percent(10)) text += '0';
    text += std::to_string(e < 0 ? -e : e);
  }
  // Done while the text is still ASCII. After the next two steps an underscore could land inside a
  // multi-byte character.
  if (rng.percent(6)) text.insert(rng.below(text.size() + 1), 1, '_');
  if (rng.percent(3)) {  // an Arabic-Indic digit for an ASCII one
    // These digits are the bytes d9 a0 to d9 a9 in UTF-8, so '5' becomes d9 a5. Only the first
    // digit is replaced, so longer numbers mix two scripts.
    const std::size_t at = text.find_first_of("0123456789");
    if (at != std::string::npos)
      text.replace(at, 1, std::string("\xd9") + static_cast<char>('\xa0' + (text[at] - '0')));
  }
  if (rng.percent(6)) text = rng.pick(kSpaces) + text + rng.pick(kSpaces);
  return text;
}

std::string special_text(Rng& rng) {
  // "infinite" and "in" are near misses that Decimal rejects.
  static const char* const kWords[] = {"NaN",  "nan",      "sNaN",     "SNAN",     "Inf",
                                       "inf",  "Infinity", "INFINITY", "infinite", "in",
                                       "snan", "-NaN",     "-Inf",     "+sNaN"};
  static const std::size_t kPayloads[] = {0, 0, 0, 1, 3, 28, 29, 35};
  std::string text = rng.pick(kWords);
  // The digits become a NaN's payload, with lengths around the 28-digit precision; after an
  // infinity they make the text invalid.
  if (rng.percent(40)) text += digits(rng, 40).substr(0, rng.pick(kPayloads));
  return text;
}

std::string bad_text(Rng& rng) {
  static const char kChars[] = "0123456789.eE+-_ xnaIN";
  // Lone surrogates, fullwidth digits and U+0085 before a digit. The last literal is split because
  // a hex escape would take the following 1 as part of itself.
  if (rng.percent(5))
    return rng.pick({"\xed\xa0\x80", "1\xed\xb0\x80", "\xef\xbc\x91", "\xef\xbc\x91\xef\xbc\x90",
                     "\xc2\x85"
                     "1"});
  std::string text;
  // The length is 0 to 8, so the empty text occurs. The - 1 leaves out the array's terminating
  // zero.
  for (std::size_t n = rng.below(9); n > 0; --n) text += kChars[rng.below(sizeof kChars - 1)];
  return text;
}

std::string int_literal(Rng& rng) {
  switch (rng.below(6)) {
    case 0:
      return rng.pick({"9223372036854775807", "-9223372036854775808", "0", "-0"});
    case 1:
      // The leading 1 avoids a leading zero, which JSON forbids. With 19 to 48 digits in all, the
      // values fall on both sides of the 64-bit limit.
      return (rng.percent(50) ? "-" : "") + std::string("1") + digits(rng, 18 + rng.below(30));
    case 2:
      return std::to_string(rng.between(-1000000000, 1000000000));
    default:
      return std::to_string(rng.between(-1000, 1000));
  }
}

std::string double_literal(Rng& rng) {
  // Includes the non-finite words that Python's json accepts, the smallest subnormal 5e-324, and
  // 1e400, which overflows to infinity.
  static const char* const kFixed[] = {"NaN",    "Infinity", "-Infinity",
                                       "0.1",    "-0.0",     "0.0",
                                       "5e-324", "1e-320",   "1.7976931348623157e308",
                                       "1e400",  "2.5",      "-2.7",
                                       "1e16",   "0.3",      "1e22"};
  if (rng.percent(30)) return rng.pick(kFixed);
  std::string m = digits(rng, 1 + rng.below(17));
  // The first digit is 1 to 9, so the literal has one significant digit before the point.
  m[0] = static_cast<char>('1' + rng.below(9));
  std::string text =
      (rng.percent(30) ? "-" : "") + m.substr(0, 1) + "." + (m.size() > 1 ? m.substr(1) : "0");
  // The range goes past both ends of a double, so some literals become zero or infinity.
  if (rng.percent(70)) text += "e" + std::to_string(rng.between(-330, 310));
  return text;
}

// Python's Decimal also takes a sign, a digit list and an exponent. The first line returns lists
// of the wrong length; the rest now and then spoils one of the three parts.
std::string tuple_literal(Rng& rng) {
  if (rng.percent(10)) return rng.pick({"[]", "[0, [1]]", "[0, [1], 1, 2]"});
  std::string t = "[";
  t += rng.percent(90) ? rng.pick({"0", "1", "true"})
                       : rng.pick({"2", "-1", "0.0", "\"0\"", "99999999999999999999"});
  t += ", [";
  for (std::size_t n = rng.below(31), k = 0; k < n; ++k) {
    if (k) t += ", ";
    t += rng.percent(97) ? std::string(1, static_cast<char>('0' + rng.below(10)))
                         : rng.pick({"10", "1.5", "\"1\"", "true", "-1"});
  }
  t += "], ";
  if (rng.percent(70)) {
    // The larger exponents sit within 40 of 999999, so up to 30 digits can push the value over the
    // limit.
    t += std::to_string(rng.percent(80) ? rng.between(-40, 10) : 999999 - rng.between(0, 40));
  } else {
    t += rng.pick({"\"F\"", "\"n\"", "\"N\"", "\"x\"", "1.5", "null", "99999999999999999999",
                   "-1000000000000000000"});
  }
  return t + "]";
}

// A JSON value that Decimal() is given.
std::string decimal_operand(Rng& rng) {
  // Drawn once, so the thresholds are cumulative: 55 percent numbers, then 8 percent special
  // words, 5 percent bad texts, and so on.
  const auto r = rng.below(100);
  if (r < 55) return quoted(number_text(rng));
  if (r < 63) return quoted(special_text(rng));
  if (r < 68) return quoted(bad_text(rng));
  if (r < 80) return int_literal(rng);
  if (r < 92) return double_literal(rng);
  if (r < 94) return rng.pick({"true", "false"});
  if (r < 97) return tuple_literal(rng);
  return rng.pick({"null", "{}", "{\"a\": 1}"});
}

std::string ticks_literal(Rng& rng) {
  const auto r = rng.below(100);
  if (r < 72) return std::to_string(rng.between(-12, 12));
  if (r < 80) return int_literal(rng);
  if (r < 85) return rng.pick({"true", "false"});
  if (r < 91) return double_literal(rng);
  return rng.pick({"\"1\"", "null", "[1]", "{}", "\"\""});
}

// A value and a step whose exponents sit close together, so that their sum
// rounds in every way: ties, carries into a new digit, cancellation.
void aligned_pair(Rng& rng, std::string& value, std::string& steps) {
  // Mostly moderate exponents; the three fixed bases put the pair near the upper or lower exponent
  // limit.
  const std::int64_t base =
      rng.percent(70) ? rng.between(-40, 10) : rng.pick({999960, -1000050, -999990});
  auto operand = [&](std::int64_t e) {
    static const std::size_t kLengths[] = {1, 2, 5, 27, 28, 29, 30, 33};
    return std::string(rng.percent(30) ? "-" : "") + digits(rng, rng.pick(kLengths)) + "E" +
           std::to_string(e);
  };
  value = quoted(operand(base));
  // An offset of up to 35 is more than the 28 digits of precision, so some pairs overlap and
  // others lie wholly apart.
  steps = quoted(operand(base + rng.between(-35, 35)));
}

std::string int_text(Rng& rng) {
  // Python's int accepts some of these, such as "007" and "0_0", and refuses others, such as
  // "3.0", "0x10" and the superscript two.
  static const char* const kOdd[] = {"3.0",
                                     "1e5",
                                     "0x10",
                                     "",
                                     " ",
                                     "+",
                                     "-",
                                     "\xd9\xa1\xd9\xa2",
                                     "1 2",
                                     "12a",
                                     "0_0",
                                     "007",
                                     "\xe2\x80\x83"
                                     "5\xc2\xa0",
                                     "\x1c"
                                     "5",
                                     "1\xc2\xb2"};
  if (rng.percent(12)) return rng.pick(kOdd);
  static const std::size_t kLengths[] = {1, 1, 2, 3, 5, 18, 19, 20, 40};
  std::size_t n = rng.pick(kLengths);
  // Straddles 4300 digits, Python's default limit for converting between int and text.
  if (rng.percent(2)) n = static_cast<std::size_t>(rng.between(4299, 4301));
  std::string text = digits(rng, n);
  if (rng.percent(15) && text.size() > 1) {
    // Lands between two digits, where Python allows a single underscore but not a double one. One
    // at either end, added below, is refused too.
    const std::size_t at = 1 + rng.below(text.size() - 1);
    text.insert(at, rng.percent(70) ? "_" : "__");
  }
  if (rng.percent(3)) text = rng.percent(50) ? "_" + text : text + "_";
  text = rng.pick({"", "", "", "-", "+", " -"}) + text;
  if (rng.percent(10)) text = rng.pick(kSpaces) + text + rng.pick(kSpaces);
  return text;
}

std::string int_operand(Rng& rng) {
  const auto r = rng.below(100);
  if (r < 55) return quoted(int_text(rng));
  // Exactly at the digit limit: one more than this number already needs 4301 digits.
  if (r < 70) return rng.percent(3) ? std::string(4300, '9') : int_literal(rng);
  if (r < 85) return double_literal(rng);
  if (r < 90) return rng.pick({"true", "false"});
  return rng.pick({"null", "[1]", "{}"});
}

struct Case {
  std::string kind;                 // "float", "decimal" or "int"
  std::string value, ticks, steps;  // JSON texts
  // The operands are JSON texts already, so they go in without quotes; only the kind is quoted
  // here.
  std::string line() const {
    return "[\"" + kind + "\", " + value + ", " + ticks + ", " + steps + "]";
  }
};

std::vector<Case> generate(std::size_t count) {
  // With a fixed seed and one round after another, a larger count in the same build starts with
  // the same cases as a smaller one.
  Rng rng(20240611);
  std::vector<Case> cases;
  cases.reserve(3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    cases.push_back({"float", decimal_operand(rng), ticks_literal(rng), "null"});
    // Value and steps stay empty until one of the branches below fills them, either as a matched
    // pair or independently.
    Case d{"decimal", "", ticks_literal(rng), ""};
    if (rng.percent(35)) {
      aligned_pair(rng, d.value, d.steps);
    } else {
      d.value = decimal_operand(rng);
      d.steps = decimal_operand(rng);
    }
    cases.push_back(d);
    cases.push_back({"int", int_operand(rng), ticks_literal(rng), "null"});
  }
  return cases;
}

// Gives the result the shape that the oracle's answers are put into. Failures become the Python
// class name, so the message itself is not compared; any other exception escapes and fails the
// test.
std::string ours(const Case& c) {
  try {
    const json::Value value = json::parse(c.value), ticks = json::parse(c.ticks);
    if (c.kind == "float") return "ok " + float_step(value, ticks);
    if (c.kind == "int") return "ok " + int_step(value, ticks);
    return "ok " + decimal_step(value, ticks, json::parse(c.steps));
  } catch (const DecimalError& e) {
    return "err " + e.python_class();
  } catch (const json::TypeError&) {
    return "err TypeError";
  }
}

// Operands can be thousands of digits long, which would bury a failure message.
std::string shorten(const std::string& s) { return s.size() <= 400 ? s : s.substr(0, 400) + "..."; }

// Python's results of all cases, computed once for the whole suite.
class DecimalDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases_ = new std::vector<Case>(generate(diff_count()));
    expected_ = new std::vector<std::string>();
    namespace fs = std::filesystem;
    // A random suffix keeps test runs at the same time from writing to each other's files.
    const std::string stem = "tessaline-decimal-" + std::to_string(std::random_device{}());
    const fs::path in = fs::temp_directory_path() / (stem + "-cases.jsonl");
    const fs::path out = fs::temp_directory_path() / (stem + "-results.jsonl");
    {
      // The stream lives in its own block so that the file is flushed and closed before Python
      // opens it.
      std::ofstream f(in, std::ios::binary);
      for (const auto& c : *cases_) f << c.line() << '\n';
    }
    const fs::path oracle = fs::path(TESSALINE_TEST_DIR) / "support" / "decimal_oracle.py";
    const std::string command = "\"" + std::string(TESSALINE_PYTHON) + "\" \"" + oracle.string() +
                                "\" \"" + in.string() + "\" \"" + out.string() + "\"";
    // Only kept here; compare checks it, so a failed oracle is reported by each of the tests.
    status_ = std::system(command.c_str());
    std::ifstream f(out, std::ios::binary);
    // If the results file is missing, no line is read and the size check in compare fails.
    for (std::string line; std::getline(f, line);) {
      const json::Value r = json::parse(line);
      // Each line is an array of status and text, joined by a space just as ours writes them.
      expected_->push_back(r.as_array()[0].as_string() + " " + r.as_array()[1].as_string());
    }
    // With an error code remove does not throw, so a file that was never written causes no failure
    // here.
    std::error_code ignored;
    fs::remove(in, ignored);
    fs::remove(out, ignored);
  }
  static void TearDownTestSuite() {
    delete cases_;
    delete expected_;
  }

  static void compare(const std::string& kind) {
    ASSERT_EQ(status_, 0) << "the Python oracle failed";
    // Guards the indexing below: a short answer list would otherwise be read past its end.
    ASSERT_EQ(expected_->size(), cases_->size());
    std::size_t compared = 0, mismatches = 0;
    for (std::size_t i = 0; i < cases_->size(); ++i) {
      const Case& c = (*cases_)[i];
      // Skips by kind but keeps the index over all cases, since the expected results are stored
      // for all kinds together.
      if (c.kind != kind) continue;
      ++compared;
      const std::string got = ours(c);
      // The counter goes up on every difference, but only the first 20 are printed; the final
      // check reports the full number.
      if (got != (*expected_)[i] && ++mismatches <= 20) {
        ADD_FAILURE() << "case " << shorten(c.line()) << "\n  ours:   " << shorten(got)
                      << "\n  Python: " << shorten((*expected_)[i]);
      }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << compared << " " << kind << " cases";
  }

  static std::vector<Case>* cases_;
  static std::vector<std::string>* expected_;
  static int status_;
};

std::vector<Case>* DecimalDifferential::cases_ = nullptr;
std::vector<std::string>* DecimalDifferential::expected_ = nullptr;
// Starts as a failure, so compare cannot pass unless the oracle has run and returned 0.
int DecimalDifferential::status_ = -1;

TEST_F(DecimalDifferential, FloatStepMatchesPython) { compare("float"); }
TEST_F(DecimalDifferential, DialInvokeStepMatchesPython) { compare("decimal"); }
TEST_F(DecimalDifferential, IntStepMatchesPython) { compare("int"); }

}  // namespace
}  // namespace tessaline::decimal
