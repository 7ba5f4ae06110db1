#pragma once
// The editor end of the editor link: a WebSocket server on 127.0.0.1 that the
// editor extension connects to. Every editor connection runs on a thread of its
// own with its own write queue; a broadcast only hands the text to each queue,
// so no editor, however slow, holds up the caller or the other editors.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "json.hpp"
#include "unity_response_data.hpp"

namespace tessaline {

// The editor-side WebSocket server on 127.0.0.1. Thread-safe: send() and
// client_count() from any thread; handler slots assigned before start().
class UnityWebSocket {
 public:
  using Handler = std::function<void(const UnityResponseData&)>;

  // Binds and listens on 127.0.0.1:port; connections wait until start().
  // Throws (std::system_error / std::runtime_error) when the port cannot be bound.
  explicit UnityWebSocket(int port);
  // Stops serving (see stop()).
  ~UnityWebSocket();
  UnityWebSocket(const UnityWebSocket&) = delete;
  UnityWebSocket& operator=(const UnityWebSocket&) = delete;

  // Runs the accept loop on the calling thread; does not return while serving.
  // A failure of the loop itself is logged at ERROR and rethrown.
  void start();

  // Ends the accept loop (start() returns), drops every editor connection and
  // waits for their threads. The plugin never calls it (the endpoint lives as
  // long as the process); it lets a test or an orderly shutdown end cleanly.
  // Not to be called from a handler.
  void stop();

  // Broadcasts {"action", "context", "settings", "state"} to every connected
  // editor; true when at least one was handed the message. Never blocks on I/O.
  bool send(std::string_view action, const json::Value& context = nullptr,
            const json::Value& settings = nullptr, const json::Value& state = json::Value(0));

  std::size_t client_count() const;

  // The port actually bound (useful when constructed with port 0).
  int port() const;

  static void event_default(const UnityResponseData& data);

  // Handler slots, read anew for every message.
  Handler on_set_state = event_default;
  Handler on_play_mode_state_changed = event_default;
  Handler on_pause_mode_state_changed = event_default;
  Handler on_set_title = event_default;
  Handler on_set_image = event_default;
  Handler on_set_value = event_default;
  Handler on_get_devices = event_default;
  Handler on_verify_plugin = event_default;
  Handler on_names_listed = event_default;

  // Called with the new number of clients after one has joined (its greeting
  // already handed over) and after one has left; from a connection's thread.
  std::function<void(std::size_t)> on_clients_changed;

 private:
  class Server;
  class Session;
  friend class Session;

  // Parses one editor message and calls the slot its "event" picks; throws what
  // the parse or the handler throws (the caller ends the connection).
  void on_message(std::string_view message) const;
  // The greeting for a connection that has just joined the client list.
  void new_client();
  void clients_changed(std::size_t count) const;

  std::shared_ptr<Server> server_;
};

}  // namespace tessaline
