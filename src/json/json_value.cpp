// Value and Object operations, Python truth and Python equality.
#include <charconv>
#include <cmath>
#include <cstring>

#include "json.hpp"

namespace tessaline::json {

namespace {

const char* type_phrase(Type t) {
  switch (t) {
    case Type::null: return "null";
    case Type::boolean: return "a boolean";
    case Type::integer: return "an integer";
    case Type::big_integer: return "an integer beyond 64 bits";
    case Type::floating: return "a double";
    case Type::string: return "a string";
    case Type::array: return "an array";
    case Type::object: return "an object";
  }
  return "an unknown value";
}

bool same_key(const std::string& a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size()) == 0;
}

// Exact value of an integral double as decimal text; empty when `d` has a fraction or is not finite.
std::string integral_double_text(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return {};
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
  std::string s(buf, r.ptr);
  if (s == "-0") s = "0";
  return s;
}

bool int_equals_double(std::int64_t i, double d) {
  // Every int64 is within [-2^63, 2^63); a double outside it cannot match, and
  // inside it the conversion to int64 is exact once the fraction is ruled out.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  if (d != std::trunc(d)) return false;
  return static_cast<std::int64_t>(d) == i;
}

// Python's == on two numbers (bool counts as 0 or 1): exact, also across int and float.
bool numbers_equal(const Value& a, const Value& b) {
  auto as_exact_int = [](const Value& v, std::int64_t& out) {
    if (v.is_bool()) {
      out = v.as_bool() ? 1 : 0;
      return true;
    }
    if (v.is_int()) {
      out = v.as_int();
      return true;
    }
    return false;
  };
  std::int64_t ia = 0, ib = 0;
  const bool a_small = as_exact_int(a, ia), b_small = as_exact_int(b, ib);
  if (a_small && b_small) return ia == ib;
  if (a.is_double() && b.is_double()) return a.as_double() == b.as_double();
  if (a.is_double() && b_small) return int_equals_double(ib, a.as_double());
  if (b.is_double() && a_small) return int_equals_double(ia, b.as_double());
  // At least one big integer: compare canonical decimal texts.
  auto text = [](const Value& v, bool small, std::int64_t i) -> std::string {
    if (small) return std::to_string(i);
    if (v.is_big_int()) return v.as_big_int().digits;
    return integral_double_text(v.as_double());
  };
  const std::string ta = text(a, a_small, ia), tb = text(b, b_small, ib);
  return !ta.empty() && ta == tb;
}

bool is_numeric(const Value& v) { return v.is_bool() || v.is_number(); }

}  // namespace

namespace detail {
void throw_type_error(Type expected, Type actual) {
  throw TypeError(std::string("expected ") + type_phrase(expected) + ", got " + type_phrase(actual));
}
}  // namespace detail

const Value* Value::find(std::string_view key) const { return as_object().find(key); }

const Value& Value::at(std::string_view key) const {
  if (const Value* v = as_object().find(key)) return *v;
  // Shaped like Python's KeyError, which is what a missing member reads as in the logs.
  throw TypeError("'" + std::string(key) + "'");
}

bool operator==(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null: return true;
    case Type::boolean: return a.as_bool() == b.as_bool();
    case Type::integer: return a.as_int() == b.as_int();
    case Type::big_integer: return a.as_big_int() == b.as_big_int();
    case Type::floating: {
      const double x = a.as_double(), y = b.as_double();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Type::string: return a.as_string() == b.as_string();
    case Type::array: return a.as_array() == b.as_array();
    case Type::object: return a.as_object() == b.as_object();
  }
  return false;
}

Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const Member& m : members) set(m.first, m.second);
}

const Value* Object::find(std::string_view key) const {
  for (const Member& m : members_)
    if (same_key(m.first, key)) return &m.second;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (Member& m : members_)
    if (same_key(m.first, key)) return &m.second;
  return nullptr;
}

void Object::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  members_.emplace_back(std::move(key), std::move(value));
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (same_key(it->first, key)) {
      members_.erase(it);
      return true;
    }
  }
  return false;
}

bool truthy(const Value& v) {
  switch (v.type()) {
    case Type::null: return false;
    case Type::boolean: return v.as_bool();
    case Type::integer: return v.as_int() != 0;
    case Type::big_integer: return v.as_big_int().digits != "0";
    case Type::floating: return v.as_double() != 0.0;  // NaN is true, as in Python
    case Type::string: return !v.as_string().empty();
    case Type::array: return !v.as_array().empty();
    case Type::object: return !v.as_object().empty();
  }
  return false;
}

bool loose_equals(const Value& a, const Value& b) {
  if (is_numeric(a) || is_numeric(b)) return is_numeric(a) && is_numeric(b) && numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null: return true;
    case Type::string: return a.as_string() == b.as_string();
    case Type::array: {
      const Array &x = a.as_array(), &y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!loose_equals(x[i], y[i])) return false;
      return true;
    }
    case Type::object: {
      const Object &x = a.as_object(), &y = b.as_object();
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        const Value* other = y.find(key);
        if (!other || !loose_equals(value, *other)) return false;
      }
      return true;
    }
    default: return false;  // numbers were handled above
  }
}

std::string display(const Value& v) {
  if (v.is_string()) return v.as_string();
  return dump(v);
}

const char* python_type(const Value& v) noexcept {
  switch (v.type()) {
    case Type::null: return "NoneType";
    case Type::boolean: return "bool";
    case Type::integer:
    case Type::big_integer: return "int";
    case Type::floating: return "float";
    case Type::string: return "str";
    case Type::array: return "list";
    case Type::object: return "dict";
  }
  return "object";
}

}  // namespace tessaline::json
