#pragma once
// The dial step that the invoke-method and set-field-property kinds share:
// "value" stepped as the "type" setting says ("int", "float" or "bool").

#include "actions/action.hpp"

namespace tessaline {

// "value" is written once, last, so a failure on the way leaves the settings
// as they were. The type is the "type" setting, else the one the editor
// reported; "steps" (a decimal) replaces the step of 1 or 0.1; "min" and
// "max", both present, bound the result. A missing type or "value" is
// python::KeyError; a type other than the three is logged and steps nothing.
void typed_step(Action& action, const json::Value& ticks);

// `stepped` within the "min" and "max" settings when both are there and valid.
std::string clamped(const Action& action, std::string stepped);

}  // namespace tessaline
