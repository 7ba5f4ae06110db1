#pragma once
// The action objects: one per action instance on a key, dial or touch-strip
// slot. An action keeps the instance's settings and state and turns key and
// dial events into changes of them; the callers read the fields afterwards
// and send them on. Each kind lives in a file of its own; kinds.hpp lists them.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json.hpp"

namespace tessaline {

// Thread-safe: every field access is atomic under the action's own mutex,
// settings() and with_settings() see one consistent settings value, and no
// operation blocks on I/O. The registry shares actions through std::shared_ptr,
// so an action stays alive while another thread still uses it.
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

  // The most derived kind's short name, fixed at construction.
  const std::string& action_name() const noexcept { return action_name_; }
  // Never changes after construction, so it needs no lock.
  const json::Value& context() const noexcept { return context_; }
  json::Value coordinates() const;
  json::Value state() const;
  bool state_changed() const;
  // A copy of the whole settings value, taken in one piece.
  json::Value settings() const;
  // One settings member: std::nullopt when absent; json::TypeError when the settings are not an
  // object.
  std::optional<json::Value> setting(std::string_view member) const;
  // Adds the member, or replaces its value in place; json::TypeError when the settings are not an
  // object.
  void set_setting(std::string member, json::Value value);

  // Runs f(const json::Value& settings) under the action's lock, for reads that
  // must not copy (serialising a large settings object). f must not call back
  // into this action.
  template <class F>
  decltype(auto) with_settings(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(settings_));
  }

 protected:
  // The kinds construct through this one, so that action_name holds their own
  // short name: a virtual call made while the base is being built would reach
  // the base's get_action_name.
  Action(std::string_view action_name, json::Value context, json::Value settings,
         json::Value coordinates, json::Value state);

  // Stores the state without the virtual set_state, which a kind may extend.
  void set_state_field(json::Value state);
  // Stores the state and the flag in one access.
  void store_state(json::Value state, bool changed);
  // Runs f(json::Value& state) under the lock, so that a read-modify-write of
  // the state is one access. f must not call back into this action; when it
  // throws, the state is left as f left it.
  template <class F>
  void update_state(F&& f) {
    std::lock_guard lock(mutex_);
    std::forward<F>(f)(state_);
  }

 private:
  const std::string action_name_;
  const json::Value context_;
  mutable std::mutex mutex_;
  json::Value coordinates_;
  json::Value state_;
  json::Value settings_;
  bool state_changed_ = false;
};

// What every kind shares: its short name, as get_action_name and as the
// action_name set while the base is built, and the four-argument constructor.
template <class Kind>
class ActionKind : public Action {
 public:
  ActionKind(json::Value context, json::Value settings, json::Value coordinates,
             json::Value state = json::Value(0))
      : Action(Kind::short_name, std::move(context), std::move(settings), std::move(coordinates),
               std::move(state)) {}
  std::string get_action_name() const override { return std::string(Kind::short_name); }
};

}  // namespace tessaline
