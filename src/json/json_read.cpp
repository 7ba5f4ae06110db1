// The reader: a recursive descent over the bytes that follows the decisions
// of CPython's C scanner (Modules/_json.c) step by step, so that the same
// texts are accepted and the errors name the same places.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>

#include "json/access.hpp"
#include "json/json.hpp"
#include "json/plain_run.hpp"
#include "json/small_stack.hpp"
#include "python/wtf8.hpp"

#if defined(__GNUC__)
#define TESSALINE_JSON_COLD __attribute__((noinline, cold))
#define TESSALINE_JSON_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define TESSALINE_JSON_COLD __declspec(noinline)
#define TESSALINE_JSON_NOINLINE __declspec(noinline)
#else
#define TESSALINE_JSON_COLD
#define TESSALINE_JSON_NOINLINE
#endif

namespace tessaline::json {

namespace {

// The byte each one-letter escape stands for (after the backslash); 0 for the rest.
constexpr auto SHORT_ESCAPE = [] {
  std::array<char, 256> t{};
  for (const auto& e : detail::SHORT_ESCAPES) t[static_cast<unsigned char>(e.letter)] = e.byte;
  t['/'] = '/';
  return t;
}();

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
inline int hex4(const char* p) {
  int a = hex_value(p[0]), b = hex_value(p[1]), c = hex_value(p[2]), d = hex_value(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

// Finds earlier members of an object under construction. Small objects are
// searched linearly; from SMALL members on a hash index keeps a text with
// many members (and many repeated names) linear. The index lives on the heap
// so that it adds little to the frame of each level of nesting.
class KeyIndex {
 public:
  static constexpr std::size_t SMALL = 16;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  KeyIndex() = default;
  explicit KeyIndex(const Object& obj) : obj_(&obj) {}

  // Position of `key` among all members but the last (the one being read), or npos.
  std::size_t find_earlier(std::string_view key) {
    const std::size_t earlier = obj_->size() - 1;
    if (earlier >= SMALL) return find_hashed(key, earlier);
    const auto first = obj_->begin();
    for (std::size_t i = 0; i < earlier; ++i) {
      const std::string& k = first[static_cast<std::ptrdiff_t>(i)].first;
      // Names mostly differ in length or first byte; memcmp only past those.
      if (k.size() == key.size() &&
          (key.empty() || (k[0] == key[0] && std::memcmp(k.data(), key.data(), key.size()) == 0)))
        return i;
    }
    return npos;
  }

  // Records that a member has just been appended.
  void added() {
    if (table_) add_hashed();  // else still small: the linear search covers it
  }

 private:
  struct Table {
    std::vector<std::uint32_t> slots;  // position + 1, or 0 for a free slot
    std::size_t mask = 0;
  };

  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  TESSALINE_JSON_NOINLINE std::size_t find_hashed(std::string_view key, std::size_t earlier) {
    if (!table_) build(earlier);
    const auto first = obj_->begin();
    for (std::size_t s = hash(key) & table_->mask;; s = (s + 1) & table_->mask) {
      const std::uint32_t slot = table_->slots[s];
      if (slot == 0) return npos;
      const std::string& k = first[slot - 1].first;
      if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
        return slot - 1;
    }
  }

  TESSALINE_JSON_NOINLINE void add_hashed() {
    if (obj_->size() * 2 > table_->slots.size())
      build(obj_->size());
    else
      insert((obj_->end() - 1)->first, obj_->size() - 1);
  }

  // Indexes the first `n` members.
  void build(std::size_t n) {
    if (!table_) table_ = std::make_unique<Table>();
    std::size_t cap = 64;
    while (cap < n * 4) cap *= 2;
    table_->slots.assign(cap, 0);
    table_->mask = cap - 1;
    const auto first = obj_->begin();
    for (std::size_t i = 0; i < n; ++i) insert(first[static_cast<std::ptrdiff_t>(i)].first, i);
  }

  void insert(std::string_view key, std::size_t pos) {
    std::size_t s = hash(key) & table_->mask;
    while (table_->slots[s] != 0) s = (s + 1) & table_->mask;
    table_->slots[s] = static_cast<std::uint32_t>(pos + 1);
  }

  const Object* obj_ = nullptr;
  std::unique_ptr<Table> table_;
};

class Reader {
  // Levels of nesting read by recursion before nested() takes over.
  static constexpr int RECURSION_LIMIT = 32;
  // Room that a non-empty container starts with: most arrays in messages are
  // this small and then never grow.
  static constexpr std::size_t FIRST_CAPACITY = 8;
  // Objects get as many members as fit the largest block that glibc's
  // per-thread cache serves (1 KiB with its header): the settings of a key
  // run to a dozen members or so, and growing would move them all.
  static constexpr std::size_t FIRST_OBJECT_CAPACITY =
      std::max<std::size_t>(8, 1008 / sizeof(Object::Member));

 public:
  explicit Reader(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()) {}

  Value run() {
    const char* p = begin_;
    if (end_ - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
      fail("Unexpected UTF-8 BOM (decode using utf-8-sig)", p);
    p = skip_space(p);
    Value v;
    value(p, v);
    p = skip_space(p);
    if (p != end_) fail("Extra data", p);
    return v;
  }

 private:
  const char* skip_space(const char* p) const {
    while (p < end_ && is_space(*p)) ++p;
    return p;
  }

  [[noreturn]] TESSALINE_JSON_COLD void fail(const char* what, const char* at) const;

  // Reads the value at p into `slot` (a null), its final place, so that no
  // text is copied twice; moves p past it.
  void value(const char*& p, Value& slot) {
    if (p >= end_) fail("Expecting value", p);
    auto& v = detail::Access::variant(slot);
    switch (*p) {
      case '"':
        string(p, v.emplace<std::string>());
        return;
      case '{':
        if (depth_ < RECURSION_LIMIT) {
          object(p, v.emplace<Object>());
        } else {
          nested(p, slot);
        }
        return;
      case '[':
        if (depth_ < RECURSION_LIMIT) {
          array(p, v.emplace<Array>());
        } else {
          nested(p, slot);
        }
        return;
      case 'n':
        if (end_ - p >= 4 && std::memcmp(p, "null", 4) == 0) {
          p += 4;
          return;
        }
        break;
      case 't':
        if (end_ - p >= 4 && std::memcmp(p, "true", 4) == 0) {
          p += 4;
          v.emplace<bool>(true);
          return;
        }
        break;
      case 'f':
        if (end_ - p >= 5 && std::memcmp(p, "false", 5) == 0) {
          p += 5;
          v.emplace<bool>(false);
          return;
        }
        break;
      case 'N':
        if (end_ - p >= 3 && std::memcmp(p, "NaN", 3) == 0) {
          p += 3;
          v.emplace<double>(std::numeric_limits<double>::quiet_NaN());
          return;
        }
        break;
      case 'I':
        if (end_ - p >= 8 && std::memcmp(p, "Infinity", 8) == 0) {
          p += 8;
          v.emplace<double>(std::numeric_limits<double>::infinity());
          return;
        }
        break;
      case '-':
        if (end_ - p >= 9 && std::memcmp(p, "-Infinity", 9) == 0) {
          p += 9;
          v.emplace<double>(-std::numeric_limits<double>::infinity());
          return;
        }
        break;
      default:
        break;
    }
    number(p, slot);
  }

  // The first levels of nesting recurse: most messages are a few levels deep,
  // and recursion reads them fastest. Deeper levels go to nested(), whose
  // stack is its own, so that MAX_DEPTH levels fit a 512 KiB thread stack in
  // every build.
  TESSALINE_JSON_NOINLINE void array(const char*& p, Array& items) {
    const char* const open = p;
    if (++depth_ > MAX_DEPTH) fail("Maximum nesting depth exceeded", open);
    p = skip_space(p + 1);
    if (p < end_ && *p == ']') {
      --depth_;
      ++p;
      return;
    }
    items.reserve(FIRST_CAPACITY);
    for (;;) {
      value(p, items.emplace_back());
      p = skip_space(p);
      if (p < end_ && *p == ']') break;
      if (p >= end_ || *p != ',') fail("Expecting ',' delimiter", p);
      p = skip_space(p + 1);
    }
    ++p;
    --depth_;
  }

  TESSALINE_JSON_NOINLINE void object(const char*& p, Object& obj) {
    const char* const open = p;
    if (++depth_ > MAX_DEPTH) fail("Maximum nesting depth exceeded", open);
    p = skip_space(p + 1);
    if (p < end_ && *p == '}') {
      --depth_;
      ++p;
      return;
    }
    auto& members = detail::Access::members(obj);
    members.reserve(FIRST_OBJECT_CAPACITY);
    KeyIndex index(obj);
    for (;;) {
      if (p >= end_ || *p != '"') fail("Expecting property name enclosed in double quotes", p);
      // The key goes straight into a new last member; a repeated one gives it back.
      Object::Member& member = members.emplace_back();
      string(p, member.first);
      p = skip_space(p);
      if (p >= end_ || *p != ':') fail("Expecting ':' delimiter", p);
      p = skip_space(p + 1);
      const std::size_t seen = index.find_earlier(member.first);
      if (seen == KeyIndex::npos) {
        value(p, member.second);
        index.added();
      } else {
        // A repeated name keeps its first place and takes the new value.
        members.pop_back();
        Value v;
        value(p, v);
        members[seen].second = std::move(v);
      }
      p = skip_space(p);
      if (p < end_ && *p == '}') break;
      if (p >= end_ || *p != ',') fail("Expecting ',' delimiter", p);
      p = skip_space(p + 1);
    }
    ++p;
    --depth_;
  }

  // The array or object being filled at one level of nesting.
  struct Frame {
    Array* items = nullptr;  // an array,
    Object* obj = nullptr;   // or an object and the index of its names
    KeyIndex index;
  };
  using Stack = detail::SmallStack<Frame, 16>;

  // Starts the container whose bracket is at p in `slot`. An empty one is read
  // whole (false); otherwise its frame is pushed and p left on its first element.
  bool open(const char*& p, Value& slot, Stack& stack) {
    const char* const bracket = p;
    if (++depth_ > MAX_DEPTH) fail("Maximum nesting depth exceeded", bracket);
    auto& v = detail::Access::variant(slot);
    p = skip_space(p + 1);
    if (*bracket == '[') {
      Array& items = v.emplace<Array>();
      if (p < end_ && *p == ']') {
        --depth_;
        ++p;
        return false;
      }
      items.reserve(FIRST_CAPACITY);
      stack.push().items = &items;
      return true;
    }
    Object& obj = v.emplace<Object>();
    if (p < end_ && *p == '}') {
      --depth_;
      ++p;
      return false;
    }
    detail::Access::members(obj).reserve(FIRST_OBJECT_CAPACITY);
    Frame& frame = stack.push();
    frame.obj = &obj;
    frame.index = KeyIndex(obj);
    return true;
  }

  // Reads the array or object at p into `slot`, containers nested in it on a
  // stack of its own rather than the thread's.
  TESSALINE_JSON_NOINLINE void nested(const char*& p, Value& slot) {
    Stack stack;
    if (!open(p, slot, stack)) return;
    while (!stack.empty()) {
      // p is on the next element of the innermost container.
      Frame& top = stack.back();
      Value* target;
      if (top.items) {
        target = &top.items->emplace_back();
      } else {
        if (p >= end_ || *p != '"') fail("Expecting property name enclosed in double quotes", p);
        auto& members = detail::Access::members(*top.obj);
        // The name goes straight into a new last member; a repeated one gives it back.
        Object::Member& member = members.emplace_back();
        string(p, member.first);
        p = skip_space(p);
        if (p >= end_ || *p != ':') fail("Expecting ':' delimiter", p);
        p = skip_space(p + 1);
        const std::size_t seen = top.index.find_earlier(member.first);
        if (seen == KeyIndex::npos) {
          top.index.added();
          target = &member.second;
        } else {
          // A repeated name keeps its first place and takes the new value.
          members.pop_back();
          target = &members[seen].second;
          *target = Value();
        }
      }
      if (p < end_ && (*p == '[' || *p == '{')) {
        if (open(p, *target, stack)) continue;  // `top` may have moved
      } else {
        value(p, *target);
      }
      // An element is complete: close every container that ends behind it.
      for (;;) {
        p = skip_space(p);
        const Frame& innermost = stack.back();
        if (p < end_ && *p == (innermost.items ? ']' : '}')) {
          ++p;
          --depth_;
          stack.pop();
          if (stack.empty()) return;
          continue;
        }
        if (p >= end_ || *p != ',') fail("Expecting ',' delimiter", p);
        p = skip_space(p + 1);
        break;
      }
    }
  }

  // Reads the string whose opening quote is at p into `out` (empty); moves p
  // past its closing quote.
  TESSALINE_JSON_NOINLINE void string(const char*& p, std::string& out) {
    const char* const quote = p;
    const char* q = p + 1;
    const char* run = q;  // start of the bytes not yet copied to `out`
    for (;;) {
      q = detail::find_stop<false>(q, end_);
      if (q >= end_) fail("Unterminated string starting at", quote);
      const unsigned char c = static_cast<unsigned char>(*q);
      if (c == '"') {
        p = q + 1;
        out.append(run, static_cast<std::size_t>(q - run));
        return;
      }
      if (c >= 0x80) {
        const int n = python::utf8_length(reinterpret_cast<const unsigned char*>(q),
                                          reinterpret_cast<const unsigned char*>(end_));
        if (n == 0) fail("Invalid UTF-8 at", q);
        q += n;
        continue;
      }
      if (c != '\\') fail("Invalid control character at", q);
      out.append(run, static_cast<std::size_t>(q - run));
      q = escape(out, q, quote);
      run = q;
    }
  }

  // The escape whose backslash is at p; returns the position after it.
  const char* escape(std::string& out, const char* p, const char* quote) {
    const char* e = p + 1;
    if (e >= end_) fail("Unterminated string starting at", quote);
    if (const char plain = SHORT_ESCAPE[static_cast<unsigned char>(*e)]) {
      out.push_back(plain);
      return e + 1;
    }
    if (*e != 'u') fail("Invalid \\escape", p);
    // Like CPython, four digits and at least one character after them, or the escape is invalid.
    const char* h = e + 1;
    if (end_ - h < 5) fail("Invalid \\uXXXX escape", e);
    int cp = hex4(h);
    if (cp < 0) fail("Invalid \\uXXXX escape", e);
    const char* next = h + 4;
    if (cp >= 0xD800 && cp <= 0xDBFF && end_ - next >= 7 && next[0] == '\\' && next[1] == 'u') {
      const int low = hex4(next + 2);
      if (low < 0) fail("Invalid \\uXXXX escape", next + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        next += 6;
      }
    }
    python::append_wtf8(out, static_cast<char32_t>(cp));
    return next;
  }

  TESSALINE_JSON_NOINLINE void number(const char*& pos, Value& slot) {
    auto& out = detail::Access::variant(slot);
    const char* const start = pos;
    const char* p = start;
    const bool negative = *p == '-';
    if (negative && ++p >= end_) fail("Expecting value", start);
    const char* const digits = p;
    // The significant digits are gathered while scanning (wrapping past 19 of
    // them, when only `count` is used), so that short numbers are read in one pass.
    std::uint64_t m = 0;
    int count = 0;
    if (*p >= '1' && *p <= '9') {
      do {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        ++count;
        ++p;
      } while (p < end_ && is_digit(*p));
    } else if (*p == '0') {
      ++p;
    } else {
      fail("Expecting value", start);
    }
    const char* const int_end = p;
    bool is_float = false;
    int exp10 = 0;  // of the last digit in m
    // A fraction needs a digit after the point and an exponent needs digits,
    // otherwise the number ends before them (and the rest is someone else's error).
    if (end_ - p >= 2 && *p == '.' && is_digit(p[1])) {
      is_float = true;
      ++p;
      do {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        ++count;
        --exp10;
        ++p;
      } while (p < end_ && is_digit(*p));
    }
    if (end_ - p >= 2 && (*p == 'e' || *p == 'E')) {
      const char* const e = p++;
      bool neg_exp = false;
      if (end_ - p >= 2 && (*p == '-' || *p == '+')) neg_exp = *p++ == '-';
      int x = 0;
      while (p < end_ && is_digit(*p)) {
        if (x < 100000) x = x * 10 + (*p - '0');
        ++p;
      }
      if (is_digit(p[-1])) {
        is_float = true;
        exp10 += neg_exp ? -x : x;
      } else {
        p = e;
      }
    }
    if (is_float) {
      pos = p;
      double d;
      if (!simple_double(m, count, exp10, negative, d))
        d = to_double(start, p, negative, digits, int_end);
      out.emplace<double>(d);
      return;
    }
    pos = p;
    if (count <= 18) {
      const auto v = static_cast<std::int64_t>(m);
      out.emplace<std::int64_t>(negative ? -v : v);
      return;
    }
    if (count == 19) {
      // 19 digits cannot wrap an unsigned 64-bit accumulator (max 9999999999999999999 < 2^64).
      const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
      if (m <= limit) {
        out.emplace<std::int64_t>(negative ? static_cast<std::int64_t>(0 - m)
                                           : static_cast<std::int64_t>(m));
        return;
      }
    }
    out.emplace<BigInt>(BigInt{std::string(start, int_end)});
  }

  // Most doubles in messages are short ("0.25", "4e10"): when the digits fit
  // in 53 bits and the power of ten is exact, one IEEE multiplication or
  // division is already correctly rounded (Clinger's fast path).
  static bool simple_double(std::uint64_t m, int count, int exp10, bool negative, double& out) {
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (count > 19 || m > (std::uint64_t{1} << 53)) return false;
    if (exp10 < -22 || exp10 > 22) return false;
    double r = static_cast<double>(m);
    r = exp10 < 0 ? r / POW10[-exp10] : r * POW10[exp10];
    out = negative ? -r : r;
    return true;
#else
    (void)m, (void)count, (void)exp10, (void)negative, (void)out;
    return false;
#endif
  }

  static double to_double(const char* start, const char* end, bool negative, const char* digits,
                          const char* int_end) {
    double d = 0;
    const auto r = std::from_chars(start, end, d);
    if (r.ec == std::errc()) return d;
    // Out of range: decide between overflow (Python gives inf) and underflow (a zero).
    long exp = 0;
    for (const char* q = int_end; q < end; ++q) {
      if (*q == 'e' || *q == 'E') {
        const char* x = q + 1;
        const bool neg_exp = *x == '-';
        if (*x == '-' || *x == '+') ++x;
        for (; x < end; ++x)
          if (exp < 1000000000) exp = exp * 10 + (*x - '0');
        if (neg_exp) exp = -exp;
        break;
      }
    }
    long magnitude;  // decimal exponent of the first significant digit
    if (*digits != '0') {
      magnitude = static_cast<long>(int_end - digits) - 1 + exp;
    } else {
      long zeros = 0;
      const char* q = int_end + 1;  // past the point
      while (q < end && *q == '0') ++zeros, ++q;
      magnitude = -(zeros + 1) + exp;
    }
    const double r2 = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -r2 : r2;
  }

  const char* const begin_;
  const char* const end_;
  int depth_ = 0;
};

void Reader::fail(const char* what, const char* at) const {
  // Positions count code points, lines and columns from 1, as JSONDecodeError does.
  std::size_t pos = 0, line = 1, last_newline = 0;
  bool seen_newline = false;
  for (const char* q = begin_; q < at; ++q) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if ((c & 0xC0) == 0x80) continue;
    if (c == '\n') {
      ++line;
      last_newline = pos;
      seen_newline = true;
    }
    ++pos;
  }
  const std::size_t column = seen_newline ? pos - last_newline : pos + 1;
  throw ParseError(std::string(what) + ": line " + std::to_string(line) + " column " +
                   std::to_string(column) + " (char " + std::to_string(pos) + ")");
}

}  // namespace

Value parse(std::string_view text) { return Reader(text).run(); }

}  // namespace tessaline::json
