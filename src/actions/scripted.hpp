/*
 * Adds no event handling: key, dial and state calls fall through to Action itself.
 */
#pragma once
#include "actions/action.hpp"

namespace tessaline {

class ScriptedAction : public ActionKind<ScriptedAction> {
 public:
  static constexpr std::string_view short_name = "scripted";
  static constexpr TitleSetting title_setting{"handler"};
  using ActionKind::ActionKind;
};

}  // namespace tessaline
