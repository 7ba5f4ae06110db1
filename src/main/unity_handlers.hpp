#pragma once
// The editor's messages turned into Stream Deck commands. The handlers run on
// the plugin's loop, one message at a time; a failure ends that editor's connection.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "actions.hpp"
#include "json.hpp"
#include "main/commands.hpp"
#include "main/plugin_state.hpp"
#include "unity_response_data.hpp"

namespace boost::asio {
class io_context;
}

namespace tessaline {

// Builds the editor endpoint on UNITY_PORT, installs the handlers and starts
// accepting editors on `loop`, which serves them until the process ends.
// Throws when the port cannot be bound.
void create_unity_socket(boost::asio::io_context& loop);

// On the loop's thread, after each Stream Deck message: the turns of the loop
// the next one waits, so that the editors' writes of a large broadcast (a step
// of 64 KiB per turn) keep pace with a burst of key events.
std::size_t editor_write_turns();

struct SettingsMatch {
  json::Value context;
  std::shared_ptr<Action> action;
};
// The first registered action whose "id" and "group-id" settings match, from one consistent view.
std::optional<SettingsMatch> find_action_by_settings(const json::Value& group_id,
                                                     const json::Value& member_id);
std::optional<json::Value> get_action_context_by_settings(const json::Value& group_id,
                                                          const json::Value& member_id);

// Contexts of every registered action of the given kind (derived kinds included), in registry
// order.
template <class Kind>
std::vector<json::Value> get_actions_context_by_class() {
  std::vector<json::Value> contexts;
  // Keep the view alive for the whole walk: a temporary would end before the loop body.
  const auto view = actions.snapshot();
  for (const auto& entry : *view) {
    if (dynamic_cast<const Kind*>(entry.action.get())) contexts.push_back(entry.context);
  }
  return contexts;
}

template <class Kind>
void set_state_all_actions(const json::Value& state) {
  for (const auto& context : get_actions_context_by_class<Kind>()) set_state(context, state);
}

void set_title_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& title);
void set_image_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& image);
void set_value_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& value);
void get_devices();

// The seven handlers of the older editor events (the newer ones live with their concern).
void on_play_mode_state_changed(const UnityResponseData& data);
void on_pause_mode_state_changed(const UnityResponseData& data);
void on_set_title(const UnityResponseData& data);
void on_set_image(const UnityResponseData& data);
void on_set_value(const UnityResponseData& data);
void on_set_state(const UnityResponseData& data);
void on_get_devices(const UnityResponseData& data);

}  // namespace tessaline
