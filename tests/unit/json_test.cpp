// Golden tables for the JSON reader and writer, truth and loose equality.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "json/json.hpp"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
// Left undefined on other platforms, where the #if further down takes the name as 0 and drops the
// small-stack test.
#define TESSALINE_HAVE_PTHREAD 1
#endif

namespace json = tessaline::json;
using json::Value;

namespace {

// Pins down the JSON reader, writer, truth test and both kinds of equality with tables of texts
// and exact results. Most checks send a text through parse and then look at the dumped text, the
// error message or the typed value, so reader and writer are often tested together. The depth
// tests build their texts by program and take every operation to the nesting limit. Expected dumps
// follow the writer's own layout, with one space after each comma and colon.
std::string round_trip(const std::string& text) { return json::dump(json::parse(text)); }

// A text that parses yields "(accepted)", which equals no expected message, so a wrongly accepted
// text shows up as a plain mismatch. Exceptions other than ParseError pass through and fail the
// test.
std::string parse_error(const std::string& text) {
  try {
    json::parse(text);
  } catch (const json::ParseError& e) {
    return e.what();
  }
  return "(accepted)";
}

// The form of the text decides the type: a fraction or exponent gives floating even for a whole
// number such as 1E2, and plain digits give integer, or big_integer outside the signed 64-bit
// range. That is why -0 loses its sign and -0.0 keeps it.
TEST(JsonNumbers, ReadExactlyAndWriteBack) {
  struct Case {
    const char* text;
    json::Type type;
    const char* dumped;
  };
  // 9007199254740993.0 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
  // 9007199254740992.0. The two long texts with e-300 and e300 have digits and an exponent that
  // are harmless apart but leave the double range together, so the exponent alone cannot decide on
  // 0.0 or Infinity.
  const Case cases[] = {
      {"0", json::Type::integer, "0"},
      {"-0", json::Type::integer, "0"},
      {"-0.0", json::Type::floating, "-0.0"},
      {"-0e0", json::Type::floating, "-0.0"},
      {"9223372036854775807", json::Type::integer, "9223372036854775807"},
      {"-9223372036854775808", json::Type::integer, "-9223372036854775808"},
      {"9223372036854775808", json::Type::big_integer, "9223372036854775808"},
      {"-9223372036854775809", json::Type::big_integer, "-9223372036854775809"},
      {"99999999999999999999", json::Type::big_integer, "99999999999999999999"},
      {"123456789012345678901234567890", json::Type::big_integer, "123456789012345678901234567890"},
      {"1E2", json::Type::floating, "100.0"},
      {"1e+2", json::Type::floating, "100.0"},
      {"25e-1", json::Type::floating, "2.5"},
      {"1e400", json::Type::floating, "Infinity"},
      {"-1e400", json::Type::floating, "-Infinity"},
      {"1e-400", json::Type::floating, "0.0"},
      {"-1e-400", json::Type::floating, "-0.0"},
      {"0.000000000000000000000000000000000000000000001e-300", json::Type::floating, "0.0"},
      {"1000000000000000000000000000000000e300", json::Type::floating, "Infinity"},
      {"9007199254740993.0", json::Type::floating, "9007199254740992.0"},
      {"2.2250738585072011e-308", json::Type::floating, "2.225073858507201e-308"},
      {"NaN", json::Type::floating, "NaN"},
      {"Infinity", json::Type::floating, "Infinity"},
      {"-Infinity", json::Type::floating, "-Infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = json::parse(c.text);
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(json::dump(v), c.dumped);
  }
  // The magnitude 9223372036854775808 does not fit a signed 64-bit integer though its negative
  // does, so the sign must be taken into account before the range is judged. One further down, the
  // digits are kept as text with the minus sign.
  EXPECT_EQ(json::parse("-9223372036854775808").as_int(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::parse("-9223372036854775809").as_big_int().digits, "-9223372036854775809");
}

TEST(JsonStrings, EscapesReadAndWrittenAsPythonDoes) {
  struct Case {
    const char* text;
    const char* dumped;
  };
  const Case cases[] = {
      {R"("plain / text")", R"("plain / text")"},
      {R"("\" \\ \/ \b \f \n \r \t")", R"("\" \\ / \b \f \n \r \t")"},
      {R"("\u0000\u001f\u007f\u0080")", R"("\u0000\u001f\u007f\u0080")"},
      {"\"\x7f\"", R"("\u007f")"},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", R"("\u00e9\u20ac\ud83d\ude00")"},
      {R"("\u00E9\u20AC")", R"("\u00e9\u20ac")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\ud800")", R"("\ud800")"},
      {R"("\udc00\ud800")", R"("\udc00\ud800")"},
      {R"("\ud800\ud800\udc00")", R"("\ud800\ud800\udc00")"},
      {R"("\ud800x\udc00")", R"("\ud800x\udc00")"},
      {R"("\uDBFF\uDFFF")", R"("\udbff\udfff")"},
      {"\"\xF4\x8F\xBF\xBF\"", R"("\udbff\udfff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(round_trip(c.text), c.dumped);
  }
  // A pair of escapes makes one code point; a lone surrogate stays as WTF-8.
  EXPECT_EQ(json::parse(R"("\ud83d\ude00")").as_string(), "\xF0\x9F\x98\x80");
  // These three bytes are U+D800 in the three-byte pattern. Given raw in a text the same bytes are
  // refused as invalid UTF-8, as the error table shows; here they come from an escape.
  EXPECT_EQ(json::parse(R"("\ud800")").as_string(), "\xED\xA0\x80");
}

// The sixteen- and eight-byte scans must stop at a special byte wherever it
// falls in a step, and pass the plain bytes at the edges of the ranges.
TEST(JsonStrings, SpecialByteAtEveryOffset) {
  struct Special {
    std::string raw, escaped_in, dumped;
  };
  // The last entry holds the plain neighbours of the special bytes: ! and # lie on either side of
  // the quote, [ and ] on either side of the backslash, space follows the control characters and ~
  // comes just before DEL. A range check that is off by one would escape or stop at one of them.
  const Special specials[] = {
      {"\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\"},
      {"\n", "\\n", "\\n"},
      {"\x1f", "\\u001f", "\\u001f"},
      {"\x7f", "\x7f", "\\u007f"},
      {"\xC3\xA9", "\xC3\xA9", "\\u00e9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\\ud83d\\ude00"},
      {"\x01", "\\u0001", "\\u0001"},
      {" ~!#[]", " ~!#[]", " ~!#[]"},
  };
  for (const Special& s : specials) {
    // Offsets 0 to 39 put the special byte at each position of two whole sixteen-byte steps and
    // into a third. The tail of 20 is longer than one step, so the scan must also pick up properly
    // after the special byte.
    for (std::size_t before = 0; before < 40; ++before) {
      SCOPED_TRACE(s.dumped + " after " + std::to_string(before));
      const std::string head(before, 'a'), tail(20, 'b');
      const Value v = json::parse("\"" + head + s.escaped_in + tail + "\"");
      EXPECT_EQ(v.as_string(), head + s.raw + tail);
      EXPECT_EQ(json::dump(v), "\"" + head + s.dumped + tail + "\"");
    }
  }
  const std::string big(100000, 'x');
  EXPECT_EQ(json::parse("\"" + big + "\"").as_string(), big);
  EXPECT_EQ(json::dump(Value(big + "\n")), "\"" + big + "\\n\"");
}

TEST(JsonStrings, WriterToleratesBytesThatAreNotText) {
  EXPECT_EQ(json::dump(Value(std::string("a\xFF"
                                         "b\xC3"))),
            R"("a\ufffdb\ufffd")");
  // The text already in out must survive, since dump_string_to appends.
  std::string out = "x";
  json::dump_string_to(out, "\xED\xBF\xBF");  // a lone low surrogate written as WTF-8
  EXPECT_EQ(out, R"(x"\udfff")");
}

TEST(JsonObjects, RepeatedNameKeepsFirstPlaceAndLastValue) {
  EXPECT_EQ(round_trip(R"({"a": 1, "b": 2, "a": 3})"), R"({"a": 3, "b": 2})");
  EXPECT_EQ(round_trip(R"({"a": 1, "\u0061": [2]})"), R"({"a": [2]})");
  EXPECT_EQ(round_trip(R"({"z": 1, "y": {"q": 1, "q": 2}, "x": 0})"),
            R"({"z": 1, "y": {"q": 2}, "x": 0})");
  EXPECT_EQ(round_trip(R"( { } )"), "{}");
  EXPECT_EQ(round_trip("[ ]"), "[]");
  EXPECT_EQ(round_trip(" \t\n\r[1 ,\n2]\r\n"), "[1, 2]");
}

// Many members, half of them repeats, past the point where the reader
// switches from a linear search to its hash index.
TEST(JsonObjects, ManyMembersWithRepeats) {
  const int n = 100000;
  std::string text = "{";
  for (int i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  // Every even number comes a second time with its sign turned: k4 is first 4 and then -4. For k0
  // the text is -0, which reads as the integer 0, so the check with -i holds there too.
  for (int i = 0; i < n; i += 2)
    text += "\"k" + std::to_string(i) + "\": -" + std::to_string(i) + ", ";
  text += "\"end\": true}";
  const Value v = json::parse(text);
  const json::Object& obj = v.as_object();
  // The n first names and "end" count; the 50000 repeats must add nothing.
  ASSERT_EQ(obj.size(), static_cast<std::size_t>(n) + 1);
  int i = 0;
  for (const auto& [key, value] : obj) {
    // The last member, "end", holds a bool, so as_int would throw on it.
    if (i == n) break;
    ASSERT_EQ(key, "k" + std::to_string(i));
    ASSERT_EQ(value.as_int(), i % 2 == 0 ? -i : i);
    ++i;
  }
  EXPECT_TRUE(v.at("end").as_bool());
}

TEST(JsonErrors, MessagesFollowPython) {
  struct Case {
    // A std::string and not a pointer, because one text holds a NUL; that entry gives its length
    // of 4, without which the text would end at the NUL.
    std::string text;
    std::string message;
  };
  // char counts code points from 0, and column counts from 1 within the line. In the three-line
  // text, x is char 11 and the last line break is char 8, so it stands in column 3. In the text
  // with \xC3\xA9 and the four-byte character, x is char 7, while a count of bytes would give 11.
  // Numbers end where the grammar ends them: in 01 the 0 is complete and the 1 is extra data.
  const Case cases[] = {
      {"", "Expecting value: line 1 column 1 (char 0)"},
      {"   ", "Expecting value: line 1 column 4 (char 3)"},
      {"12 3", "Extra data: line 1 column 4 (char 3)"},
      {"01", "Extra data: line 1 column 2 (char 1)"},
      {"1.", "Extra data: line 1 column 2 (char 1)"},
      {"-", "Expecting value: line 1 column 1 (char 0)"},
      {"+1", "Expecting value: line 1 column 1 (char 0)"},
      {"nul", "Expecting value: line 1 column 1 (char 0)"},
      {"-NaN", "Expecting value: line 1 column 1 (char 0)"},
      {"[1,]", "Expecting value: line 1 column 4 (char 3)"},
      {"[1 2]", "Expecting ',' delimiter: line 1 column 4 (char 3)"},
      {"[", "Expecting value: line 1 column 2 (char 1)"},
      {"{", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8 (char 7)"},
      {"{'a': 1}", "Expecting property name enclosed in double quotes: line 1 column 2 (char 1)"},
      {"{\"a\" 1}", "Expecting ':' delimiter: line 1 column 6 (char 5)"},
      {"{\"a\": 1 \"b\": 2}", "Expecting ',' delimiter: line 1 column 9 (char 8)"},
      {"\"abc", "Unterminated string starting at: line 1 column 1 (char 0)"},
      {"[\"a\\", "Unterminated string starting at: line 1 column 2 (char 1)"},
      {"\"a\tb\"", "Invalid control character at: line 1 column 3 (char 2)"},
      {std::string("\"a\0\"", 4), "Invalid control character at: line 1 column 3 (char 2)"},
      {"\"\\x\"", "Invalid \\escape: line 1 column 2 (char 1)"},
      {"\"\\u12x4\"", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\u1234", "Invalid \\uXXXX escape: line 1 column 3 (char 2)"},
      {"\"\\ud800\\u12\"", "Invalid \\uXXXX escape: line 1 column 9 (char 8)"},
      {"[1,\n  2,\n  x]", "Expecting value: line 3 column 3 (char 11)"},
      {"[\"\xC3\xA9\xF0\x9F\x98\x80\", x]", "Expecting value: line 1 column 8 (char 7)"},
      {"\xEF\xBB\xBF[]", "Unexpected UTF-8 BOM (decode using utf-8-sig): line 1 column 1 (char 0)"},
      {"\"\xFF\"", "Invalid UTF-8 at: line 1 column 2 (char 1)"},
      {"\"\xED\xA0\x80\"", "Invalid UTF-8 at: line 1 column 2 (char 1)"},
      {"\"\xC0\x80\"", "Invalid UTF-8 at: line 1 column 2 (char 1)"},
      {"\"\xF4\x90\x80\x80\"", "Invalid UTF-8 at: line 1 column 2 (char 1)"},
      {"\"\xE2\x82\"", "Invalid UTF-8 at: line 1 column 2 (char 1)"},
      {"[\xC3\xA9]", "Expecting value: line 1 column 2 (char 1)"},
      {"\f1", "Expecting value: line 1 column 1 (char 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.message);
  }
}

TEST(JsonDepth, LimitIsExactAndDeepInputFailsCleanly) {
  auto arrays = [](int n) {
    return std::string(static_cast<std::size_t>(n), '[') +
           std::string(static_cast<std::size_t>(n), ']');
  };
  // Written just as the writer lays out objects, so the text can be compared directly with its own
  // dump.
  auto objects = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{\"a\": ";
    return s + "0" + std::string(static_cast<std::size_t>(n), '}');
  };
  EXPECT_EQ(json::dump(json::parse(arrays(500))), arrays(500));
  EXPECT_EQ(json::dump(json::parse(objects(500))), objects(500));
  EXPECT_NO_THROW(json::parse(arrays(json::MAX_DEPTH)));
  EXPECT_NO_THROW(json::parse(objects(json::MAX_DEPTH)));
  // The error points at the first bracket too many. MAX_DEPTH brackets fill chars 0 to 999, so the
  // next one is char 1000 in column 1001; a change of MAX_DEPTH changes this text.
  EXPECT_EQ(parse_error(arrays(json::MAX_DEPTH + 1)),
            "Maximum nesting depth exceeded: line 1 column 1001 (char 1000)");
  EXPECT_THROW(json::parse(objects(json::MAX_DEPTH + 1)), json::ParseError);
  // Far deeper than any stack would survive, closed and unclosed.
  EXPECT_THROW(json::parse(arrays(100000)), json::ParseError);
  EXPECT_THROW(json::parse(std::string(1000000, '[')), json::ParseError);
  EXPECT_THROW(json::parse(objects(100000)), json::ParseError);
}

// Past the first levels the reader, the writer and the comparisons walk with
// stacks of their own: the same results there as near the top.
TEST(JsonDepth, DeepLevelsBehaveAsShallowOnes) {
  // Even levels are objects and odd ones arrays, closed in reverse order: two levels around 0 give
  // {"a": [0]}. Both kinds of container are thus crossed on the way down.
  auto wrap = [](const std::string& inner, int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += i % 2 ? "[" : "{\"a\": ";
    s += inner;
    for (int i = levels - 1; i >= 0; --i) s += i % 2 ? "]" : "}";
    return s;
  };
  for (int levels : {1, 100}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(round_trip(wrap(R"({"k": 1, "x": [true, {}], "k": {"z": []}})", levels)),
              wrap(R"({"k": {"z": []}, "x": [true, {}]})", levels));
    const std::string error = parse_error(wrap(R"({"k": 1,})", levels));
    // The part after the first colon gives the position, which shifts with the number of levels,
    // so only the message itself is compared.
    EXPECT_EQ(error.substr(0, error.find(':')),
              "Expecting property name enclosed in double quotes");
    const Value one = json::parse(wrap(R"({"p": 1, "q": [2]})", levels));
    const Value same = json::parse(wrap(R"({"p": 1, "q": [2]})", levels));
    // Differs from one in member order, in 2.0 for 2 and in true for 1. loose_equals accepts all
    // three, while == must refuse, at depth as well as near the top.
    const Value loose = json::parse(wrap(R"({"q": [2.0], "p": true})", levels));
    const Value other = json::parse(wrap(R"({"p": 1, "q": [3]})", levels));
    EXPECT_TRUE(one == same);
    EXPECT_FALSE(one == loose);
    EXPECT_FALSE(one == other);
    EXPECT_TRUE(json::loose_equals(one, loose));
    EXPECT_FALSE(json::loose_equals(one, other));
    const Value copy = one;
    EXPECT_EQ(json::dump(copy), json::dump(one));
  }
}

#if TESSALINE_HAVE_PTHREAD
// Secondary threads on macOS get 512 KiB of stack: reading, writing, copying,
// comparing and destroying the deepest accepted value must fit in that on an
// editor thread, in every build (a Debug build once spent a kilobyte a level).
TEST(JsonDepth, DeepestValueFitsASmallThreadStack) {
  // With 1000 levels this leaves about 524 bytes a level, less whatever the thread needs besides.
  const std::size_t stack = 512u << 10;
  // Carries the text into the thread and the results out, so the expectations are checked on the
  // test's own thread. It has to outlive the thread, and is read only after the join.
  struct Job {
    std::string text;
    bool same = false;
    bool deeper_fails = false;
  } job;
  for (int i = 0; i < json::MAX_DEPTH; ++i) job.text += i % 2 ? "{\"k\": " : "[";
  // The innermost string is already in its escaped form, so that dump can give back exactly the
  // same text.
  job.text += "\"\\u00e9\"";
  for (int i = json::MAX_DEPTH - 1; i >= 0; --i) job.text += i % 2 ? "}" : "]";
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  pthread_t thread;
  // The lambda captures nothing, since pthread_create needs a plain function pointer; its data
  // comes through arg.
  auto run = [](void* arg) -> void* {
    auto* j = static_cast<Job*>(arg);
    // Both values are local to the thread function, so destroying them also happens on the small
    // stack.
    const Value v = json::parse(j->text);
    const Value copy = v;
    j->same = json::dump(v) == j->text && copy == v && json::loose_equals(copy, v);
    try {
      // One more bracket makes MAX_DEPTH + 1 levels. The error must be caught here, because an
      // exception that left the thread function would end the whole test program.
      json::parse("[" + j->text + "]");
    } catch (const json::ParseError&) {
      j->deeper_fails = true;
    }
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(job.same);
  EXPECT_TRUE(job.deeper_fails);
}
#endif

TEST(JsonTruth, PythonTruthOfValues) {
  struct Case {
    const char* text;
    bool truth;
  };
  // Strings and containers are judged by being empty or not, whatever they hold, so "false", "0"
  // and [0] are true. Among numbers only zeros are false; NaN is not equal to zero and so counts
  // as true.
  const Case cases[] = {
      {"null", false},
      {"false", false},
      {"true", true},
      {"0", false},
      {"-0", false},
      {"0.0", false},
      {"-0.0", false},
      {"1", true},
      {"-1", true},
      {"0.5", true},
      {"NaN", true},
      {"Infinity", true},
      {"99999999999999999999", true},
      {"\"\"", false},
      {"\"false\"", true},
      {"\"0\"", true},
      {"[]", false},
      {"[0]", true},
      {"{}", false},
      {"{\"a\": null}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::truthy(json::parse(c.text)), c.truth);
  }
}

TEST(JsonLooseEquals, PythonEqualityOfValues) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Integers and doubles are compared by exact value. Turning 9007199254740993 into a double first
  // would round it to 9007199254740992.0 and make the two look equal; the same holds for
  // 9223372036854775807 against 2^63. Member order in objects does not matter, element order in
  // arrays does, and NaN is unequal to NaN even inside an array.
  const Case cases[] = {
      {"1", "1.0", true},
      {"true", "1", true},
      {"true", "1.0", true},
      {"false", "0", true},
      {"false", "-0.0", true},
      {"true", "2", false},
      {"0.0", "-0.0", true},
      {"9007199254740993", "9007199254740992.0", false},
      {"9007199254740992", "9007199254740992.0", true},
      {"9223372036854775808", "9223372036854775808.0", true},
      {"9223372036854775807", "9223372036854775808.0", false},
      {"-9223372036854775808", "-9223372036854775808.0", true},
      {"100000000000000000000", "1e20", true},
      {"100000000000000000001", "1e20", false},
      {"123456789012345678901234567890", "123456789012345678901234567890", true},
      {"NaN", "NaN", false},
      {"[NaN]", "[NaN]", false},
      {"Infinity", "1e400", true},
      {"Infinity", "99999999999999999999", false},
      {"1.5", "1", false},
      {"\"1\"", "1", false},
      {"\"a\"", "\"\\u0061\"", true},
      {"null", "null", true},
      {"null", "false", false},
      {"null", "0", false},
      {"\"\"", "null", false},
      {"[]", "{}", false},
      {"[1, 2]", "[1.0, true]", false},
      {"[1, 2]", "[1.0, 2.0]", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1]", "[1, 1]", false},
      {"{\"a\": 1, \"b\": [true]}", "{\"b\": [1], \"a\": 1.0}", true},
      {"{\"a\": 1}", "{\"a\": 1, \"b\": 1}", false},
      {"{\"a\": 1}", "{\"b\": 1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " == " + c.b);
    const Value a = json::parse(c.a), b = json::parse(c.b);
    EXPECT_EQ(json::loose_equals(a, b), c.equal);
    // Asked the other way round as well, so that a mixed pair is tried with either type on the
    // left.
    EXPECT_EQ(json::loose_equals(b, a), c.equal);
  }
}

TEST(JsonValue, TypedAccessAndLookup) {
  const Value v = json::parse(R"({"s": "text", "i": 7, "d": 7.0, "a": [1], "o": {}, "n": null})");
  EXPECT_EQ(v.at("s").as_string(), "text");
  EXPECT_EQ(v.at("i").as_int(), 7);
  EXPECT_EQ(v.at("d").as_double(), 7.0);
  // A null pointer means that the name is absent; a member holding JSON null gives a pointer to a
  // null value, so callers can tell the two apart.
  EXPECT_EQ(v.find("missing"), nullptr);
  ASSERT_NE(v.find("n"), nullptr);
  EXPECT_TRUE(v.find("n")->is_null());
  // Typed access does not convert between integer and floating, even where 7 and 7.0 have the same
  // value.
  EXPECT_THROW(v.at("i").as_double(), json::TypeError);
  EXPECT_THROW(v.at("d").as_int(), json::TypeError);
  EXPECT_THROW(v.at("s").as_object(), json::TypeError);
  EXPECT_THROW(v.at("a").find("x"), json::TypeError);
  try {
    (void)v.at("payload");
    ADD_FAILURE() << "no KeyError";
  } catch (const tessaline::python::KeyError& e) {
    // The quotes are part of the text, as Python shows the repr of the missing key.
    EXPECT_STREQ(e.what(), "'payload'");
  }
  try {
    (void)v.at("i").as_string();
    ADD_FAILURE() << "no TypeError";
  } catch (const json::TypeError& e) {
    EXPECT_STREQ(e.what(), "expected a string, got an integer");
  }
  // 18446744073709551615 is beyond the signed 64-bit range, so the constructor has to choose the
  // big integer form.
  EXPECT_TRUE(Value(std::numeric_limits<std::uint64_t>::max()).is_big_int());
  EXPECT_EQ(json::dump(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(JsonValue, ObjectKeepsOrderAndReplacesInPlace) {
  // The initializer list follows the reader's rule for repeats: b keeps its first place and takes
  // the value 3.
  json::Object o{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(json::dump(Value(o)), R"({"b": 3, "a": 2})");
  o.set("c", "x");
  // Setting a null stores null in the member's old place; removal is left to erase, which reports
  // whether the name was there.
  o.set("b", nullptr);
  EXPECT_EQ(json::dump(Value(o)), R"({"b": null, "a": 2, "c": "x"})");
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(json::dump(Value(o)), R"({"b": null, "c": "x"})");
}

// Unlike loose_equals, == takes type, the sign of zero and member order into account, and holds a
// NaN equal to its copy. Spacing in the text leaves no trace in the value.
TEST(JsonValue, StructuralEqualityAndDisplay) {
  EXPECT_EQ(json::parse(R"({"a": [1, "x"]})"), json::parse(R"({ "a" : [ 1 , "x" ] })"));
  EXPECT_NE(json::parse("1"), json::parse("1.0"));
  EXPECT_NE(json::parse("0.0"), json::parse("-0.0"));
  EXPECT_NE(json::parse(R"({"a": 1, "b": 2})"), json::parse(R"({"b": 2, "a": 1})"));
  const Value nan = json::parse("[NaN]");
  EXPECT_EQ(nan, Value(nan));
  // A string by itself is displayed bare, without quotes or escapes; inside a container it is
  // written as dump writes it.
  EXPECT_EQ(json::display(Value("plain \"text\"")), "plain \"text\"");
  EXPECT_EQ(json::display(json::parse(R"({"a": "\u00e9"})")), R"({"a": "\u00e9"})");
  EXPECT_EQ(json::display(Value(1.0)), "1.0");
}

}  // namespace
