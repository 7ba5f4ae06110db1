/*
 * Builds the texts carried by the Python-style errors: type and attribute names are wrapped as
 * they are in plain single quotes, while a missing key goes through repr(), which can switch
 * quotes and escape.
 */
#include "python/errors.hpp"

#include "python/repr.hpp"

namespace tessaline::python {

namespace {
std::string quoted(std::string_view type) {
  std::string out;
  out.reserve(type.size() + 2);
  out += '\'';
  out += type;
  out += '\'';
  return out;
}
}  // namespace

// KeyError expects text already in repr form, so the key is converted here: it's becomes "it's",
// in double quotes.
void throw_key_error(std::string_view key) { throw KeyError(repr(key)); }

std::string unhashable(std::string_view type) { return "unhashable type: " + quoted(type); }

std::string not_subscriptable(std::string_view type) {
  return quoted(type) + " object is not subscriptable";
}

std::string no_item_assignment(std::string_view type) {
  return quoted(type) + " object does not support item assignment";
}

std::string no_attribute(std::string_view type, std::string_view attribute) {
  return quoted(type) + " object has no attribute " + quoted(attribute);
}

// The index type stays bare here but is quoted in string_index_not.
std::string list_index_not(std::string_view index_type) {
  return "list indices must be integers or slices, not " + std::string(index_type);
}

std::string string_index_not(std::string_view index_type) {
  return "string indices must be integers, not " + quoted(index_type);
}

}  // namespace tessaline::python
