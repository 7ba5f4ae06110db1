// The texts of the Python failures the process raises.
#include <gtest/gtest.h>

#include "python/errors.hpp"

namespace python = tessaline::python;

namespace {

// Compares the message helpers with fixed texts, then checks the exception classes by what() and
// python_class(). The helpers return their text, while throw_key_error must throw, so going past
// it is a failure.
TEST(PythonErrors, TextsAndClasses) {
  EXPECT_EQ(python::unhashable("list"), "unhashable type: 'list'");
  EXPECT_EQ(python::not_subscriptable("NoneType"), "'NoneType' object is not subscriptable");
  EXPECT_EQ(python::no_item_assignment("int"), "'int' object does not support item assignment");
  EXPECT_EQ(python::no_attribute("EventData", "settings"),
            "'EventData' object has no attribute 'settings'");
  EXPECT_EQ(python::list_index_not("str"), "list indices must be integers or slices, not str");
  EXPECT_EQ(python::string_index_not("str"), "string indices must be integers, not 'str'");
  try {
    python::throw_key_error("gr\xC3\xBCn\n");
    ADD_FAILURE() << "no KeyError";
  } catch (const python::KeyError& e) {
    // The message is the key's repr: quotes are added and the newline becomes a backslash and an
    // n, while the printable ü keeps its two UTF-8 bytes.
    EXPECT_STREQ(e.what(), "'gr\xC3\xBCn\\n'");
    EXPECT_EQ(e.python_class(), "KeyError");
  }
  EXPECT_EQ(python::TypeError("x").python_class(), "TypeError");
}

}  // namespace
