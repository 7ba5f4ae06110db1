// Value and Object operations. Copying, destroying and comparing walk nested
// containers with a work list: recursion would cost a Debug build about a
// kilobyte of stack per level.
#include <cmath>
#include <cstring>
#include <new>

#include "access.hpp"
#include "json.hpp"

namespace tessaline::json {

namespace {

using detail::Access;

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
    case Type::array:
    case Type::object: break;
  }
  return false;
}

}  // namespace

namespace detail {
void throw_type_error(Type expected, Type actual) {
  throw TypeError(std::string("expected ") + type_phrase(expected) + ", got " + type_phrase(actual));
}
}  // namespace detail

Value::Value(const Value& other) {
  if (!has_nested_child(other)) {
    v_ = other.v_;
    return;
  }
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

bool operator==(const Value& a, const Value& b) {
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
