#include "actions/str2bool.hpp"

#include "python/errors.hpp"

namespace tessaline {

bool str2bool(const json::Value& v) {
  if (!v.is_string()) throw json::TypeError(python::no_attribute(json::python_type(v), "lower"));
  // Python lower-cases all of Unicode, but only U+0130 and U+212A lower-case
  // to anything ASCII ("i\u0307" and "k"), and neither can complete one of the
  // four words: lower-casing ASCII alone gives the same answers.
  std::string lowered = v.as_string();
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered == "yes" || lowered == "true" || lowered == "t" || lowered == "1";
}

}  // namespace tessaline
