#pragma once
// Python's repr() of a float, which is also how JSON writes a double: the
// shortest digits that read back to the same value, laid out as Python does
// ("1.0", "0.0001", "1e-05", "1e+16", "-0.0"). Pure functions, safe from any thread.

#include <string>

namespace tessaline::python {

// repr(d): "nan", "inf" and "-inf" for the values that are not finite.
std::string float_repr(double d);

// Appends repr(d) of a finite d.
void append_finite_float_repr(std::string& out, double d);

}  // namespace tessaline::python
