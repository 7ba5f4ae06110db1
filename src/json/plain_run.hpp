#pragma once
// The scan for the end of a run of plain string bytes, shared by the reader
// and the writer. A megabyte image text is almost all such a run, so it goes
// sixteen bytes a step with SSE2 (every x86-64 CPU has it), then eight a step
// in a word, then byte by byte for the tail.

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TESSALINE_JSON_SSE2 1
#endif

namespace tessaline::json::detail {

// Whether `c` ends a plain run: '"', '\\', a control or not ASCII, and DEL
// when `StopAtDel` (the writer escapes it, the reader takes it as it is).
template <bool StopAtDel>
constexpr bool is_stop(unsigned char c) {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || (StopAtDel && c == 0x7F);
}

// The high bit of each byte of `w` that is a stop byte (the lowest one is
// exact; borrows can only mark bytes above a true hit).
template <bool StopAtDel>
inline std::uint64_t stop_bytes(std::uint64_t w) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
  const std::uint64_t q = w ^ (ONES * '"');
  const std::uint64_t b = w ^ (ONES * '\\');
  std::uint64_t m = ((q - ONES) & ~q) | ((b - ONES) & ~b) | ((w - ONES * 0x20) & ~w) | w;
  if constexpr (StopAtDel) m |= (w & ~HIGHS) + ONES;  // low seven bits all ones
  return m & HIGHS;
}

// The one-letter escapes both ways: the letter after the backslash and the
// byte it stands for. The reader also takes "\/"; the writer never writes it.
struct ShortEscape {
  char letter;
  char byte;
};
inline constexpr ShortEscape SHORT_ESCAPES[] = {{'"', '"'},  {'\\', '\\'}, {'b', '\b'}, {'f', '\f'},
                                                {'n', '\n'}, {'r', '\r'},  {'t', '\t'}};

// The first stop byte in [p, end), or `end`.
template <bool StopAtDel>
inline const char* find_stop(const char* p, const char* end) {
#ifdef TESSALINE_JSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: the bytes from 0x80 up are negative, below the space.
    __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                             _mm_cmplt_epi8(v, space));
    if constexpr (StopAtDel) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, del));
    if (const int bits = _mm_movemask_epi8(m))
      return p + std::countr_zero(static_cast<unsigned>(bits));
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (const std::uint64_t m = stop_bytes<StopAtDel>(w)) return p + (std::countr_zero(m) >> 3);
      p += 8;
    }
  }
  while (p < end && !is_stop<StopAtDel>(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace tessaline::json::detail
