#pragma once
// The scan for the end of a run of plain string bytes, shared by the reader
// and the writer: sixteen bytes a step with SSE2 (every x86-64 CPU has it).
// A megabyte image text is almost all such a run. Elsewhere the callers'
// eight-byte loops do the whole scan.

#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TESSALINE_JSON_SSE2 1
#endif

namespace tessaline::json::detail {

// Moves `p` to the first byte in [p, end) that is '"', '\\', a control or
// not ASCII (or DEL, when `StopAtDel`), and returns true; or returns false
// with `p` somewhere in the last 15 bytes, which the caller scans itself.
template <bool StopAtDel>
inline bool find_stop16(const char*& p, const char* end) {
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
    if (const int bits = _mm_movemask_epi8(m)) {
      p += std::countr_zero(static_cast<unsigned>(bits));
      return true;
    }
    p += 16;
  }
#else
  (void)p;
  (void)end;
#endif
  return false;
}

}  // namespace tessaline::json::detail
