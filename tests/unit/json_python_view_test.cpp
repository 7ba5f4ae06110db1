// Python's view of parsed values: dict-key identity, and the repr a KeyError
// shows, both judged by Python on the same JSON texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/python_oracle.hpp"

namespace json = tessaline::json;

namespace {

// Checks dict_key and repr against answers from Python itself rather than against expected values
// kept here. Each test turns its JSON texts into request lines, "same" with two texts parted by a
// tab or "keyerror" with one, and sends them in a single ask_python_oracle call. Answers are
// matched to inputs by index, so requests must be built in table order. Container cases, which
// have no scalar key, are compared with texts written out in the tests.
TEST(JsonDictKey, OneKeyExactlyWherePythonFindsOneEntry) {
  // Pairs near the edges of exactness matter most: 1e23 is read as the double
  // 99999999999999991611392, so it shares a key with that integer but not with
  // 100000000000000000000000.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"1", "1.0"},
      {"1", "true"},
      {"0", "false"},
      {"0", "-0.0"},
      {"\"1\"", "1"},
      {"null", "null"},
      {"null", "0"},
      {"2.5", "2.5"},
      {"2.5", "2"},
      {"9.2e18", "9200000000000000000"},
      {"9.3e18", "9300000000000000000"},
      {"9223372036854775807", "9.223372036854775807e18"},
      {"9223372036854775808", "9.223372036854775808e18"},
      {"-9223372036854775808", "-9.223372036854775808e18"},
      {"1e20", "100000000000000000000"},
      {"1e23", "100000000000000000000000"},
      {"1e23", "99999999999999991611392"},
      {"-1e300", "-1.0e300"},
      {"1e308", "1e308"},
      {"Infinity", "1e400"},
      {"\"\\u00e9\"", "\"\xC3\xA9\""},
      {"\"\\ud800\"", "\"\\ud800\""},
  };
  std::vector<std::string> cases;
  for (const auto& [a, b] : pairs) cases.push_back("same " + a + "\t" + b);
  const auto answers = tessaline::test::ask_python_oracle(cases);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [a, b] = pairs[i];
    SCOPED_TRACE(a + " vs " + b);
    const json::Value x = json::parse(a), y = json::parse(b);
    const bool same = json::dict_key(x) == json::dict_key(y);
    EXPECT_EQ(same ? "1" : "0", answers[i]);
    // A dict finds an entry by ==; the lookups by settings use loose_equals.
    EXPECT_EQ(same, json::loose_equals(x, y));
  }
  // Lists and dicts cannot be dict keys, so dict_key must throw; the first character of the text
  // picks which type name the message should hold.
  for (const char* container : {"[1]", "{}"}) {
    try {
      json::dict_key(json::parse(container));
      ADD_FAILURE() << container << " made a key";
    } catch (const json::TypeError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("unhashable type: '") + (container[0] == '[' ? "list'" : "dict'"));
    }
  }
}

TEST(JsonRepr, KeyErrorTextsMatchPython) {
  const std::vector<std::string> keys = {
      "\"ctx\"",
      "\"it's\"",
      "\"\\u00e9t\\u00e9\"",
      "\"\\u00a0\"",
      "\"a\\u00adb\"",
      "\"\\u0085\"",
      "\"\\u2028\"",
      "\"\\ufeff\"",
      "\"\\ud83d\\ude00\"",
      "\"\\udbff\"",
      "\"\\u0000\\u001f\\u007f\"",
      "\"\\t\\n\\r\"",
      "\"\\udb40\\udc01\"",
      "null",
      "true",
      "false",
      "0",
      "-12",
      "123456789012345678901234567890",
      "1.5",
      "1e16",
      "-0.0",
      "NaN",
      "-Infinity",
  };
  std::vector<std::string> cases;
  for (const auto& k : keys) cases.push_back("keyerror " + k);
  const auto answers = tessaline::test::ask_python_oracle(cases);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(json::repr(json::parse(keys[i])), answers[i]);
  }
  // Inside a container the strings are quoted by repr as well, and null becomes None.
  EXPECT_EQ(json::repr(json::parse(R"([1, "a", {"k": null}])")), "[1, 'a', {'k': None}]");
}

}  // namespace
