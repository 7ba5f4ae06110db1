// The dial steps and the decimal reader behind them. The input holds up to
// three lines, the value, the ticks and the steps; a line that is JSON gives
// that value, any other line is a text (so the decimal reader sees raw text
// too). Besides ASan and UBSan the target checks:
// - a step fails only with DecimalError or json::TypeError;
// - the "float" step is the decimal step with steps "0.1";
// - what the decimal step writes, the decimal reader reads back to the same
//   text (adding a zero whose exponent is the largest there is keeps it);
// - what the "int" step writes with integer ticks reads back as an int, and
//   stepping it back by the same ticks gives the value the step started from.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "decimal/decimal.hpp"
#include "json/json.hpp"

namespace json = tessaline::json;
namespace decimal = tessaline::decimal;
using tessaline::fuzz::require;

namespace {

// A text as a JSON string value, or nothing when it is not UTF-8 (no peer can
// send such a string: the JSON reader refuses it).
std::optional<json::Value> as_string_value(std::string_view raw) {
  std::string quoted = "\"";
  for (char c : raw) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char hex[] = "0123456789abcdef";
      quoted += "\\u00";
      quoted += hex[(c >> 4) & 0xF];
      quoted += hex[c & 0xF];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  try {
    return json::parse(quoted);
  } catch (const json::ParseError&) {
    return std::nullopt;
  }
}

std::optional<json::Value> operand(std::string_view line) {
  try {
    return json::parse(line);
  } catch (const json::ParseError&) {
    return as_string_value(line);
  }
}

// A step's text, or "!" and the failure's class and text.
template <class Step>
std::string outcome(Step step) {
  try {
    return step();
  } catch (const decimal::DecimalError& e) {
    return "!" + e.python_class() + ": " + e.what();
  } catch (const json::TypeError& e) {
    return std::string("!TypeError: ") + e.what();
  }
}

bool failed(const std::string& o) { return !o.empty() && o[0] == '!'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = tessaline::fuzz::as_text(data, size);
  std::string_view lines[3];
  int n = 0;
  while (n < 3) {
    const std::size_t nl = n < 2 ? rest.find('\n') : std::string_view::npos;
    lines[n++] = rest.substr(0, nl);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const std::optional<json::Value> value = operand(lines[0]);
  const std::optional<json::Value> ticks = n > 1 ? operand(lines[1]) : json::Value(1);
  const std::optional<json::Value> steps = n > 2 ? operand(lines[2]) : json::Value("1");
  if (!value || !ticks || !steps) return 0;
  const std::string input =
      json::dump(*value) + " " + json::dump(*ticks) + " " + json::dump(*steps);

  const std::string by_float = outcome([&] { return decimal::float_step(*value, *ticks); });
  const std::string by_tenth =
      outcome([&] { return decimal::decimal_step(*value, *ticks, json::Value("0.1")); });
  require(by_float == by_tenth, "the float step is the decimal step by 0.1",
          {input, by_float, by_tenth});

  const std::string stepped =
      outcome([&] { return decimal::decimal_step(*value, *ticks, *steps); });
  if (!failed(stepped) && stepped.rfind("-0", 0) != 0) {  // -0 + 0 is +0
    const std::string again = outcome([&] {
      return decimal::decimal_step(json::Value(stepped), json::Value(0), json::Value("0E+999999"));
    });
    require(again == stepped, "the decimal reader reads what the decimal step writes",
            {input, stepped, again});
  }

  const std::string counted = outcome([&] { return decimal::int_step(*value, *ticks); });
  // A float among the ticks makes the sum a float, which int() does not read as text.
  if (!failed(counted) && (ticks->is_integer() || ticks->is_bool())) {
    const std::string same =
        outcome([&] { return decimal::int_step(json::Value(counted), json::Value(0)); });
    require(same == counted, "int() reads what the int step writes", {input, counted, same});
    if (ticks->is_int() && ticks->as_int() != std::numeric_limits<std::int64_t>::min()) {
      const std::string back = outcome(
          [&] { return decimal::int_step(json::Value(counted), json::Value(-ticks->as_int())); });
      const std::string start = outcome([&] { return decimal::int_step(*value, json::Value(0)); });
      require(back == start, "stepping back by the same ticks returns to the start",
              {input, counted, back, start});
    }
  }
  return 0;
}
