#pragma once
#include "json/json.hpp"

namespace tessaline {

// True exactly for "yes", "true", "t" and "1" after lower-casing; white space
// counts. json::TypeError when v is not text.
bool str2bool(const json::Value& v);

}  // namespace tessaline
