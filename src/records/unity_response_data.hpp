#pragma once
// One parsed editor message: its three top-level members as parsed, null
// standing for "no value" (absent and null are not told apart). Built once per
// message and not shared; not thread-safe.

#include <string_view>

#include "json/json.hpp"

namespace tessaline {

struct UnityResponseData {
  // Throws json::ParseError for malformed text, json::TypeError when the top level is not an
  // object.
  explicit UnityResponseData(std::string_view json_data);

  json::Value event;
  json::Value context;
  json::Value payload;
};

}  // namespace tessaline
