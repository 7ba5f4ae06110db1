/*
 * Puts a short_name of its own on EditorStateAction, whose set_state and on_key_down it inherits
 * unchanged.
 */
#pragma once
#include "actions/editor_state.hpp"

namespace tessaline {

class PauseModeAction : public EditorStateAction<PauseModeAction> {
 public:
  static constexpr std::string_view short_name = "pause-mode";
  using EditorStateAction::EditorStateAction;
};

}  // namespace tessaline
