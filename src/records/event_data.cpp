#include "records/event_data.hpp"

#include <string>
#include <utility>

#include "python/errors.hpp"

namespace tessaline {
namespace {

// Moves a member out of the parsed tree: the tree is dropped right after, and
// a settings object or an image may be large.
json::Value take(json::Object& from, std::string_view key, json::Value absent = json::Value()) {
  json::Value* member = from.find(key);
  return member ? std::move(*member) : absent;
}

}  // namespace

EventData::EventData(std::string_view json_data) : EventData(Parsed{}, json::parse(json_data)) {}

EventData::EventData(Parsed, json::Value parsed) {
  if (!parsed.is_object())
    throw json::TypeError(python::no_attribute(json::python_type(parsed), "get"));
  json::Object& top = parsed.as_object();
  action = take(top, "action");
  event = take(top, "event");
  context = take(top, "context");
  device = take(top, "device");
  device_info = take(top, "deviceInfo");

  json::Value* payload = top.find("payload");
  if (!payload || payload->is_null()) return;
  if (!payload->is_object())
    throw json::TypeError(python::no_attribute(json::python_type(*payload), "get"));
  json::Object& members = payload->as_object();
  settings_ = take(members, "settings");
  coordinates_ = take(members, "coordinates");
  // Defaults stand in only for absent members; a member given as null stays null.
  state_ = take(members, "state", json::Value(0));
  ticks_ = take(members, "ticks", json::Value(0));
  pressed_ = take(members, "pressed", json::Value(false));
  controller_ = take(members, "controller");
  has_payload_ = true;
}

const json::Value& EventData::payload_field(const json::Value& field, std::string_view name) const {
  if (!has_payload_) throw json::TypeError(python::no_attribute("EventData", name));
  return field;
}

}  // namespace tessaline
