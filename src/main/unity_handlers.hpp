#pragma once
// The editor's messages turned into Stream Deck commands, each handler a row
// of the table in plugin.cpp. A failure ends that editor's connection.

#include <memory>
#include <optional>

#include "actions/actions.hpp"
#include "json/json.hpp"
#include "main/editor_sink.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class ActionRegistry;
class Plugin;

struct SettingsMatch {
  json::Value context;
  std::shared_ptr<Action> action;
};
// The first registered action whose "id" and "group-id" settings match.
std::optional<SettingsMatch> find_action_by_settings(const ActionRegistry& actions,
                                                     const json::Value& group_id,
                                                     const json::Value& member_id);

// From an editor that announced itself the state is kept and shown on the keys
// it is the active editor for; from any other it goes to every key of the kind.
void on_play_mode_state_changed(Plugin& plugin, EditorId editor, const UnityResponseData& data);
void on_pause_mode_state_changed(Plugin& plugin, EditorId editor, const UnityResponseData& data);
void on_set_title(Plugin& plugin, const UnityResponseData& data);
void on_set_image(Plugin& plugin, const UnityResponseData& data);
void on_set_value(Plugin& plugin, const UnityResponseData& data);
void on_set_state(Plugin& plugin, const UnityResponseData& data);
void on_get_devices(Plugin& plugin, const UnityResponseData& data);

}  // namespace tessaline
