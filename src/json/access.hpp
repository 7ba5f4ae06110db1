#pragma once
// The way into Value and Object for the code that builds values in place (the
// reader) and walks them without recursion (the value operations).

#include <vector>

#include "json/json.hpp"

namespace tessaline::json::detail {

struct Access {
  static auto& variant(Value& v) { return v.v_; }
  static const auto& variant(const Value& v) { return v.v_; }
  static std::vector<Object::Member>& members(Object& o) { return o.members_; }
};

}  // namespace tessaline::json::detail
