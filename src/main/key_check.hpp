#pragma once
// "Send test title" asks whether any key has a group and id before it sends
// one, so that the editor can say when none has.

#include "main/editor_sink.hpp"
#include "records/unity_response_data.hpp"

namespace tessaline {

class Plugin;

// "checkKey" {"group-id", "id"} from an announced editor that speaks "key-check":
// answered to it alone by "key-check" {"group-id", "id", "found"}, the key
// matched as setTitle matches it.
void on_check_key(Plugin& plugin, EditorId editor, const UnityResponseData& data);

}  // namespace tessaline
