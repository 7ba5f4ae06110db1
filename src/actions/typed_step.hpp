#pragma once
// The dial step that the invoke-method and set-field-property kinds share:
// "value" stepped as the "type" setting says ("int", "float" or "bool").

#include "actions/action.hpp"

namespace tessaline {

// "value" is written once, last, so a failure on the way leaves the settings
// as they were. A missing "type" or "value" is python::KeyError; a type other
// than the three is logged and steps nothing.
void typed_step(Action& action, const json::Value& ticks);

}  // namespace tessaline
