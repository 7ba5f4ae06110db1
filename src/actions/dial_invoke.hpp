#pragma once
#include "actions/action.hpp"

namespace tessaline {

// The state packs a press toggle (0 or 1) plus 2 while the dial has turned
// since the last press; a turn steps "value" by "steps" per tick.
class DialInvokeAction : public ActionKind<DialInvokeAction> {
 public:
  static constexpr std::string_view short_name = "dial-invoke";
  static constexpr TitleSetting title_setting{"method", '.', 2, "target"};
  using ActionKind::ActionKind;
  void on_key_down(const json::Value& state) override;
  void on_key_up(const json::Value& state) override;
  void on_dial_rotate(const json::Value& ticks) override;
};

}  // namespace tessaline
