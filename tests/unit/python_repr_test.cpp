// repr() of text and str.isprintable(), judged by Python itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/repr.hpp"
#include "python/wtf8.hpp"
#include "support/python_oracle.hpp"

namespace python = tessaline::python;

namespace {

// Compares repr and is_printable with a Python oracle, and repr of malformed bytes with fixed
// texts. Texts travel to the oracle as hex, so newlines, NULs and lone surrogates fit into a plain
// ASCII request, and the answers are matched to the texts by index. For printability a single
// answer lists ranges of code points, which are expanded into a table and compared one by one.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

std::string wtf8(std::initializer_list<char32_t> code_points) {
  std::string out;
  for (char32_t cp : code_points) python::append_wtf8(out, cp);
  return out;
}

TEST(PythonRepr, TextMatchesPython) {
  std::vector<std::string> texts = {
      "",
      "plain",
      "it's",
      "say \"hi\"",
      "both ' and \"",
      "back\\slash",
      "tab\tnew\nline\rcr",
      std::string("nul\0bell\x07 esc\x1b del\x7f", 20),
      wtf8({0x80, 0x9F, 0xA0, 0xA1, 0xAD, 0xE9}),           // C1 controls, NBSP, soft hyphen, é
      wtf8({0x378, 0x600, 0x61C, 0x1680, 0x2000, 0x200B}),  // unassigned, format, spaces
      wtf8({0x2028, 0x2029, 0x202F, 0x3000, 0xFEFF}),       // separators, BOM
      wtf8({0xD800, 0xDFFF, 0xE000, 0xF8FF}),               // lone surrogates, private use
      wtf8({0x4E2D, 0x1F600, 0xE0001, 0xF0000, 0x10FFFF}),  // CJK, emoji, tag, planes 15 and 16
      wtf8({0x0627, 0x0308, 0x1D173, 0x110BD}),             // Arabic, combining, musical, Kaithi
  };
  std::vector<std::string> cases;
  for (const auto& t : texts) cases.push_back("repr " + hex(t));
  const auto answers = tessaline::test::ask_python_oracle(cases);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(answers[i]);
    EXPECT_EQ(python::repr(texts[i]), answers[i]);
  }
}

TEST(PythonRepr, BytesThatAreNoTextShowAsHex) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the b
  // would become part of it. The final 0xC3 opens a two-byte sequence that never ends, so it is
  // shown as hex too.
  EXPECT_EQ(python::repr("a\xff"
                         "b\xc3"),
            "'a\\xffb\\xc3'");
  EXPECT_EQ(python::repr("\xed\xa0\x80"), "'\\ud800'");  // a surrogate is WTF-8, not a stray byte
}

TEST(PythonRepr, PrintableMatchesPythonForEveryCodePoint) {
  const auto answer = tessaline::test::ask_python_oracle({"printable"}).front();
  // One flag for each code point up to 0x10FFFF; those in no range stay printable.
  std::vector<bool> refused(0x110000, false);
  for (std::size_t at = 0; at < answer.size();) {
    std::size_t end = answer.find(' ', at);
    if (end == std::string::npos) end = answer.size();
    const std::string range = answer.substr(at, end - at);
    const auto dash = range.find('-');
    const unsigned long first = std::stoul(range.substr(0, dash), nullptr, 16);
    // Both ends are inclusive: "7f-a0" would mark 0x7F through 0xA0. Without a dash, npos + 1
    // wraps to 0, so an entry of one number is its own first and last.
    const unsigned long last = std::stoul(range.substr(dash + 1), nullptr, 16);
    for (unsigned long cp = first; cp <= last; ++cp) refused[cp] = true;
    at = end + 1;
  }
  int mismatches = 0;
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    // The table holds the opposite of printable, so equal values are the mismatch.
    if (python::is_printable(cp) == refused[cp] && ++mismatches <= 10)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(cp);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
