// The JSON reader against its own writer. Every accepted text, written out,
// reads back as an equal value (exact equality: NaN equals NaN, -0.0 differs
// from 0.0, 1 differs from 1.0, member order counts) and writes again as the
// same text, all of it printable ASCII. Every refused text fails with a
// ParseError that places the failure inside the text, as Python words it.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "check.hpp"
#include "json/json.hpp"

namespace json = tessaline::json;
using tessaline::fuzz::require;

namespace {

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void check_refusal(std::string_view text, const std::string& message) {
  static const std::regex shape(R"(^[^\n]+: line ([0-9]+) column ([0-9]+) \(char ([0-9]+)\)$)");
  std::smatch m;
  require(std::regex_match(message, m, shape), "a refusal names line, column and char",
          {text, message});
  const unsigned long line = std::stoul(m[1]), column = std::stoul(m[2]), at = std::stoul(m[3]);
  require(line >= 1 && column >= 1 && at <= code_points(text), "a refusal points inside the text",
          {text, message});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessaline::fuzz::as_text(data, size);
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const json::ParseError& e) {
    check_refusal(text, e.what());
    return 0;
  }
  const std::string written = json::dump(value);
  for (char c : written) {
    require(c >= 0x20 && c < 0x7F, "the written text is printable ASCII", {text, written});
  }
  json::Value back;
  try {
    back = json::parse(written);
  } catch (const json::ParseError& e) {
    tessaline::fuzz::fail("the written text reads back", {text, written, e.what()});
  }
  require(back == value, "the written text reads back as an equal value",
          {text, written, json::dump(back)});
  require(json::dump(back) == written, "writing is stable", {text, written, json::dump(back)});
  return 0;
}
