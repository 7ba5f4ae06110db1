#pragma once
#include "actions/action.hpp"

namespace tessaline {

// Steps the typed "value" on a dial turn; a failure of the step reaches the caller.
class SetFieldPropertyAction : public ActionKind<SetFieldPropertyAction> {
 public:
  static constexpr std::string_view short_name = "set-field-property";
  static constexpr TitleSetting title_setting{"member", '.', 2, "target"};
  using ActionKind::ActionKind;
  void on_dial_rotate(const json::Value& ticks) override;
};

}  // namespace tessaline
