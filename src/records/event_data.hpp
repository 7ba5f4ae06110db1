#pragma once
// One parsed Stream Deck event: the ten members the dispatch reads, lifted out
// of the message as they were parsed. Built once on the receiving thread and
// not shared; not thread-safe.

#include <string_view>
#include <utility>

#include "json/json.hpp"

namespace tessaline {

class EventData {
 public:
  // Throws json::ParseError for malformed text, json::TypeError when the top
  // level, or a "payload" that is present and not null, is not an object.
  explicit EventData(std::string_view json_data);
  // The same from a message already parsed (json::TypeError only).
  static EventData from_parsed(json::Value parsed) {
    return EventData(Parsed{}, std::move(parsed));
  }

  // Top-level members; null when absent.
  json::Value action;
  json::Value event;
  json::Value context;
  json::Value device;
  json::Value device_info;

  // Whether the message had a "payload" that is not null. Without one the five
  // payload fields do not exist, not even with their defaults.
  bool has_payload() const noexcept { return has_payload_; }

  // The payload fields. Reading one of them without a payload throws
  // json::TypeError ("'EventData' object has no attribute 'settings'").
  const json::Value& settings() const { return payload_field(settings_, "settings"); }
  const json::Value& coordinates() const { return payload_field(coordinates_, "coordinates"); }
  const json::Value& state() const { return payload_field(state_, "state"); }
  const json::Value& ticks() const { return payload_field(ticks_, "ticks"); }
  const json::Value& pressed() const { return payload_field(pressed_, "pressed"); }
  // "Keypad" or "Encoder" (a dial); null when absent.
  const json::Value& controller() const { return payload_field(controller_, "controller"); }

 private:
  struct Parsed {};
  EventData(Parsed, json::Value parsed);
  const json::Value& payload_field(const json::Value& field, std::string_view name) const;

  bool has_payload_ = false;
  json::Value settings_;
  json::Value coordinates_;
  json::Value state_;
  json::Value ticks_;
  json::Value pressed_;
  json::Value controller_;
};

}  // namespace tessaline
