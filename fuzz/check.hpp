#pragma once
// What a fuzz target does when a property fails: it prints the property and
// the texts involved, then aborts, so that libFuzzer records the input as a
// crash. Expected failures of the code under test are caught by the targets
// themselves; anything else escaping a target reaches std::terminate and is
// recorded the same way.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace tessaline::fuzz {

[[noreturn]] inline void fail(std::string_view property,
                              std::initializer_list<std::string_view> texts = {}) {
  std::fprintf(stderr, "\nPROPERTY FAILED: %.*s\n", static_cast<int>(property.size()),
               property.data());
  int n = 0;
  for (std::string_view t : texts) {
    // Long texts are cut: the reproducer file holds them whole.
    const std::size_t shown = t.size() < 2000 ? t.size() : 2000;
    std::fprintf(stderr, "  [%d] (%zu bytes) %.*s%s\n", n++, t.size(), static_cast<int>(shown),
                 t.data(), shown < t.size() ? "..." : "");
  }
  std::abort();
}

inline void require(bool ok, std::string_view property,
                    std::initializer_list<std::string_view> texts = {}) {
  if (!ok) fail(property, texts);
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tessaline::fuzz
