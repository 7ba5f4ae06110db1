// Differential tests against Python's json module: many generated texts,
// valid and broken, all judged by one Python process (tests/support/json_oracle.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "support/python_oracle.hpp"

namespace json = tessaline::json;

namespace {

// The environment variable wins over the count set at compile time, and an empty one is ignored. A
// text that atoi cannot read gives 0 and is raised to 1, as is a negative number.
int case_count() {
  if (const char* env = std::getenv("TESSALINE_DIFF_COUNT"); env && *env)
    return std::max(1, std::atoi(env));
  return TESSALINE_DIFF_COUNT;
}

// Encoding each byte as two digits lets texts with newlines, spaces or NUL bytes travel in a
// line-based request: a newline becomes "0a".
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and index
  // outside the digit table.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  return out;
}

// A readable form of arbitrary bytes for failure messages.
std::string printable(const std::string& bytes, std::size_t limit = 600) {
  std::string out;
  for (unsigned char c : bytes) {
    // The limit is checked against the output before each byte, so the text may run up to three
    // characters past it plus the closing note. The number in that note is the size of the whole
    // input, not of what was cut.
    if (out.size() > limit) return out + "...(" + std::to_string(bytes.size()) + " bytes)";
    // The backslash is escaped as well, so a printed \x41 always means the byte 0x41 and never
    // four literal characters.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

// Runs the oracle once over all cases and returns its answer lines.
std::vector<std::string> ask_python(const std::vector<std::string>& case_lines) {
  // One call serves the whole batch. Answers are matched to cases by position, which is why the
  // callers compare the two sizes before indexing.
  return tessaline::test::ask_oracle("json_oracle.py", case_lines);
}

// Generates JSON texts: valid ones with every feature Python's reader has,
// and broken ones made from them.
class Generator {
 public:
  // The choices in this class all draw from this one engine, so a fixed seed repeats the run, and
  // adding or removing a single draw changes the texts that come after it.
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. The argument must be positive, since zero would mean a division by zero.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string space() {
    if (!chance(25)) return "";
    static const char ws[] = {' ', '\t', '\n', '\r'};
    std::string s;
    for (int n = 1 + pick(3); n > 0; --n) s.push_back(ws[pick(4)]);
    return s;
  }

  std::string value(int depth) {
    // This limit ends the recursion. Beyond depth 4 the roll stays below 60, which leaves only
    // scalars, so containers nest at most five deep. Numbers own two ranges, 0 to 14 and 50 to 59,
    // and therefore come up 25 times in 100 at the shallow levels.
    const int roll = pick(depth > 4 ? 60 : 100);
    if (roll < 15) return number();
    if (roll < 40) return string_literal();
    if (roll < 50) {
      static const char* words[] = {"null", "true", "false", "NaN", "Infinity", "-Infinity"};
      return words[pick(6)];
    }
    if (roll < 60) return number();
    if (roll < 80) return array(depth + 1);
    return object(depth + 1);
  }

  std::string array(int depth) {
    std::string s = "[" + space();
    const int n = pick(5);
    for (int i = 0; i < n; ++i) {
      // Separators go only between elements, so the text stays valid. Trailing and doubled commas
      // are left to mutate() and the fixed cases.
      if (i) s += space() + "," + space();
      s += value(depth);
    }
    return s + space() + "]";
  }

  std::string object(int depth) {
    std::string s = "{" + space();
    const int n = pick(6);
    for (int i = 0; i < n; ++i) {
      if (i) s += space() + "," + space();
      s += key() + space() + ":" + space() + value(depth);
    }
    return s + space() + "}";
  }

  // Names from a small pool so that repeats are common, some spelled with escapes.
  std::string key() {
    static const char* keys[] = {"\"a\"",
                                 "\"b\"",
                                 "\"\\u0061\"",
                                 "\"\"",
                                 "\"\xC3\xA9\"",
                                 "\"\\u00e9\"",
                                 "\"key\"",
                                 "\"k\\u0065y\"",
                                 "\"\\ud83d\\ude00\"",
                                 "\"\xF0\x9F\x98\x80\""};
    if (chance(70)) return keys[pick(10)];
    return string_literal();
  }

  std::string hex4(unsigned v) {
    static const char lower[] = "0123456789abcdef", upper[] = "0123456789ABCDEF";
    const char* d = chance(50) ? lower : upper;
    std::string s = "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) s.push_back(d[(v >> shift) & 0xF]);
    return s;
  }

  // Appends the shortest UTF-8 form. U+00E9 takes the second branch: 0xC0 | 3 is C3 and 0x80 |
  // 0x29 is A9. Surrogates are not filtered here, so the caller has to pass a real scalar value up
  // to 0x10FFFF.
  static void utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  unsigned scalar() {
    // Values on both sides of each change in encoded length and next to the surrogate range. The
    // bound 13 in the first case must follow the size of this table.
    static const unsigned edges[] = {0x7F,   0x80,    0x7FF,    0x800,  0xFFFF, 0xFFFE, 0xFEFF,
                                     0x2028, 0x10000, 0x10FFFF, 0xE000, 0xD7FF, 0x1F600};
    switch (pick(4)) {
      case 0:
        return edges[pick(13)];
      case 1:
        return 0x80 + static_cast<unsigned>(pick(0x780));
      case 2: {
        // The draw covers 0x800 to 0xFFFF, which includes the surrogates. Those are moved down by
        // 0x800, so 0xD800 becomes 0xD000 and 0xDFFF becomes 0xD7FF, because a raw surrogate is
        // not valid UTF-8.
        unsigned cp = 0x800 + static_cast<unsigned>(pick(0xF800));
        return cp >= 0xD800 && cp <= 0xDFFF ? cp - 0x800 : cp;
      }
      default:
        return 0x10000 + static_cast<unsigned>(pick(0x100000));
    }
  }

  // Joins up to seven pieces into a literal that is meant to be valid: control characters, quotes
  // and backslashes appear only in escaped form. Neighbouring pieces can interact, for instance
  // when a lone high surrogate is followed by a low one from the next piece.
  std::string string_literal() {
    std::string s = "\"";
    const int pieces = pick(8);
    for (int i = 0; i < pieces; ++i) {
      switch (pick(10)) {
        case 0:
        case 1: {
          // A plain run, sometimes long enough for the eight-byte scans.
          const int n = chance(20) ? 8 + pick(40) : 1 + pick(6);
          for (int j = 0; j < n; ++j) {
            char c = static_cast<char>(0x20 + pick(0x5F));
            // A raw quote would end the literal early and a raw backslash would start an escape,
            // so both are replaced.
            if (c == '"' || c == '\\') c = 'x';
            s.push_back(c);
          }
          break;
        }
        case 2:
          utf8(s, scalar());
          break;
        case 3: {
          static const char* shorts[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"};
          s += shorts[pick(8)];
          break;
        }
        case 4:
          s += hex4(static_cast<unsigned>(pick(0x10000)));
          break;
        case 5:
          // Python's strict reader refuses raw control characters below 0x20 inside strings, so
          // they are written as escapes.
          s += hex4(static_cast<unsigned>(pick(0x20)));
          break;
        case 6: {  // a pair, or a surrogate on its own, or two that do not pair
          const unsigned hi = 0xD800 + static_cast<unsigned>(pick(0x400));
          const unsigned lo = 0xDC00 + static_cast<unsigned>(pick(0x400));
          switch (pick(5)) {
            case 0:
              s += hex4(hi) + hex4(lo);
              break;
            case 1:
              s += hex4(hi);
              break;
            case 2:
              s += hex4(lo);
              break;
            case 3:
              // The first high surrogate has to stay alone while the second pairs with the low
              // one, so a reader must not swallow the second when the first fails to pair.
              s += hex4(hi) + hex4(hi) + hex4(lo);
              break;
            default:
              // In reversed order nothing pairs, and the "x" keeps the high surrogate from joining
              // a low one that the next piece may begin with.
              s += hex4(lo) + hex4(hi) + "x";
              break;
          }
          break;
        }
        case 7:
          s.push_back('\x7F');
          break;
        default:
          s.push_back(static_cast<char>('a' + pick(26)));
          break;
      }
    }
    return s + "\"";
  }

  // The flag keeps the first digit from being zero, as JSON forbids for integer parts. Fractions
  // and exponents may start with zeros and pass false.
  std::string digits(int n, bool leading_nonzero) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s.push_back(static_cast<char>('0' + (i == 0 && leading_nonzero ? 1 + pick(9) : pick(10))));
    return s;
  }

  std::string number() {
    // Values where a reader or writer tends to change behaviour: the limits of 64-bit integers,
    // 9007199254740993, which no double can hold, overflow to infinity, underflow to zero, and the
    // points where Python's float repr switches to an exponent, such as 1e16 and 1e-5.
    static const char* edges[] = {"0",
                                  "-0",
                                  "0.0",
                                  "-0.0",
                                  "1e400",
                                  "-1e400",
                                  "1e-400",
                                  "-1e-400",
                                  "5e-324",
                                  "2.2250738585072014e-308",
                                  "2.225073858507201e-308",
                                  "1.7976931348623157e308",
                                  "1.7976931348623159e308",
                                  "9223372036854775807",
                                  "9223372036854775808",
                                  "-9223372036854775808",
                                  "-9223372036854775809",
                                  "18446744073709551616",
                                  "9007199254740993",
                                  "1e16",
                                  "1e15",
                                  "1e-5",
                                  "0.0001",
                                  "0.1",
                                  "123456789012345678",
                                  "1E+2",
                                  "1e-07",
                                  "2.5E-3",
                                  "100000000000000000000000",
                                  "0.30000000000000004",
                                  "1e22",
                                  "1e23",
                                  "4.35",
                                  "12345678901234567890.0"};
    switch (pick(6)) {
      case 0:
        return edges[pick(static_cast<int>(std::size(edges)))];
      case 1:
        return (chance(30) ? "-" : "") +
               (chance(15) ? std::string("0") : digits(1 + pick(19), true));
      case 2:
        // Runs from 19 to 78 digits, so from the edge of 64 bits to far beyond it.
        return (chance(30) ? "-" : "") + digits(19 + pick(60), true);
      default: {
        // The fraction and the exponent are optional and independent, so about one text in five
        // from this branch is still a plain integer.
        std::string s = chance(30) ? "-" : "";
        s += chance(30) ? std::string("0") : digits(1 + pick(20), true);
        if (chance(60)) s += "." + digits(1 + pick(20), false);
        if (chance(50)) {
          s += chance(50) ? "e" : "E";
          if (chance(50)) s += chance(50) ? "+" : "-";
          s += digits(1 + pick(3), false);
        }
        return s;
      }
    }
  }

  std::string deep(int levels, bool closed) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      if (chance(50)) {
        open += "[";
        // Closers go in at the front so that they mirror the openers: a "[" followed by an object
        // gives "}]".
        close.insert(close.begin(), ']');
      } else {
        open += "{\"k\": ";
        close.insert(close.begin(), '}');
      }
    }
    // Cutting the tail drops the outermost closers. The inner levels still close properly and the
    // text ends while outer ones are open.
    if (!closed) close.resize(close.size() / 2);
    return open + value(0) + close;
  }

  // A broken or oddly changed copy of a valid text.
  std::string mutate(std::string s) {
    // Besides structural characters the list holds ill-formed UTF-8: stray and truncated bytes,
    // overlong forms, an encoded surrogate and a code point above 0x10FFFF.
    static const std::string inserts[] = {"\x01",
                                          "\x1f",
                                          "\x7f",
                                          "\"",
                                          "\\",
                                          "[",
                                          "]",
                                          "{",
                                          "}",
                                          ",",
                                          ":",
                                          " ",
                                          "\f",
                                          "\v",
                                          "\xC2\xA0",
                                          "\x80",
                                          "\xC0\x80",
                                          "\xED\xA0\x80",
                                          "\xE0\x80\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xF5",
                                          "\xC3",
                                          "\xFF",
                                          "\xEF\xBB\xBF",
                                          "-",
                                          "+",
                                          ".",
                                          "e",
                                          "0",
                                          "\\u",
                                          "\\ud800",
                                          "\\x",
                                          "\x00",
                                          "N",
                                          "/",
                                          "\t"};
    const int edits = 1 + pick(2);
    // The first edit may cut the text down to nothing, in which case the second is skipped.
    for (int i = 0; i < edits && !s.empty(); ++i) {
      // The position may equal the size, which suits insertion and truncation. Erasing and
      // overwriting need an existing byte and check for it.
      const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(s.size()) + 1));
      switch (pick(5)) {
        case 0:
          s.resize(at);
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1 + static_cast<std::size_t>(pick(3)));
          break;
        case 2: {
          const std::string& piece = inserts[pick(static_cast<int>(std::size(inserts)))];
          // The "\x00" entry is built from a C string and so ends up empty. An empty piece
          // therefore stands for one NUL byte.
          s.insert(at, piece.empty() ? std::string(1, '\0') : piece);
          break;
        }
        case 3:
          if (at < s.size()) s[at] = static_cast<char>(pick(256));
          break;
        default:
          // Doubles up to seven bytes in place, which produces repeated commas, quotes or digits.
          // The result of an edit can still be valid JSON, so the verdict is left to Python.
          s.insert(at, s.substr(at, static_cast<std::size_t>(pick(8))));
          break;
      }
    }
    return s;
  }

  std::string text() {
    // Of 100 texts about 40 are valid values, 45 are mutated ones, 5 are nested up to 850 levels
    // with one in five left open, and the last 10 are bare numbers, half of them mutated.
    const int roll = pick(100);
    if (roll < 40) return space() + value(0) + space();
    if (roll < 85) return mutate(space() + value(0) + space());
    if (roll < 90) return deep(1 + pick(850), chance(80));
    if (roll < 95) return space() + number() + space();
    return mutate(number());
  }

 private:
  std::mt19937_64 rng_;
};

