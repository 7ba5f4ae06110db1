/*
 * Adds a short_name to EditorStateAction and leaves the storing of states to that base.
 */
#pragma once
#include "actions/editor_state.hpp"

namespace tessaline {

class PlayModeAction : public EditorStateAction<PlayModeAction> {
 public:
  static constexpr std::string_view short_name = "play-mode";
  using EditorStateAction::EditorStateAction;
};

}  // namespace tessaline
