#pragma once
#include "actions/action.hpp"

namespace tessaline {

// Remembers whether the editor imposed a state since the last key press; the
// play-mode and pause-mode kinds both behave so.
template <class Kind>
class EditorStateAction : public ActionKind<Kind> {
 public:
  using ActionKind<Kind>::ActionKind;
  void set_state(json::Value state) override { this->store_state(std::move(state), true); }
  void on_key_down(const json::Value& state) override { this->store_state(state, false); }
};

}  // namespace tessaline