struct Judged {
  std::string input, python, ours;
};

// Puts the result into the same form as the oracle's line, "ok " with the dumped text or "err "
// with the message, so that one string comparison covers both outcomes. Exceptions other than
// ParseError are not caught and fail the test.
std::string our_answer(const std::string& text) {
  try {
    return "ok " + json::dump(json::parse(text));
  } catch (const json::ParseError& e) {
    return std::string("err ") + e.what();
  }
}

TEST(JsonDifferential, ParseAndDumpMatchPython) {
  const int count = case_count();
  Generator gen(0x7e55a11e);
  // The fixed table always runs in full. Generated texts only fill up the rest, so a count below
  // the size of the table adds none.
  std::vector<std::string> texts;
  // Fixed cases first: the corners the generator reaches only by luck.
  texts = {"",
           " ",
           "\xEF\xBB\xBF{}",
           "[1,]",
           "{\"a\":1,}",
           "{,}",
           "[,1]",
           "01",
           "-",
           "-01",
           "1.",
           ".5",
           "1e",
           "1e+",
           "1.e5",
           "+1",
           "-NaN",
           "-Infinityx",
           "nul",
           "tru",
           "\"\\u12\"",
           "\"\\u123\"",
           "\"\\u1234",
           "\"\\ud800\\u12\"",
           "\"\\ud800\\udc00",
           "\"\\ud800\\",
           "\"\\",
           "\"abc",
           "\"\t\"",
           "[1 2]",
           "{\"a\" 1}",
           "{\"a\":1 \"b\":2}",
           "{1:2}",
           "[\n1,\n2\n,]",
           "\n\n  x",
           "\"\xC3\xA9\" x",
           std::string(100, '[') + std::string(100, ']'),
           "{\"a\": 1, \"b\": 2, \"a\": 3}",
           "1" + std::string(4300, '0'),
           "\"\\uDBFF\\uDFFF\\uD800\\uDC00\"",
           "[1e-400, -1e-400, 1e400]"};
  while (static_cast<int>(texts.size()) < count) texts.push_back(gen.text());

  std::vector<std::string> lines;
  lines.reserve(texts.size());
  // The leading "p" marks a parse request, and the hex form keeps each text on one line.
  for (const auto& t : texts) lines.push_back("p " + hex(t));
  const auto answers = ask_python(lines);
  // This has to stop the test, because the loop below indexes the answers by the position of the
  // text.
  ASSERT_EQ(answers.size(), texts.size());

  int accepted = 0, rejected = 0, skipped = 0;
  std::vector<Judged> mismatches;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& py = answers[i];
    if (py == "skip") {
      ++skipped;
      continue;
    }
    const std::string ours = our_answer(texts[i]);
    bool same;
    if (py == "utf8") {
      // Any ParseError will do here, since there is no message from Python to match.
      same = ours.rfind("err ", 0) == 0;  // Python refuses such bytes before reading them
    } else {
      // Equality covers the dumped value for accepted texts and the wording of the error for
      // refused ones.
      same = ours == py;
    }
    (py.rfind("ok ", 0) == 0 ? accepted : rejected) += 1;
    if (!same) mismatches.push_back({texts[i], py, ours});
  }
  std::cout << "[ json ] " << texts.size() << " texts: " << accepted << " accepted, " << rejected
            << " rejected, " << skipped << " beyond Python's limits\n";
  // Only the first 20 differences are printed, to keep the log readable. The check on the size
  // after the loop reports the full number.
  for (std::size_t i = 0; i < mismatches.size() && i < 20; ++i) {
    ADD_FAILURE() << "input:  " << printable(mismatches[i].input)
                  << "\npython: " << printable(mismatches[i].python)
                  << "\nours:   " << printable(mismatches[i].ours);
  }
  EXPECT_EQ(mismatches.size(), 0u);
  // Skipped texts prove nothing, so fewer than one in twenty are tolerated: with a count of 2000,
  // the hundredth skip fails the test.
  EXPECT_LT(skipped, count / 20) << "too few cases were within Python's limits to mean much";
}

