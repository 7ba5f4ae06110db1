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

#include <stdexcept>
#include <string>
#include <utility>

#include "json.hpp"

namespace tessaline::decimal {

// A failure of a dial step. The message is the text of the exception that
// Python raises for the same expression (e.g. "[<class 'decimal.ConversionSyntax'>]",
// "invalid literal for int() with base 10: '3.0'"). A value of the wrong type
// is a json::TypeError instead.
class DecimalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  DecimalError(std::string python_class, const std::string& message)
      : std::runtime_error(message), python_class_(std::move(python_class)) {}
  // Name of the Python exception class ("InvalidOperation", "Overflow",
  // "ValueError", "OverflowError"); empty when not given.
  const std::string& python_class() const noexcept { return python_class_; }

 private:
  std::string python_class_;
};

// "float" step: str(Decimal(value) + ticks * Decimal("0.1"))
std::string float_step(const json::Value& value, const json::Value& ticks);
// dial-invoke step: str(Decimal(value) + ticks * Decimal(steps))
std::string decimal_step(const json::Value& value, const json::Value& ticks, const json::Value& steps);
// "int" step: str(int(value) + ticks)
std::string int_step(const json::Value& value, const json::Value& ticks);

}  // namespace tessaline::decimal
