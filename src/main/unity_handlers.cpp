#include "main/unity_handlers.hpp"

#include <utility>
#include <vector>

#include "log/log.hpp"
#include "main/announcements.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin.hpp"
#include "python/errors.hpp"

namespace tessaline {
namespace {

// A payload member every handler needs; a payload that is not an object, or
// lacks the member, fails before anything is sent.
const json::Value& payload_member(const UnityResponseData& data, std::string_view name) {
  if (!data.payload.is_object())
    throw json::TypeError(python::not_subscriptable(json::python_type(data.payload)));
  const json::Value* member = data.payload.find(name);
  if (!member) python::throw_key_error(name);
  return *member;
}

// An "id" or "group-id" setting matches the editor's value when equal, or when
// the setting is absent or null and the editor's value is empty.
bool setting_matches(const json::Value* setting, const json::Value& wanted) {
  if (setting && json::loose_equals(*setting, wanted)) return true;
  return (!setting || setting->is_null()) && !json::truthy(wanted);
}

void log_change(std::string_view what, const json::Value& context, const json::Value& value) {
  log::Logger& log = log::root();
  if (!log.enabled(log::Level::info)) return;  // an image may be a megabyte of text
  log.info("Changing ", what, " from context ", json::display(context), " to ",
           json::display(value));
}

// The key a message addresses by "group-id" and "id", with the value of
// `member`; all three are read first, so a message lacking one fails whole.
struct Addressed {
  SettingsMatch match;
  const json::Value& value;
};
std::optional<Addressed> addressed(Plugin& plugin, const UnityResponseData& data,
                                   std::string_view member) {
  const json::Value& group_id = payload_member(data, "group-id");
  const json::Value& member_id = payload_member(data, "id");
  const json::Value& value = payload_member(data, member);
  if (!plugin.commands()) return std::nullopt;
  auto match = find_action_by_settings(plugin.actions(), group_id, member_id);
  if (!match) return std::nullopt;
  return Addressed{std::move(*match), value};
}

// The member's value goes on to the key as the command of the same name.
void relay_member(Plugin& plugin, const UnityResponseData& data, std::string_view command,
                  std::string_view member) {
  auto key = addressed(plugin, data, member);
  if (!key) return;
  std::string text = command_text(command, key->match.context, member, key->value);
  log_change(member, key->match.context, key->value);
  plugin.commands()->send(std::move(text));
}

// Every registered action of the given kind (derived kinds included) takes the state.
template <class Kind>
void set_state_of_kind(Plugin& plugin, const UnityResponseData& data) {
  const json::Value& state = payload_member(data, "state");
  // Gathered first: the registry is not walked while commands go out.
  std::vector<ActionRegistry::Entry> kind;
  for (const auto& entry : plugin.actions().entries())
    if (dynamic_cast<const Kind*>(entry.action.get())) kind.push_back(entry);
  for (const auto& entry : kind) send_state(plugin, *entry.action, entry.context, state);
}

}  // namespace

std::optional<SettingsMatch> find_action_by_settings(const ActionRegistry& actions,
                                                     const json::Value& group_id,
                                                     const json::Value& member_id) {
  for (const auto& entry : actions.entries()) {
    // Settings that are not an object count as having neither member, so one
    // odd key cannot make every lookup fail.
    const json::Value& settings = entry.action->settings();
    const json::Object* members = settings.is_object() ? &settings.as_object() : nullptr;
    if (!setting_matches(members ? members->find("id") : nullptr, member_id)) continue;
    if (!setting_matches(members ? members->find("group-id") : nullptr, group_id)) continue;
    return SettingsMatch{entry.context, entry.action};
  }
  return std::nullopt;
}

void on_play_mode_state_changed(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  if (keep_mode_state(plugin, editor, true, payload_member(data, "state"))) return;
  set_state_of_kind<PlayModeAction>(plugin, data);
}

void on_pause_mode_state_changed(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  if (keep_mode_state(plugin, editor, false, payload_member(data, "state"))) return;
  set_state_of_kind<PauseModeAction>(plugin, data);
}

void on_set_title(Plugin& plugin, const UnityResponseData& data) {
  relay_member(plugin, data, "setTitle", "title");
}

void on_set_image(Plugin& plugin, const UnityResponseData& data) {
  relay_member(plugin, data, "setImage", "image");
}

void on_set_value(Plugin& plugin, const UnityResponseData& data) {
  auto key = addressed(plugin, data, "value");
  if (!key) return;
  Action& action = *key->match.action;
  try {
    action.set_setting("value", key->value);
  } catch (const json::TypeError&) {
    // Settings that are not an object cannot take the value; they go out as they are.
  }
  std::string text = settings_command_text(action);
  log_change("value", key->match.context, key->value);
  plugin.commands()->send(std::move(text));
  // The action found, not the context looked up again: the Stream Deck side
  // may have removed it meanwhile, and that must not end this editor's link.
  send_dial_feedback(plugin, action);
}

void on_set_state(Plugin& plugin, const UnityResponseData& data) {
  const json::Value& state = payload_member(data, "state");
  if (!plugin.commands()) return;
  // The object tested is the object updated.
  auto action = plugin.actions().get(data.context);
  if (action) send_state(plugin, *action, data.context, state);
}

void on_get_devices(Plugin& plugin, const UnityResponseData& /*data*/) {
  if (EditorSink* editors = plugin.editors())
    editors->send("connected-devices", nullptr, json::Value(plugin.devices().all()),
                  json::Value(0));
}

}  // namespace tessaline