// Pairs of texts that spell equal or nearly equal values in different ways.
class PairGenerator {
 public:
  // The second engine serves only the shuffling of members. Its seed is altered so that the two
  // engines do not start from the same state.
  explicit PairGenerator(std::uint64_t seed) : g_(seed), rng_(seed ^ 0x9e3779b97f4a7c15ull) {}

  // Describes a value without fixing its spelling. cls picks a row of NUMBERS for kind 0 and of
  // STRINGS for kind 1, and rendering ignores it for the rest. The names in kids matter for
  // objects only, as arrays use just the values.
  struct Node {
    int kind = 0;  // 0 number, 1 string, 2 null, 3 array, 4 object
    int cls = 0;
    std::vector<std::pair<std::string, Node>> kids;
  };

  Node tree(int depth) {
    Node n;
    // Below depth 2 only the scalar kinds 0 to 2 can be drawn, so containers nest at most three
    // deep.
    n.kind = depth > 2 ? g_.pick(3) : g_.pick(5);
    n.cls = g_.pick(n.kind == 0 ? static_cast<int>(std::size(NUMBERS))
                                : static_cast<int>(std::size(STRINGS)));
    if (n.kind >= 3) {
      const int count = g_.pick(4);
      for (int i = 0; i < count; ++i)
        n.kids.emplace_back(std::string(1, static_cast<char>('a' + i)), tree(depth + 1));
    }
    return n;
  }

