/*
 * Answers one editor's question whether a key with a given group and id exists, replying to that
 * editor alone.
 */
#include "main/key_check.hpp"

#include <string>

#include "log/log.hpp"
#include "main/plugin.hpp"
#include "main/unity_handlers.hpp"

namespace tessaline {

void on_check_key(Plugin& plugin, EditorId editor, const UnityResponseData& data) {
  const EditorState* state = plugin.editor_states().find(editor);
  if (!state || !state->announced() || !state->hello->speaks_message("key-check")) {
    log::root().debug("checkKey dropped: editor ", std::to_string(editor),
                      " has not announced that it speaks key-check");
    return;
  }
  // Only presence is required of the two members; their values go to the lookup as received,
  // whatever their JSON type.
  const json::Value* group_id = data.payload.is_object() ? data.payload.find("group-id") : nullptr;
  const json::Value* id = data.payload.is_object() ? data.payload.find("id") : nullptr;
  if (!group_id || !id) {
    log::root().warning("checkKey dropped: the payload has no \"group-id\" and \"id\"");
    return;
  }
  EditorSink* editors = plugin.editors();
  if (!editors) return;
  const bool found = find_action_by_settings(plugin.actions(), *group_id, *id).has_value();
  // The group and id are echoed, so the editor can tell which question the answer belongs to.
  json::Object settings{{"group-id", *group_id}, {"id", *id}, {"found", json::Value(found)}};
  editors->send_to(editor, "key-check", nullptr, json::Value(std::move(settings)), json::Value(0));
}

}  // namespace tessaline
