#pragma once
// Where messages to the editors go. The plugin's own sink is the editor
// endpoint; a test puts a recorder in its place.

#include <cstddef>
#include <string_view>

#include "json/json.hpp"

namespace tessaline {

// The editors, all at once. Lives on the loop's thread, as every caller does.
class EditorSink {
 public:
  virtual ~EditorSink() = default;
  // Broadcasts {"action", "context", "settings", "state"} to every connected
  // editor; true when at least one was handed the message.
  virtual bool send(std::string_view action, const json::Value& context,
                    const json::Value& settings, const json::Value& state) = 0;
  virtual std::size_t client_count() const = 0;
};

}  // namespace tessaline
