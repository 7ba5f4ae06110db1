// The writer: Python's json.dumps with its defaults (ensure_ascii, ", " and ": ").
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "json/json.hpp"
#include "json/plain_run.hpp"
#include "json/small_stack.hpp"
#include "python/float_repr.hpp"
#include "python/wtf8.hpp"

namespace tessaline::json {

namespace {

// For each ASCII byte: 0 when it is copied, else the letter of its short
// escape, or 'u' for \u00XX.
constexpr auto ESCAPE = [] {
  std::array<char, 128> t{};
  for (std::size_t c = 0; c < 0x20; ++c) t[c] = 'u';
  t[0x7F] = 'u';
  for (const auto& e : detail::SHORT_ESCAPES) t[static_cast<unsigned char>(e.byte)] = e.letter;
  return t;
}();

constexpr char HEX[] = "0123456789abcdef";

inline void append_u_escape(std::string& out, std::uint32_t unit) {
  const char buf[6] = {
      '\\',           'u', HEX[(unit >> 12) & 0xF], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF],
      HEX[unit & 0xF]};
  out.append(buf, 6);
}

void append_int(std::string& out, std::int64_t i) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

// Python's repr of the double, or the words it writes for the values that are not finite.
void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out.append("NaN", 3);
  } else if (std::isinf(d)) {
    if (d < 0)
      out.append("-Infinity", 9);
    else
      out.append("Infinity", 8);
  } else {
    python::append_finite_float_repr(out, d);
  }
}

// Writes a value that is no container, or an empty one; false for a
// container with contents, which the caller walks.
bool write_flat(std::string& out, const Value& v) {
  switch (v.type()) {
    case Type::null:
      out.append("null", 4);
      return true;
    case Type::boolean:
      if (v.as_bool())
        out.append("true", 4);
      else
        out.append("false", 5);
      return true;
    case Type::integer:
      append_int(out, v.as_int());
      return true;
    case Type::big_integer:
      out += v.as_big_int().digits;
      return true;
    case Type::floating:
      append_double(out, v.as_double());
      return true;
    case Type::string:
      dump_string_to(out, v.as_string());
      return true;
    case Type::array:
      if (!v.as_array().empty()) return false;
      out.append("[]", 2);
      return true;
    case Type::object:
      if (!v.as_object().empty()) return false;
      out.append("{}", 2);
      return true;
  }
  return true;
}

// Containers nested deeper than the recursion below goes: walked with a stack
// of positions of its own rather than the thread's.
void write_deep(std::string& out, const Value& v) {
  if (write_flat(out, v)) return;
  struct Frame {
    const Value* container = nullptr;
    std::size_t next = 0;  // index of the next item or member
  };
  detail::SmallStack<Frame, 32> stack;
  auto open = [&](const Value& container) {
    out.push_back(container.is_array() ? '[' : '{');
    stack.push().container = &container;
  };
  open(v);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Value* item;
    if (top.container->is_array()) {
      const Array& items = top.container->as_array();
      if (top.next == items.size()) {
        out.push_back(']');
        stack.pop();
        continue;
      }
      if (top.next != 0) out.append(", ", 2);
      item = &items[top.next++];
    } else {
      const Object& obj = top.container->as_object();
      if (top.next == obj.size()) {
        out.push_back('}');
        stack.pop();
        continue;
      }
      if (top.next != 0) out.append(", ", 2);
      const auto& member = *(obj.begin() + static_cast<std::ptrdiff_t>(top.next++));
      dump_string_to(out, member.first);
      out.append(": ", 2);
      item = &member.second;
    }
    if (!write_flat(out, *item)) open(*item);  // `top` is not used past this point
  }
}

// Levels of nesting written by recursion, the fastest way for the few levels
// of an ordinary message, before write_deep() takes over.
constexpr int RECURSION_LIMIT = 32;

void write(std::string& out, const Value& v, int depth = 0) {
  if (write_flat(out, v)) return;
  if (depth == RECURSION_LIMIT) {
    write_deep(out, v);
    return;
  }
  bool first = true;
  if (v.is_array()) {
    out.push_back('[');
    for (const Value& item : v.as_array()) {
      if (!first) out.append(", ", 2);
      first = false;
      write(out, item, depth + 1);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  for (const auto& [key, value] : v.as_object()) {
    if (!first) out.append(", ", 2);
    first = false;
    dump_string_to(out, key);
    out.append(": ", 2);
    write(out, value, depth + 1);
  }
  out.push_back('}');
}

}  // namespace

void dump_string_to(std::string& out, std::string_view text) {
  // Room for the plain case at once, growing geometrically: some libraries
  // reserve exactly what is asked, which would make many strings quadratic.
  if (const std::size_t need = out.size() + text.size() + 2; need > out.capacity())
    out.reserve(std::max(need, out.capacity() * 2));
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  for (;;) {
    p = detail::find_stop<true>(p, end);
    out.append(run, p);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      const char e = ESCAPE[c];
      if (e == 'u') {
        append_u_escape(out, c);
      } else {
        const char buf[2] = {'\\', e};
        out.append(buf, 2);
      }
      ++p;
    } else {
      char32_t cp = 0;
      const int n = python::decode_wtf8(reinterpret_cast<const unsigned char*>(p),
                                        reinterpret_cast<const unsigned char*>(end), cp);
      if (n == 0) {
        // Not text at all (the reader never makes this): written as U+FFFD rather than failing a
        // send.
        append_u_escape(out, 0xFFFD);
        ++p;
      } else if (cp >= 0x10000) {
        cp -= 0x10000;
        append_u_escape(out, 0xD800 + (cp >> 10));
        append_u_escape(out, 0xDC00 + (cp & 0x3FF));
        p += n;
      } else {
        append_u_escape(out, cp);
        p += n;
      }
    }
    run = p;
  }
  out.push_back('"');
}

void dump_to(std::string& out, const Value& v) { write(out, v); }

std::string dump(const Value& v) {
  std::string out;
  out.reserve(128);
  write(out, v);
  return out;
}

}  // namespace tessaline::json
