/*
 * Forwards a dial turn to typed_step and lets its exceptions through.
 */
#include "actions/set_field_property.hpp"

#include "actions/typed_step.hpp"

namespace tessaline {

void SetFieldPropertyAction::on_dial_rotate(const json::Value& ticks) { typed_step(*this, ticks); }

}  // namespace tessaline
