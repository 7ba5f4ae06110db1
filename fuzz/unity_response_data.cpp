// The editor message record against the parsed message it comes from: it is
// built exactly when the text parses to an object, and holds "event",
// "context" and "payload" as parsed, null for an absent member. Any other
// failure than the reader's ParseError and the record's TypeError is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "json/json.hpp"
#include "python/errors.hpp"
#include "reader_verdict.hpp"
#include "records/event_data.hpp"
#include "records/unity_response_data.hpp"

namespace json = tessaline::json;
namespace python = tessaline::python;
using tessaline::UnityResponseData;
using tessaline::fuzz::require;

namespace {

json::Value member(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v ? *v : json::Value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessaline::fuzz::as_text(data, size);
  const auto [parsed, parse_error] = tessaline::fuzz::reader_verdict(text);

  try {
    const UnityResponseData record(text);
    require(parsed.is_object(), "a record is built only from an object", {text});
    const json::Object& top = parsed.as_object();
    require(record.event == member(top, "event"), "event", {text, json::dump(record.event)});
    require(record.context == member(top, "context"), "context",
            {text, json::dump(record.context)});
    require(record.payload == member(top, "payload"), "payload",
            {text, json::dump(record.payload)});
  } catch (const json::ParseError& e) {
    require(!parse_error.empty() && e.what() == parse_error,
            "the record refuses what the reader refuses", {text, e.what(), parse_error});
  } catch (const json::TypeError& e) {
    require(parse_error.empty() && !parsed.is_object(),
            "a TypeError only for a top level that is no object", {text, e.what()});
    require(e.what() == python::no_attribute(json::python_type(parsed), "get"),
            "the TypeError names the top level's type", {text, e.what()});
  }
  return 0;
}