  // Each call makes fresh draws, so rendering one node twice gives two independent spellings. The
  // results are often equal but need not be, and no expectation is recorded here because Python
  // decides.
  std::string render(const Node& n) {
    switch (n.kind) {
      case 0: {
        // In about 8 of 100 cases the row is drawn anew, which usually turns a matching pair into
        // an unequal one.
        const auto& spellings =
            NUMBERS[g_.chance(8) ? g_.pick(static_cast<int>(std::size(NUMBERS))) : n.cls];
        return spellings[static_cast<std::size_t>(g_.pick(static_cast<int>(spellings.size())))];
      }
      case 1: {
        const auto& spellings =
            STRINGS[g_.chance(8) ? g_.pick(static_cast<int>(std::size(STRINGS))) : n.cls];
        return spellings[static_cast<std::size_t>(g_.pick(static_cast<int>(spellings.size())))];
      }
      case 2: {
        static const char* near_null[] = {"false", "0", "[]", "{}", "\"\""};
        // The substitutes are all falsy in Python but none equals None, so they separate equality
        // from truthiness.
        return g_.chance(85) ? "null" : near_null[g_.pick(5)];
      }
      case 3: {
        std::string s = "[";
        std::size_t count = n.kids.size();
        // Dropping the last element leaves a prefix of the other array, which a comparison that
        // forgets the lengths would call equal.
        if (count && g_.chance(8)) --count;
        for (std::size_t i = 0; i < count; ++i) s += (i ? ", " : "") + render(n.kids[i].second);
        return s + "]";
      }
      default: {
        std::vector<std::size_t> order(n.kids.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Object equality must not depend on the order of members, so each rendering writes them
        // in an order of its own.
        std::shuffle(order.begin(), order.end(), rng_);
        std::string s = "{";
        for (std::size_t i = 0; i < order.size(); ++i) {
          std::string k = n.kids[order[i]].first;
          // Renaming can hit two members of one object, which then holds the name "z" twice, and
          // in Python the later value counts.
          if (g_.chance(5)) k = "z";
          s += (i ? ", \"" : "\"") + k + "\": " + render(n.kids[order[i]].second);
        }
        return s + "}";
      }
    }
  }

 private:
  // Each row holds spellings that are equal or just miss it. Python compares integers with floats
  // exactly, so 9007199254740993 differs from 9007199254740992.0 although converting it to a
  // double would make them the same. The text 9007199254740993.0, however, is a float and rounds
  // to 9007199254740992. The words true and false share rows with 1 and 0 because Python treats
  // them as equal.
  inline static const std::vector<std::string> NUMBERS[] = {
      {"0", "-0", "0.0", "-0.0", "false", "0e0", "0E-5"},
      {"1", "1.0", "true", "1e0", "10e-1", "0.1e1"},
      {"2", "2.0", "2e0", "2.000000000000001"},
      {"9007199254740992", "9007199254740992.0", "9007199254740993", "9007199254740993.0",
       "9.007199254740992e15"},
      {"9223372036854775807", "9223372036854775808", "9223372036854775808.0",
       "9.223372036854775807e18", "9223372036854775806"},
      {"-9223372036854775808", "-9223372036854775808.0", "-9223372036854775809",
       "-9.223372036854776e18"},
      {"100000000000000000000", "1e20", "100000000000000000001", "1.0e20"},
      {"0.1", "1e-1", "0.10000000000000001", "0.1000000000000001"},
      {"NaN"},
      {"Infinity", "1e400", "-Infinity", "-1e400"},
      {"1.5", "15e-1", "1.50"},
      {"123456789012345678901234567890", "123456789012345678901234567890.0",
       "1.2345678901234568e29", "123456789012345678901234567891", "123456789012345677877719597056"},
      {"-1", "-1.0", "-1e0"},
      {"18446744073709551616", "1.8446744073709552e19", "18446744073709551615"},
  };
  // Most rows spell one string with and without escapes. Two of them hold strings that differ:
  // "true" against "True", and two different lone surrogates.
  inline static const std::vector<std::string> STRINGS[] = {
      {"\"\""},
      {"\"a\"", "\"\\u0061\""},
      {"\"1\""},
      {"\"true\"", "\"True\""},
      {"\"null\""},
      {"\"\xC3\xA9\"", "\"\\u00e9\"", "\"\\u00E9\""},
      {"\"\xF0\x9F\x98\x80\"", "\"\\ud83d\\ude00\""},
      {"\"\\ud800\"", "\"\\udc00\""},
  };

  Generator g_;
  std::mt19937_64 rng_;
};

TEST(JsonDifferential, LooseEqualsAndTruthyMatchPython) {
  const int count = case_count();
  PairGenerator gen(0x51de5eed);
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // Both texts come from the same tree, which is what makes equal pairs common. Two unrelated
    // trees would hardly ever match.
    const auto tree = gen.tree(0);
    std::string a = gen.render(tree), b = gen.render(tree);
    // The request has to be built before the strings are moved into pairs on the next line. Hex
    // contains no spaces, so a single space separates the two texts.
    lines.push_back("e " + hex(a) + " " + hex(b));
    pairs.emplace_back(std::move(a), std::move(b));
  }
  const auto answers = ask_python(lines);
  ASSERT_EQ(answers.size(), pairs.size());
  int equal = 0, mismatched = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (answers[i] == "skip") continue;
    const auto a = json::parse(pairs[i].first), b = json::parse(pairs[i].second);
    // Three flags follow "eq": equality, then the truth of a, then that of b. For 0 and false the
    // line is "eq 1 0 0", equal and both falsy.
    const std::string ours = std::string("eq ") + (json::loose_equals(a, b) ? "1" : "0") + " " +
                             (json::truthy(a) ? "1" : "0") + " " + (json::truthy(b) ? "1" : "0");
    // Counts Python's verdicts and not ours, so the balance check at the end measures the
    // generated pairs even when our comparison is wrong.
    if (answers[i].substr(0, 4) == "eq 1") ++equal;
    // The increment runs only when the lines differ, so every mismatch is counted while just the
    // first 20 are printed.
    if (ours != answers[i] && ++mismatched <= 20) {
      ADD_FAILURE() << "a: " << printable(pairs[i].first) << "\nb: " << printable(pairs[i].second)
                    << "\npython: " << answers[i] << "\nours:   " << ours;
    }
    // Equality is symmetric; Python's is too for these types.
    EXPECT_EQ(json::loose_equals(a, b), json::loose_equals(b, a))
        << pairs[i].first << " vs " << pairs[i].second;
  }
  std::cout << "[ json ] " << pairs.size() << " pairs, " << equal << " equal in Python\n";
  EXPECT_EQ(mismatched, 0);
  // Together these bounds keep the pairs mixed: with a count of 1000, more than 100 and fewer than
  // 900 must be equal. Otherwise a comparison that always gave the same answer could agree with
  // Python almost everywhere.
  EXPECT_GT(equal, count / 10);
  EXPECT_LT(equal, count - count / 10);
}

}  // namespace
