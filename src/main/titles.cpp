/*
 * Sends default titles to keys and takes in the titles reported for them. A report updates the
 * title store first and then takes the same sending path as any other default, so a key whose
 * title was cleared gets its default back at once.
 */
#include "main/titles.hpp"

#include <exception>

#include "log/log.hpp"
#include "main/command_sink.hpp"
#include "main/commands.hpp"
#include "main/plugin.hpp"

namespace tessaline {

void show_default_title(Plugin& plugin, const Action& action) {
  CommandSink* commands = plugin.commands();
  if (!commands) return;
  std::string title = action.default_title();
  if (!plugin.titles().due(action.context(), title)) return;
  try {
    commands->send(command_text("setTitle", action.context(), "title", json::Value(title)));
  } catch (const std::exception&) {
    return;  // the link has closed: the plugin ends with it
  }
  // Reached only when the send did not throw: a title that failed to go out is not recorded as
  // shown.
  plugin.titles().sent(action.context(), std::move(title));
}

void title_parameters_did_change(Plugin& plugin, const json::Value& event) {
  const json::Value* context = event.find("context");
  auto action = context ? plugin.actions().get(*context) : nullptr;
  if (!action) return;
  const json::Value* payload = event.find("payload");
  const json::Value* title = payload && payload->is_object() ? payload->find("title") : nullptr;
  if (!title || !title->is_string()) {
    log::root().debug("titleParametersDidChange dropped: its payload has no text title");
    return;
  }
  plugin.titles().reported(action->context(), title->as_string());
  show_default_title(plugin, *action);
}

}  // namespace tessaline
