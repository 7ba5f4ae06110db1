// Value and Object operations. Copying, destroying and comparing walk nested
// containers with a work list: recursion would cost a Debug build about a
// kilobyte of stack per level.
#include <cmath>
#include <cstring>
#include <new>

#include "json/access.hpp"
#include "json/json.hpp"

namespace tessaline::json {

namespace {

using detail::Access;

const char* type_phrase(Type t) {
  switch (t) {
    case Type::null:
      return "null";
    case Type::boolean:
      return "a boolean";
    case Type::integer:
      return "an integer";
    case Type::big_integer:
      return "an integer beyond 64 bits";
    case Type::floating:
      return "a double";
    case Type::string:
      return "a string";
    case Type::array:
      return "an array";
    case Type::object:
      return "an object";
  }
  return "an unknown value";
}

bool same_key(const std::string& a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size()) == 0;
}

// A container with something in it: the only values whose copy, destruction
// or comparison would go a level deeper.
bool nested(const Value& v) {
  if (v.is_array()) return !v.as_array().empty();
  if (v.is_object()) return !v.as_object().empty();
  return false;
}

bool has_nested_child(const Value& v) {
  if (v.is_array()) {
    for (const Value& item : v.as_array())
      if (nested(item)) return true;
  } else if (v.is_object()) {
    for (const auto& member : v.as_object())
      if (nested(member.second)) return true;
  }
  return false;
}

// Moves the nested children of `v` onto `pending`, leaving empty containers in their place.
void move_nested_children(Value& v, std::vector<Value>& pending) {
  if (v.is_array()) {
    for (Value& item : v.as_array())
      if (nested(item)) pending.push_back(std::move(item));
  } else if (v.is_object()) {
    for (auto& member : v.as_object())
      if (nested(member.second)) pending.push_back(std::move(member.second));
  }
}

// Equality of two values of the same type that are not containers.
bool scalars_equal(const Value& a, const Value& b) {
  switch (a.type()) {
    case Type::null:
      return true;
    case Type::boolean:
      return a.as_bool() == b.as_bool();
    case Type::integer:
      return a.as_int() == b.as_int();
    case Type::big_integer:
      return a.as_big_int() == b.as_big_int();
    case Type::floating: {
      const double x = a.as_double(), y = b.as_double();
      if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case Type::string:
      return a.as_string() == b.as_string();
    case Type::array:
    case Type::object:
      break;
  }
  return false;
}

}  // namespace

namespace detail {
void throw_type_error(Type expected, Type actual) {
  throw TypeError(std::string("expected ") + type_phrase(expected) + ", got " +
                  type_phrase(actual));
}
}  // namespace detail

namespace {
// Levels that copying, destroying and comparing recurse through before they
// switch to a work list: ordinary messages never get there, and 32 levels of
// the deepest frames (a sanitizer build's) stay well inside a small stack.
constexpr int RECURSION_LIMIT = 32;
}  // namespace

Value::Value(const Value& other) { copy_from(other, 0); }

void Value::copy_from(const Value& other, int depth) {
  if (other.is_array() && depth < RECURSION_LIMIT) {
    const Array& from = other.as_array();
    Array& to = v_.emplace<Array>();
    to.reserve(from.size());
    for (const Value& item : from) to.emplace_back().copy_from(item, depth + 1);
    return;
  }
  if (other.is_object() && depth < RECURSION_LIMIT) {
    const Object& from = other.as_object();
    Object& to = v_.emplace<Object>();
    to.reserve(from.size());
    for (const auto& [key, value] : from)
      to.emplace_unique(std::string(key), nullptr).copy_from(value, depth + 1);
    return;
  }
  if (!has_nested_child(other)) {
    v_ = other.v_;
    return;
  }
  // Deep down: the rest of the value with a work list.
  struct Job {
    const Value* from;
    Value* to;
  };
  std::vector<Job> jobs{{&other, this}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    if (job.from->is_array()) {
      const Array& from = job.from->as_array();
      Array& to = Access::variant(*job.to).emplace<Array>();
      to.reserve(from.size());  // the jobs point into `to`: it must not move
      for (const Value& item : from) {
        if (nested(item)) {
          jobs.push_back({&item, &to.emplace_back()});
        } else {
          to.push_back(item);
        }
      }
    } else if (job.from->is_object()) {
      const Object& from = job.from->as_object();
      Object& to = Access::variant(*job.to).emplace<Object>();
      to.reserve(from.size());
      for (const auto& [key, value] : from) {
        if (nested(value)) {
          jobs.push_back({&value, &to.emplace_unique(std::string(key), nullptr)});
        } else {
          to.append_unique(key, value);
        }
      }
    } else {
      Access::variant(*job.to) = Access::variant(*job.from);
    }
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

void Value::release_children() noexcept {
  // How deep the destructors on this thread are nested right now.
  thread_local int depth = 0;
  if (depth < RECURSION_LIMIT) {
    ++depth;
    if (is_array())
      std::get<Array>(v_).clear();
    else
      Access::members(std::get<Object>(v_)).clear();
    --depth;
    return;
  }
  if (!has_nested_child(*this)) return;
  try {
    std::vector<Value> pending;
    move_nested_children(*this, pending);
    while (!pending.empty()) {
      Value v = std::move(pending.back());
      pending.pop_back();
      move_nested_children(v, pending);
      // v goes here with only flat children left.
    }
  } catch (const std::bad_alloc&) {
    // No room for the work list: what is left is destroyed recursively.
    return;
  }
}

const Value* Value::find(std::string_view key) const { return as_object().find(key); }

const Value& Value::at(std::string_view key) const {
  if (const Value* v = as_object().find(key)) return *v;
  python::throw_key_error(key);
}

namespace {

// Structural equality with a work list, for what lies past RECURSION_LIMIT.
bool deep_equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->type() != y->type()) return false;
    if (x->is_array()) {
      const Array &p = x->as_array(), &q = y->as_array();
      if (p.size() != q.size()) return false;
      for (std::size_t i = 0; i < p.size(); ++i) pending.emplace_back(&p[i], &q[i]);
    } else if (x->is_object()) {
      const Object &p = x->as_object(), &q = y->as_object();
      if (p.size() != q.size()) return false;
      for (auto i = p.begin(), j = q.begin(); i != p.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        pending.emplace_back(&i->second, &j->second);
      }
    } else if (!scalars_equal(*x, *y)) {
      return false;
    }
  }
  return true;
}

bool equal(const Value& a, const Value& b, int depth) {
  if (a.type() != b.type()) return false;
  if (!a.is_array() && !a.is_object()) return scalars_equal(a, b);
  if (depth == RECURSION_LIMIT) return deep_equal(a, b);
  if (a.is_array()) {
    const Array &p = a.as_array(), &q = b.as_array();
    if (p.size() != q.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (!equal(p[i], q[i], depth + 1)) return false;
    return true;
  }
  const Object &p = a.as_object(), &q = b.as_object();
  if (p.size() != q.size()) return false;
  for (auto i = p.begin(), j = q.begin(); i != p.end(); ++i, ++j)
    if (i->first != j->first || !equal(i->second, j->second, depth + 1)) return false;
  return true;
}

}  // namespace

bool operator==(const Value& a, const Value& b) { return equal(a, b, 0); }

bool operator==(const Object& a, const Object& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !(i->second == j->second)) return false;
  return true;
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

std::string display(const Value& v) {
  if (v.is_string()) return v.as_string();
  return dump(v);
}

}  // namespace tessaline::json
