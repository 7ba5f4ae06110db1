#pragma once
// Python's default decimal context and the failures its traps raise. Internal
// to the dial steps.

#include <cstddef>
#include <cstdint>

#include "decimal/decimal.hpp"

namespace tessaline::decimal::detail {

// Python's default decimal context.
constexpr std::int64_t kPrec = 28;
constexpr std::int64_t kEmax = 999999;
constexpr std::int64_t kEmin = -999999;
constexpr std::int64_t kEtiny = kEmin - (kPrec - 1);
// Decimal(text) is exact in libmpdec's maximum context: any exponent its
// 64-bit build represents is accepted, anything beyond is InvalidOperation.
constexpr std::int64_t kExactEmax = 999999999999999999;
constexpr std::int64_t kExactEtiny = -1999999999999999997;
// An exponent text beyond this is out of every range above; saturating keeps
// the arithmetic on it within 64 bits.
constexpr std::int64_t kExponentSaturation = 4000000000000000000;
// sys.get_int_max_str_digits() of a default Python 3.11.
constexpr std::size_t kIntMaxStrDigits = 4300;

[[noreturn]] inline void conversion_syntax() {
  throw DecimalError("InvalidOperation", "[<class 'decimal.ConversionSyntax'>]");
}
[[noreturn]] inline void invalid_operation() {
  throw DecimalError("InvalidOperation", "[<class 'decimal.InvalidOperation'>]");
}
[[noreturn]] inline void overflow() {
  throw DecimalError("Overflow", "[<class 'decimal.Overflow'>]");
}

}  // namespace tessaline::decimal::detail
