#include "actions/invoke_method.hpp"

#include <exception>

#include "actions/typed_step.hpp"

namespace tessaline {

void InvokeMethodAction::on_dial_rotate(const json::Value& ticks) {
  try {
    typed_step(*this, ticks);
  } catch (const std::exception&) {
    // A value this kind cannot step leaves the settings as they were; the turn
    // still goes on to the Stream Deck and the editor.
    return;
  }
}

}  // namespace tessaline
