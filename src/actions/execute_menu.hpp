/*
 * Supplies a name and a title setting; every event runs the base Action's handlers unchanged.
 */
#pragma once
#include "actions/action.hpp"

namespace tessaline {

class ExecuteMenuAction : public ActionKind<ExecuteMenuAction> {
 public:
  static constexpr std::string_view short_name = "execute-menu";
  static constexpr TitleSetting title_setting{"menu", '/'};
  using ActionKind::ActionKind;
};

}  // namespace tessaline
