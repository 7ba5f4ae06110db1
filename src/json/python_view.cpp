// Python's view of a value as json.loads would have built it: its type name,
// its truth, its == and its identity as a dict key, and its repr.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "python/dict_key.hpp"
#include "python/float_repr.hpp"
#include "python/repr.hpp"

namespace tessaline::json {

namespace {

// Exact value of an integral double as decimal text; empty when `d` has a fraction or is not
// finite.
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

// Levels compared by recursion before the work list takes over: values may be
// nested as deep as the reader allows, on a small thread stack.
constexpr int RECURSION_LIMIT = 32;

// Python's == with a work list, for what lies past RECURSION_LIMIT.
bool deep_loose_equals(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (is_numeric(*x) || is_numeric(*y)) {
      if (!is_numeric(*x) || !is_numeric(*y) || !numbers_equal(*x, *y)) return false;
      continue;
    }
    if (x->type() != y->type()) return false;
    switch (x->type()) {
      case Type::null:
        break;
      case Type::string:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Type::array: {
        const Array &p = x->as_array(), &q = y->as_array();
        if (p.size() != q.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i) pending.emplace_back(&p[i], &q[i]);
        break;
      }
      case Type::object: {
        const Object &p = x->as_object(), &q = y->as_object();
        if (p.size() != q.size()) return false;
        for (const auto& [key, value] : p) {
          const Value* other = q.find(key);
          if (!other) return false;
          pending.emplace_back(&value, other);
        }
        break;
      }
      default:
        return false;  // numbers were handled above
    }
  }
  return true;
}

bool loose_equal(const Value& a, const Value& b, int depth) {
  if (is_numeric(a) || is_numeric(b)) return is_numeric(a) && is_numeric(b) && numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::null:
      return true;
    case Type::string:
      return a.as_string() == b.as_string();
    case Type::array:
    case Type::object:
      break;
    default:
      return false;  // numbers were handled above
  }
  if (depth == RECURSION_LIMIT) return deep_loose_equals(a, b);
  if (a.is_array()) {
    const Array &x = a.as_array(), &y = b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!loose_equal(x[i], y[i], depth + 1)) return false;
    return true;
  }
  const Object &x = a.as_object(), &y = b.as_object();
  if (x.size() != y.size()) return false;
  for (const auto& [key, value] : x) {
    const Value* other = y.find(key);
    if (!other || !loose_equal(value, *other, depth + 1)) return false;
  }
  return true;
}

void append_repr(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::null:
      out += "None";
      return;
    case Type::boolean:
      out += v.as_bool() ? "True" : "False";
      return;
    case Type::integer:
      out += std::to_string(v.as_int());
      return;
    case Type::big_integer:
      out += v.as_big_int().digits;
      return;
    case Type::floating:
      out += python::float_repr(v.as_double());
      return;
    case Type::string:
      out += python::repr(v.as_string());
      return;
    case Type::array: {
      out += '[';
      const char* separator = "";
      for (const Value& item : v.as_array()) {
        out += std::exchange(separator, ", ");
        append_repr(out, item);
      }
      out += ']';
      return;
    }
    case Type::object: {
      out += '{';
      const char* separator = "";
      for (const auto& [key, value] : v.as_object()) {
        out += std::exchange(separator, ", ");
        out += python::repr(key);
        out += ": ";
        append_repr(out, value);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

const char* python_type(const Value& v) noexcept {
  switch (v.type()) {
    case Type::null:
      return "NoneType";
    case Type::boolean:
      return "bool";
    case Type::integer:
    case Type::big_integer:
      return "int";
    case Type::floating:
      return "float";
    case Type::string:
      return "str";
    case Type::array:
      return "list";
    case Type::object:
      return "dict";
  }
  return "object";
}

bool truthy(const Value& v) {
  switch (v.type()) {
    case Type::null:
      return false;
    case Type::boolean:
      return v.as_bool();
    case Type::integer:
      return v.as_int() != 0;
    case Type::big_integer:
      return v.as_big_int().digits != "0";
    case Type::floating:
      return v.as_double() != 0.0;  // NaN is true, as in Python
    case Type::string:
      return !v.as_string().empty();
    case Type::array:
      return !v.as_array().empty();
    case Type::object:
      return !v.as_object().empty();
  }
  return false;
}

bool loose_equals(const Value& a, const Value& b) { return loose_equal(a, b, 0); }

std::string dict_key(const Value& v) {
  switch (v.type()) {
    case Type::null:
      return python::none_key();
    case Type::boolean:
      return python::int_key(v.as_bool() ? 1 : 0);
    case Type::integer:
      return python::int_key(v.as_int());
    case Type::big_integer:
      return python::int_key(v.as_big_int().digits);
    case Type::floating:
      return python::float_key(v.as_double());
    case Type::string:
      return python::str_key(v.as_string());
    case Type::array:
    case Type::object:
      break;
  }
  throw TypeError(python::unhashable(python_type(v)));
}

std::string repr(const Value& v) {
  std::string out;
  append_repr(out, v);
  return out;
}

}  // namespace tessaline::json
