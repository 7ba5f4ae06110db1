#pragma once
// Dials that start from the editor's value: the editors that speak
// "key-settings" hear which members the set-field-property and dial-invoke
// keys name, and report each member's value as it changes; the plugin stores
// it as the key's value unless the dial was turned within the last second
// (the stepped value is newer than the report), and keeps the member's type as
// the default for stepping.

#include <chrono>
#include <string>
#include <unordered_map>

#include "actions/action.hpp"
#include "json/json.hpp"
#include "main/editor_sink.hpp"
#include "main/editors.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// When each key's dial last turned, by json::dict_key of its context.
class TurnTimes {
 public:
  // A report this soon after a turn would overwrite the stepped value.
  static constexpr std::chrono::seconds kQuiet{1};
  void turned(const std::string& key, EditorClock::time_point now) { last_[key] = now; }
  bool recently_turned(const std::string& key, EditorClock::time_point now) const;
  void forget(const std::string& key) { last_.erase(key); }

 private:
  std::unordered_map<std::string, EditorClock::time_point> last_;
};

// A key appeared or its settings changed: "key-settings" to every editor that speaks it.
void key_settings_changed(Plugin& plugin, const Action& action);
// A key went away: "key-gone" to those editors, and what the plugin kept for it goes.
void key_gone(Plugin& plugin, const Action& action);
// After `editor`'s hello: "key-settings" for every such key there is.
void send_live_keys(Plugin& plugin, EditorId editor);

// "memberValue" {"value", "type"} with the key's context.
void on_member_value(Plugin& plugin, EditorId editor, const UnityResponseData& data);

}  // namespace tessaline
