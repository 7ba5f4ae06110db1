#pragma once
#include "actions/action.hpp"

namespace tessaline {

// Steps the typed "value" on a dial turn; a failure of the step is dropped.
class InvokeMethodAction : public ActionKind<InvokeMethodAction> {
 public:
  static constexpr std::string_view short_name = "invoke-method";
  static constexpr TitleSetting title_setting{"method", '.', 2, "target"};
  using ActionKind::ActionKind;
  void on_dial_rotate(const json::Value& ticks) override;
};

}  // namespace tessaline
