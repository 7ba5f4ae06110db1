#pragma once
// The arithmetic of the dial steps. Each step computes exactly what one small
// Python expression computes on the values that Python's json module would
// have produced, down to the last digit and the trailing zeros of the text it
// writes back, and fails wherever that expression raises. Decimal arithmetic
// follows the General Decimal Arithmetic Specification in the configuration
// of Python's default decimal context: 28 digits, ROUND_HALF_EVEN, Emax
// 999999, Emin -999999, with InvalidOperation, DivisionByZero and Overflow
// trapped.
//
// Free functions without shared state: safe to call from any thread.

#include <string>

#include "json/json.hpp"
#include "python/errors.hpp"

namespace tessaline::decimal {

// A failure of a dial step that Python raises as an exception of its own
// decimal module or as ValueError / OverflowError: python_class() names the
// class ("InvalidOperation", "Overflow", "ValueError", "OverflowError") and
// the message is Python's text (e.g. "[<class 'decimal.ConversionSyntax'>]",
// "invalid literal for int() with base 10: '3.0'"). A value of the wrong type
// is a json::TypeError instead.
class DecimalError : public python::Error {
 public:
  using python::Error::Error;
};

// "float" step: str(Decimal(value) + ticks * Decimal("0.1"))
std::string float_step(const json::Value& value, const json::Value& ticks);
// dial-invoke step: str(Decimal(value) + ticks * Decimal(steps))
std::string decimal_step(const json::Value& value, const json::Value& ticks,
                         const json::Value& steps);
// "int" step: str(int(value) + ticks)
std::string int_step(const json::Value& value, const json::Value& ticks);

// A stepped value kept within the dial's bounds: with lo = Decimal(min) and
// hi = Decimal(max), str(min(max(Decimal(stepped), lo), hi)), which hands back
// `stepped` itself unless it lies beyond a bound. Bounds that do not convert,
// a NaN on either side, or lo > hi leave `stepped` as it is: no bounds. Never throws.
std::string clamp_step(const std::string& stepped, const json::Value& min, const json::Value& max);

}  // namespace tessaline::decimal
