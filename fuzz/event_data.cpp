// The Stream Deck event record against the parsed message it comes from:
// it is built exactly when the text parses to an object whose "payload" is
// absent, null or an object; every field is the member as parsed, defaults
// stand only for absent payload members, and without a payload every payload
// field refuses to be read. Any other failure than the reader's ParseError
// and the record's TypeError is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "json/json.hpp"
#include "python/errors.hpp"
#include "reader_verdict.hpp"
#include "records/event_data.hpp"

namespace json = tessaline::json;
namespace python = tessaline::python;
using tessaline::EventData;
using tessaline::fuzz::require;

namespace {

json::Value member_or(const json::Object& o, std::string_view key, json::Value absent = nullptr) {
  const json::Value* v = o.find(key);
  return v ? *v : absent;
}

void check_field(std::string_view text, std::string_view name, const json::Value& got,
                 const json::Value& want) {
  require(got == want, name, {text, json::dump(got), json::dump(want)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tessaline::fuzz::as_text(data, size);

  // The model: what the record must hold, from the reader's own value.
  const auto [parsed, parse_error] = tessaline::fuzz::reader_verdict(text);
  const json::Object* top = parsed.is_object() ? &parsed.as_object() : nullptr;
  const json::Value* payload = top ? top->find("payload") : nullptr;
  const bool has_payload = payload && !payload->is_null();
  const bool builds = parse_error.empty() && top && (!has_payload || payload->is_object());

  try {
    const EventData record(text);
    require(builds, "a record is built only from an object with an object payload or none", {text});
    check_field(text, "action", record.action, member_or(*top, "action"));
    check_field(text, "event", record.event, member_or(*top, "event"));
    check_field(text, "context", record.context, member_or(*top, "context"));
    check_field(text, "device", record.device, member_or(*top, "device"));
    check_field(text, "device_info", record.device_info, member_or(*top, "deviceInfo"));
    require(record.has_payload() == has_payload, "has_payload", {text});

    struct Field {
      const char* name;
      const json::Value& (EventData::*read)() const;
      json::Value absent;
    };
    const Field fields[] = {{"settings", &EventData::settings, nullptr},
                            {"coordinates", &EventData::coordinates, nullptr},
                            {"state", &EventData::state, 0},
                            {"ticks", &EventData::ticks, 0},
                            {"pressed", &EventData::pressed, false}};
    for (const Field& f : fields) {
      if (has_payload) {
        check_field(text, f.name, (record.*f.read)(),
                    member_or(payload->as_object(), f.name, f.absent));
        continue;
      }
      try {
        (record.*f.read)();
        tessaline::fuzz::fail("a payload field without a payload is refused", {text, f.name});
      } catch (const json::TypeError& e) {
        require(std::string(e.what()) ==
                    std::string("'EventData' object has no attribute '") + f.name + "'",
                "the refusal of a payload field names it", {text, e.what()});
      }
    }
  } catch (const json::ParseError& e) {
    require(e.what() == parse_error && !parse_error.empty(),
            "the record refuses what the reader refuses", {text, e.what(), parse_error});
  } catch (const json::TypeError& e) {
    require(parse_error.empty() && !builds, "a TypeError only for a value of the wrong shape",
            {text, e.what()});
    const json::Value& wrong = top ? *payload : parsed;
    require(e.what() == python::no_attribute(json::python_type(wrong), "get"),
            "the TypeError names the wrong value's type", {text, e.what()});
  }
  return 0;
}
