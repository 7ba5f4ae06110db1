#include "records/unity_response_data.hpp"

#include <utility>

#include "python/errors.hpp"

namespace tessaline {

UnityResponseData::UnityResponseData(std::string_view json_data) {
  json::Value parsed = json::parse(json_data);
  if (!parsed.is_object())
    throw json::TypeError(python::no_attribute(json::python_type(parsed), "get"));
  json::Object& top = parsed.as_object();
  // Moved out, not copied: a "setImage" payload can be a megabyte of text.
  if (json::Value* v = top.find("event")) event = std::move(*v);
  if (json::Value* v = top.find("context")) context = std::move(*v);
  if (json::Value* v = top.find("payload")) payload = std::move(*v);
}

}  // namespace tessaline
