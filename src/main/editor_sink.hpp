#pragma once
// Where messages to the editors go. The plugin's own sink is the editor
// endpoint; a test puts a recorder in its place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace tessaline {

// One editor connection, for the life of the process; never reused.
using EditorId = std::uint64_t;

// Both ends of an editor's connection as the plugin accepted it, each written
// "127.0.0.1:<port>": what the connection-bound proof is computed over.
struct EditorEnds {
  std::string client;
  std::string server;
};

// The editors, all at once or one by one. Lives on the loop's thread, as every caller does.
class EditorSink {
 public:
  virtual ~EditorSink() = default;
  // Broadcasts {"action", "context", "settings", "state"} to every connected
  // editor; true when at least one was handed the message.
  virtual bool send(std::string_view action, const json::Value& context,
                    const json::Value& settings, const json::Value& state) = 0;
  // The same message to one editor; false when it is not connected.
  virtual bool send_to(EditorId editor, std::string_view action, const json::Value& context,
                       const json::Value& settings, const json::Value& state) = 0;
  // Nothing when the editor is not connected (or not over IPv4).
  virtual std::optional<EditorEnds> ends(EditorId editor) const = 0;
  virtual std::size_t client_count() const = 0;
};

}  // namespace tessaline
