#include "main/unity_handlers.hpp"

#include "log.hpp"
#include "main/command_sink.hpp"
#include "main/editor_sink.hpp"
#include "main/inspectors.hpp"
#include "main/plugin_verification.hpp"
#include "main/streamdeck_link.hpp"
#include "python/errors.hpp"
#include "unity_socket.hpp"

namespace tessaline {
namespace {

// The editor endpoint as the plugin's editor sink.
class EndpointSink : public EditorSink {
 public:
  explicit EndpointSink(std::shared_ptr<UnityWebSocket> endpoint)
      : endpoint_(std::move(endpoint)) {}
  bool send(std::string_view action, const json::Value& context, const json::Value& settings,
            const json::Value& state) override {
    return endpoint_->send(action, context, settings, state);
  }
  std::size_t client_count() const override { return endpoint_->client_count(); }

 private:
  const std::shared_ptr<UnityWebSocket> endpoint_;
};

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

void send_member_command(std::string_view event, std::string_view member,
                         const json::Value& group_id, const json::Value& member_id,
                         const json::Value& value) {
  auto sd = sd_socket.get();
  if (!sd) return;
  auto match = find_action_by_settings(group_id, member_id);
  if (!match) return;
  std::string text = command_text(event, match->context, member, value);
  log_change(member, match->context, value);
  sd->send(std::move(text));
}

using AddressedSetter = void (*)(const json::Value& group_id, const json::Value& member_id,
                                 const json::Value& value);

// The messages that address a key by "group-id" and "id" read all three members first.
void on_addressed(const UnityResponseData& data, std::string_view member, AddressedSetter set) {
  const json::Value& group_id = payload_member(data, "group-id");
  const json::Value& member_id = payload_member(data, "id");
  const json::Value& value = payload_member(data, member);
  set(group_id, member_id, value);
}

}  // namespace

namespace {
// The endpoint being served; only the loop's thread touches it.
std::shared_ptr<UnityWebSocket> serving;
// What one write step of a connection takes.
constexpr std::size_t kWriteStep = 64 * 1024;
}  // namespace

void create_unity_socket(boost::asio::io_context& loop) {
  auto endpoint = std::make_shared<UnityWebSocket>(loop, UNITY_PORT);
  serving = endpoint;
  u_socket.set(std::make_shared<EndpointSink>(endpoint));
  // Each editor event's handler is the function named like its slot, so a new
  // event needs only its handler and its row in the list of editor events.
#define TESSALINE_INSTALL_HANDLER(event, slot) endpoint->slot = slot;
  TESSALINE_EDITOR_EVENTS(TESSALINE_INSTALL_HANDLER)
#undef TESSALINE_INSTALL_HANDLER
  // A Stream Deck link that cannot keep up holds back the editors whose commands wait in it.
  endpoint->hold_reading = hold_editor_reading;
  endpoint->on_clients_changed = on_clients_changed;
  endpoint->start();
}

std::size_t editor_write_turns() {
  // The first step of each write goes out at once.
  return serving ? serving->take_largest_broadcast() / kWriteStep : 0;
}

std::optional<SettingsMatch> find_action_by_settings(const json::Value& group_id,
                                                     const json::Value& member_id) {
  const auto view = actions.snapshot();  // held for the whole walk
  for (const auto& entry : *view) {
    // Settings that are not an object count as having neither member, so one
    // odd key cannot make every lookup fail.
    const bool match = entry.action->with_settings([&](const json::Value& settings) {
      const json::Object* members = settings.is_object() ? &settings.as_object() : nullptr;
      if (!setting_matches(members ? members->find("id") : nullptr, member_id)) return false;
      return setting_matches(members ? members->find("group-id") : nullptr, group_id);
    });
    if (match) return SettingsMatch{entry.context, entry.action};
  }
  return std::nullopt;
}

std::optional<json::Value> get_action_context_by_settings(const json::Value& group_id,
                                                          const json::Value& member_id) {
  auto match = find_action_by_settings(group_id, member_id);
  if (!match) return std::nullopt;
  return std::move(match->context);
}

void set_title_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& title) {
  send_member_command("setTitle", "title", group_id, member_id, title);
}

void set_image_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& image) {
  send_member_command("setImage", "image", group_id, member_id, image);
}

void set_value_by_settings(const json::Value& group_id, const json::Value& member_id,
                           const json::Value& value) {
  auto sd = sd_socket.get();
  if (!sd) return;
  auto match = find_action_by_settings(group_id, member_id);
  if (!match) return;
  Action& action = *match->action;
  try {
    action.set_setting("value", value);
  } catch (const json::TypeError&) {
    // Settings that are not an object cannot take the value; they go out as they are.
  }
  std::string text = settings_command_text(action);
  log_change("value", match->context, value);
  sd->send(std::move(text));
  // The action found, not the context looked up again: the Stream Deck side
  // may have removed it meanwhile, and that must not end this editor's link.
  send_dial_feedback(action);
}

void get_devices() {
  auto endpoint = u_socket.get();
  if (!endpoint) return;
  endpoint->send("connected-devices", nullptr, json::Value(devices.snapshot()), json::Value(0));
}

void on_play_mode_state_changed(const UnityResponseData& data) {
  const json::Value& state = payload_member(data, "state");
  set_state_all_actions<PlayModeAction>(state);
}

void on_pause_mode_state_changed(const UnityResponseData& data) {
  const json::Value& state = payload_member(data, "state");
  set_state_all_actions<PauseModeAction>(state);
}

void on_set_title(const UnityResponseData& data) {
  on_addressed(data, "title", set_title_by_settings);
}

void on_set_image(const UnityResponseData& data) {
  on_addressed(data, "image", set_image_by_settings);
}

void on_set_value(const UnityResponseData& data) {
  on_addressed(data, "value", set_value_by_settings);
}

void on_set_state(const UnityResponseData& data) {
  const json::Value& state = payload_member(data, "state");
  set_state(data.context, state);
}

void on_get_devices(const UnityResponseData& /*data*/) { get_devices(); }

}  // namespace tessaline
