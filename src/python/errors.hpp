#pragma once
// The failures the process raises where the Python program it mirrors raises
// an exception, one C++ type per Python exception class, each carrying the
// text Python would print. Plain values: safe to throw from and catch on any
// thread.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaline::python {

// Any Python exception; what() is its text, python_class() its class name
// ("TypeError", "KeyError", "InvalidOperation", ...).
class Error : public std::runtime_error {
 public:
  Error(std::string python_class, const std::string& message)
      : std::runtime_error(message), python_class_(std::move(python_class)) {}
  const std::string& python_class() const noexcept { return python_class_; }

 private:
  std::string python_class_;
};

class TypeError : public Error {
 public:
  explicit TypeError(const std::string& message) : Error("TypeError", message) {}
};

// A dict lookup of a key that is not there; the text is repr() of the key.
class KeyError : public Error {
 public:
  explicit KeyError(const std::string& key_repr) : Error("KeyError", key_repr) {}
};

// KeyError for a str key, e.g. 'group-id'.
[[noreturn]] void throw_key_error(std::string_view key);

// The texts of the TypeErrors and AttributeErrors that a wrong type provokes,
// with `type` a Python type name such as "NoneType" or "list".
std::string unhashable(std::string_view type);         // unhashable type: 'list'
std::string not_subscriptable(std::string_view type);  // 'int' object is not subscriptable
std::string no_item_assignment(
    std::string_view type);  // 'int' object does not support item assignment
std::string no_attribute(std::string_view type,
                         std::string_view attribute);  // 'int' object has no attribute 'get'
// A container indexed by a value of `index_type`, as Python 3.11 words it for each.
std::string list_index_not(std::string_view index_type);    // list indices must be integers or
                                                            // slices, not str
std::string string_index_not(std::string_view index_type);  // string indices must be integers,
                                                            // not 'str'

}  // namespace tessaline::python
