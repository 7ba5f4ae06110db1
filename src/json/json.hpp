#pragma once
// The JSON dialect both links speak: what Python's json module reads and,
// with its default settings, writes. Integers of any size stay exact, NaN and
// Infinity are numbers, strings may hold lone surrogates (kept as WTF-8, i.e.
// UTF-8 that also encodes U+D800..U+DFFF), objects keep insertion order.
//
// Value has value semantics; a Value is not thread-safe, share copies.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "python/errors.hpp"

namespace tessaline::json {

class Value;
class Object;
using Array = std::vector<Value>;

// Deepest nesting of arrays and objects that parse() accepts. Python's reader
// gives up near 1000 levels; beyond this limit the text is a ParseError, which
// also keeps the recursive reader and writer on a modest stack (secondary
// threads on macOS get 512 KiB).
inline constexpr int MAX_DEPTH = 1000;

// Malformed text. The message follows Python's json module, e.g.
// "Expecting value: line 1 column 1 (char 0)".
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value used as a type it does not have: where the Python program would
// raise TypeError, and the same exception type.
using TypeError = python::TypeError;

// An integer outside the range of std::int64_t, as canonical decimal text
// ("-" for negatives, no leading zeros). Only the reader and the number helpers make one.
struct BigInt {
  std::string digits;
  friend bool operator==(const BigInt&, const BigInt&) = default;
};

enum class Type : std::uint8_t {
  null,
  boolean,
  integer,
  big_integer,
  floating,
  string,
  array,
  object
};

namespace detail {
// Throws the TypeError of a typed access to a value of another type.
[[noreturn]] void throw_type_error(Type expected, Type actual);
// The reader's way in: it builds each value in its final place.
struct Access;
}  // namespace detail

// An insertion-ordered object. A member set twice keeps its first position and its last value.
// (Defined before Value so that a Value holds its object in place; the
// member functions that need a complete Value follow Value.)
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using const_iterator = std::vector<Member>::const_iterator;
  using iterator = std::vector<Member>::iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Adds the member at the end, or replaces the value of an existing one in place.
  void set(std::string key, Value value);
  // Appends without looking for an existing member; the caller knows the key is new.
  void append_unique(std::string key, Value value);
  // The same, building the value in place from `arg` (anything a Value is constructible from).
  template <class A>
  Value& emplace_unique(std::string&& key, A&& arg);
  bool erase(std::string_view key);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;
  iterator begin() noexcept;
  iterator end() noexcept;
  void reserve(std::size_t n);

  friend bool operator==(const Object& a, const Object& b);

 private:
  friend struct detail::Access;
  std::vector<Member> members_;
};

class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  Value(T i) : v_(std::int64_t{0}) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (i > static_cast<std::uint64_t>(INT64_MAX)) {
        v_ = BigInt{std::to_string(i)};
        return;
      }
    }
    v_ = static_cast<std::int64_t>(i);
  }
  Value(double d) noexcept : v_(d) {}
  Value(BigInt b) : v_(std::move(b)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a);
  Value(Object o);

  // Copying and destroying recurse only through the first levels of nesting
  // and walk deeper ones with a work list, so that the deepest value the
  // reader accepts costs a small stack in every build (secondary threads on
  // macOS get 512 KiB).
  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept = default;
  ~Value() {
    if (type() >= Type::array) release_children();
  }

  Type type() const noexcept { return static_cast<Type>(v_.index()); }
  bool is_null() const noexcept { return type() == Type::null; }
  bool is_bool() const noexcept { return type() == Type::boolean; }
  bool is_int() const noexcept { return type() == Type::integer; }
  bool is_big_int() const noexcept { return type() == Type::big_integer; }
  // An integer of any size (not a boolean).
  bool is_integer() const noexcept { return is_int() || is_big_int(); }
  bool is_double() const noexcept { return type() == Type::floating; }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept { return type() == Type::string; }
  bool is_array() const noexcept { return type() == Type::array; }
  bool is_object() const noexcept { return type() == Type::object; }

  // Typed access; each throws TypeError when the value is of another type.
  bool as_bool() const;
  std::int64_t as_int() const;
  const BigInt& as_big_int() const;
  double as_double() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Member lookup on an object: nullptr when absent; TypeError when not an object.
  const Value* find(std::string_view key) const;
  // Member of an object; TypeError when not an object, python::KeyError when the member is absent.
  const Value& at(std::string_view key) const;

  // Exact structural equality (1 != 1.0, member order matters, 0.0 != -0.0,
  // a NaN equals a NaN so that a copy equals its original). The loose
  // equality of lookups is loose_equals() below.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend struct detail::Access;
  void copy_from(const Value& other, int depth);
  // Destroys the children of a container before the container itself goes.
  void release_children() noexcept;
  // Arrays and objects sit in place: std::vector allows an element type that
  // is still incomplete here, and this saves an allocation per container.
  std::variant<std::nullptr_t, bool, std::int64_t, BigInt, double, std::string, Array, Object> v_;
};

inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

inline void Object::append_unique(std::string key, Value value) {
  members_.emplace_back(std::move(key), std::move(value));
}
template <class A>
Value& Object::emplace_unique(std::string&& key, A&& arg) {
  return members_.emplace_back(std::move(key), std::forward<A>(arg)).second;
}
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline Object::iterator Object::begin() noexcept { return members_.begin(); }
inline Object::iterator Object::end() noexcept { return members_.end(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }

// The typed accessors sit on every field read of every message, so they stay inline.
inline bool Value::as_bool() const {
  if (auto* p = std::get_if<bool>(&v_)) return *p;
  detail::throw_type_error(Type::boolean, type());
}
inline std::int64_t Value::as_int() const {
  if (auto* p = std::get_if<std::int64_t>(&v_)) return *p;
  detail::throw_type_error(Type::integer, type());
}
inline const BigInt& Value::as_big_int() const {
  if (auto* p = std::get_if<BigInt>(&v_)) return *p;
  detail::throw_type_error(Type::big_integer, type());
}
inline double Value::as_double() const {
  if (auto* p = std::get_if<double>(&v_)) return *p;
  detail::throw_type_error(Type::floating, type());
}
inline const std::string& Value::as_string() const {
  if (auto* p = std::get_if<std::string>(&v_)) return *p;
  detail::throw_type_error(Type::string, type());
}
inline const Array& Value::as_array() const {
  if (auto* p = std::get_if<Array>(&v_)) return *p;
  detail::throw_type_error(Type::array, type());
}
inline Array& Value::as_array() {
  if (auto* p = std::get_if<Array>(&v_)) return *p;
  detail::throw_type_error(Type::array, type());
}
inline const Object& Value::as_object() const {
  if (auto* p = std::get_if<Object>(&v_)) return *p;
  detail::throw_type_error(Type::object, type());
}
inline Object& Value::as_object() {
  if (auto* p = std::get_if<Object>(&v_)) return *p;
  detail::throw_type_error(Type::object, type());
}

// Parses one JSON text (white space around it allowed). Throws ParseError.
Value parse(std::string_view text);

// Writes the text form: ", " and ": " separators, no other white space,
// everything outside printable ASCII as \uXXXX (lower-case hex), doubles as
// Python's repr, NaN / Infinity / -Infinity as words.
std::string dump(const Value& v);
void dump_to(std::string& out, const Value& v);
// Appends `text` (UTF-8 / WTF-8) as a quoted, escaped JSON string.
void dump_string_to(std::string& out, std::string_view text);

// Python's truth of a value: false for null, false, zero, "", [] and {}.
bool truthy(const Value& v);

// Python's == on parsed JSON: numbers by exact value (1 == 1.0, an int and a
// float compared exactly), a boolean as 0 or 1, objects regardless of member
// order, NaN equal to nothing, a text never equal to a number.
bool loose_equals(const Value& a, const Value& b);

// The text a log record shows for a value: a string as itself, anything else as its JSON text.
std::string display(const Value& v);

// The name Python gives the type json.loads would have produced for `v`
// ("NoneType", "bool", "int", "float", "str", "list", "dict"), so that failure
// texts read as Python's do.
const char* python_type(const Value& v) noexcept;

// Python's dict-key identity of `v` (python/dict_key.hpp): equal texts exactly
// for the values one dict entry serves. Arrays and objects are no keys:
// TypeError "unhashable type: 'list'".
std::string dict_key(const Value& v);

// Python's repr of `v` as json.loads would have built it, as a KeyError shows
// its key: None, True, 12, 1.5, nan, 'text', [1, 'a'], {'k': None}.
std::string repr(const Value& v);

}  // namespace tessaline::json
