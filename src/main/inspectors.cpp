#include "main/inspectors.hpp"

#include <exception>

#include "log.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin_state.hpp"

namespace tessaline {
namespace {

json::Value status_payload(std::size_t editors) {
  return json::Value(json::Object{{"editors", json::Value(static_cast<std::int64_t>(editors))}});
}

std::size_t editor_count() {
  auto editors = u_socket.get();
  return editors ? editors->client_count() : 0;
}

}  // namespace

void property_inspector_did_appear(const EventData& data) {
  inspectors.open(data.context, data.action);
  auto sd = sd_socket.get();
  if (!sd) return;
  sd->send(inspector_command_text(data.action, data.context, status_payload(editor_count())));
}

void property_inspector_did_disappear(const EventData& data) { inspectors.close(data.context); }

void send_to_plugin(const json::Value& event) {
  const json::Value* payload = event.find("payload");
  const json::Value* request = payload && payload->is_object() ? payload->find("request") : nullptr;
  if (!request || !request->is_string() || request->as_string() != "names") {
    log::root().debug("sendToPlugin dropped: its payload is not a request for names");
    return;
  }
  auto editors = u_socket.get();
  if (!editors) return;
  const json::Value* context = event.find("context");
  editors->send("list-names", context ? *context : json::Value(), *payload, json::Value(0));
}

void on_names_listed(const UnityResponseData& data) {
  if (!data.context.is_string()) {
    log::root().warning("namesListed dropped: its context is not text");
    return;
  }
  if (!data.payload.is_object()) {
    log::root().warning("namesListed dropped: its payload is not an object");
    return;
  }
  auto action = actions.get(data.context);
  if (!action) return;
  auto sd = sd_socket.get();
  if (!sd) return;
  sd->send(inspector_command_text(json::Value(get_action_name(action->get_action_name())),
                                  data.context, data.payload));
}

void on_clients_changed(std::size_t count) {
  const auto open = inspectors.snapshot();
  if (open.empty()) return;
  auto sd = sd_socket.get();
  if (!sd) return;
  const json::Value payload = status_payload(count);
  // Called for an editor joining or leaving: a Stream Deck link that has
  // just closed must not end that editor's connection too.
  try {
    for (const auto& inspector : open)
      sd->send(inspector_command_text(inspector.action, inspector.context, payload));
  } catch (const std::exception& e) {
    log::root().warning("the editor count could not be sent to the property inspectors: ",
                        e.what());
  }
}

}  // namespace tessaline
