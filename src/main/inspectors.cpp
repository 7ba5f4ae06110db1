/*
 * Relays between the property inspectors and the editors, and keeps the open inspectors informed
 * of the editor count. A names request is broadcast to the editors, and each answer comes back
 * separately, addressed by the key's context. Status messages share one payload builder, whether
 * an inspector has just opened or the count changed. Either link can be absent, and then the
 * message is given up without a record.
 */
#include "main/inspectors.hpp"

#include <exception>

#include "log/log.hpp"
#include "main/announcements.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/editor_sink.hpp"
#include "main/plugin.hpp"

namespace tessaline {
namespace {

std::size_t editor_count(const Plugin& plugin) {
  const EditorSink* editors = plugin.editors();
  return editors ? editors->client_count() : 0;
}

}  // namespace

// The count is a parameter because a change notification brings its own, while the other callers
// ask the sink.
json::Value inspector_status(const Plugin& plugin, std::size_t count) {
  json::Object status{{"editors", json::Value(static_cast<std::int64_t>(count))}};
  if (auto list = editor_list(plugin)) status.set("editorList", std::move(*list));
  return json::Value(std::move(status));
}

void property_inspector_did_appear(Plugin& plugin, const EventData& data) {
  // Registered before the link is checked, so the inspector is counted as open even when its first
  // status cannot go out.
  plugin.inspectors().open(data.context, data.action);
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  commands->send(inspector_command_text(data.action, data.context,
                                        inspector_status(plugin, editor_count(plugin))));
}

void property_inspector_did_disappear(Plugin& plugin, const EventData& data) {
  plugin.inspectors().close(data.context);
}

void send_to_plugin(Plugin& plugin, const json::Value& event) {
  const json::Value* payload = event.find("payload");
  const json::Value* request = payload && payload->is_object() ? payload->find("request") : nullptr;
  // Checked in this order so that a missing payload, a payload of another type and a request that
  // is not text all end in the same drop.
  if (!request || !request->is_string() || request->as_string() != "names") {
    log::root().debug("sendToPlugin dropped: its payload is not a request for names");
    return;
  }
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  const json::Value* context = event.find("context");
  editors->send("list-names", context ? *context : json::Value(), *payload, json::Value(0));
}

void on_names_listed(Plugin& plugin, const UnityResponseData& data) {
  if (!data.context.is_string()) {
    log::root().warning("namesListed dropped: its context is not text");
    return;
  }
  if (!data.payload.is_object()) {
    log::root().warning("namesListed dropped: its payload is not an object");
    return;
  }
  auto action = plugin.actions().get(data.context);
  // The key may have gone while the editor was answering, so an unknown context is dropped
  // quietly.
  if (!action) return;
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  // The answer does not have to name an action: it is taken from the registered key.
  commands->send(inspector_command_text(json::Value(get_action_name(action->get_action_name())),
                                        data.context, data.payload));
}

void on_clients_changed(Plugin& plugin, std::size_t count) {
  const auto& open = plugin.inspectors().entries();
  if (open.empty()) return;
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  const json::Value payload = inspector_status(plugin, count);
  // Called for an editor joining or leaving: a Stream Deck link that has
  // just closed must not end that editor's connection too.
  try {
    // The try surrounds the whole loop: the first failed send ends the round, and the inspectors
    // after it do not get this status.
    for (const auto& inspector : open)
      commands->send(inspector_command_text(inspector.action, inspector.context, payload));
  } catch (const std::exception& e) {
    log::root().warning("the editor count could not be sent to the property inspectors: ",
                        e.what());
  }
}

void send_status_to_inspectors(Plugin& plugin) { on_clients_changed(plugin, editor_count(plugin)); }

}  // namespace tessaline
