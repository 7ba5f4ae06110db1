#pragma once
// The action objects: one per action instance on a key, dial or touch-strip
// slot. An action keeps the instance's settings and state and turns key and
// dial events into changes of them; the callers read the fields afterwards
// and send them on. Each kind lives in a file of its own; kinds.hpp lists them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"

namespace tessaline {

// Lives on the loop's thread, as everything that handles events does; no
// operation blocks on I/O. The registry shares actions through std::shared_ptr,
// so a handler that holds one keeps it alive while the key goes away.
class Action {
 public:
  Action(json::Value context, json::Value settings, json::Value coordinates,
         json::Value state = json::Value(0));
  virtual ~Action();
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  // The kind's short name; the base's "action" names no kind the dispatch creates.
  virtual std::string get_action_name() const;
  // Replaces the settings whole; nothing of the old value is carried over.
  virtual void set_settings(json::Value settings);
  virtual void set_state(json::Value state);
  virtual void on_key_down(const json::Value& state);
  virtual void on_key_up(const json::Value& state);
  // The base reports the tick count as the state.
  virtual void on_dial_rotate(const json::Value& ticks);

  const json::Value& context() const noexcept { return context_; }
  const json::Value& coordinates() const noexcept { return coordinates_; }
  const json::Value& state() const noexcept { return state_; }
  bool state_changed() const noexcept { return state_changed_; }
  const json::Value& settings() const noexcept { return settings_; }
  // One settings member: std::nullopt when absent; json::TypeError when the settings are not an
  // object.
  std::optional<json::Value> setting(std::string_view member) const;
  // Adds the member, or replaces its value in place; json::TypeError when the settings are not an
  // object.
  void set_setting(std::string member, json::Value value);

  // The type ("int", "float", "bool", "text") the editor reported for the
  // member the key names: how a dial steps when the settings name no "type".
  const std::string& reported_type() const noexcept { return reported_type_; }
  void set_reported_type(std::string type) { reported_type_ = std::move(type); }
  // Whether the instance sits on a dial (its willAppear named the "Encoder" controller).
  bool on_dial() const noexcept { return on_dial_; }
  void set_on_dial(bool on_dial) noexcept { on_dial_ = on_dial; }

 protected:
  // Stores the state without the virtual set_state, which a kind may extend.
  void set_state_field(json::Value state);
  void store_state(json::Value state, bool changed);
  // For a kind that changes the state in place.
  json::Value& state_field() noexcept { return state_; }

 private:
  const json::Value context_;
  json::Value coordinates_;
  json::Value state_;
  json::Value settings_;
  bool state_changed_ = false;
  std::string reported_type_;
  bool on_dial_ = false;
};

// What every kind shares: its short name, as get_action_name, and the
// four-argument constructor.
template <class Kind>
class ActionKind : public Action {
 public:
  ActionKind(json::Value context, json::Value settings, json::Value coordinates,
             json::Value state = json::Value(0))
      : Action(std::move(context), std::move(settings), std::move(coordinates), std::move(state)) {}
  std::string get_action_name() const override { return std::string(Kind::short_name); }
};

}  // namespace tessaline
