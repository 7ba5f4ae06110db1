#pragma once
// The editor end of the editor link: the editor protocol on a WebSocket server
// on 127.0.0.1 that the editor extension connects to. Every editor message is
// parsed into a record and handed to the slot its "event" names; the plugin's
// own messages are broadcast to every connected editor as one JSON object.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "editor_events.hpp"
#include "json.hpp"
#include "unity_response_data.hpp"

namespace boost::asio {
class io_context;
}

namespace tessaline {

class WebSocketServer;

// The editor-side WebSocket server on 127.0.0.1. Thread-safe: send() and
// client_count() from any thread; slots and callbacks assigned before start();
// every handler runs on the thread that runs the endpoint's loop.
class UnityWebSocket {
 public:
  using Handler = std::function<void(const UnityResponseData&)>;
  using Slot = Handler UnityWebSocket::*;

  // Binds and listens on 127.0.0.1:port, on a loop of the endpoint's own;
  // connections wait until start(). Throws (std::system_error /
  // std::runtime_error) when the port cannot be bound.
  explicit UnityWebSocket(int port);
  // The same on `loop`, which its owner runs.
  UnityWebSocket(boost::asio::io_context& loop, int port);
  // Stops serving (see stop()).
  ~UnityWebSocket();
  UnityWebSocket(const UnityWebSocket&) = delete;
  UnityWebSocket& operator=(const UnityWebSocket&) = delete;

  // With its own loop: serves every editor on the calling thread and does not
  // return while serving; a failure of the loop itself is logged at ERROR and
  // rethrown. On a shared loop: begins accepting editors and returns at once
  // (on the loop's thread, or before the loop runs).
  void start();

  // Drops every editor connection and stops accepting; with its own loop,
  // also ends it (start() returns). The plugin never calls it (the endpoint
  // lives as long as the process); it lets a test or an orderly shutdown end
  // cleanly. Not to be called from a handler.
  void stop();

  // Broadcasts {"action", "context", "settings", "state"} to every connected
  // editor; true when at least one was connected. Never blocks on I/O.
  bool send(std::string_view action, const json::Value& context = nullptr,
            const json::Value& settings = nullptr, const json::Value& state = json::Value(0));

  std::size_t client_count() const;

  // On the loop's thread: the largest message broadcast since the last call.
  std::size_t take_largest_broadcast();

  // The port actually bound (useful when constructed with port 0).
  int port() const;

  static void event_default(const UnityResponseData& data);

  // Handler slots, one per editor event, read anew for every message.
#define TESSALINE_EDITOR_SLOT(event, slot) Handler slot = event_default;
  TESSALINE_EDITOR_EVENTS(TESSALINE_EDITOR_SLOT)
#undef TESSALINE_EDITOR_SLOT

  // Every event name with its slot, in the order of the table.
  static std::span<const std::pair<std::string_view, Slot>> slots();

  // Called with the new number of clients after one has joined (its greeting
  // already handed over) and after one has left; on the loop's thread.
  std::function<void(std::size_t)> on_clients_changed;

  // Asked after each editor message has been handled, on the loop's
  // thread. Returning true keeps `resume`: nothing more is read from that
  // editor until it is called (from any thread, once). Empty: always read on.
  std::function<bool(std::function<void()> resume)> hold_reading;

 private:
  // Parses one editor message and calls the slot its "event" picks; throws what
  // the parse or the handler throws (the server then ends the connection).
  void on_message(std::string_view message) const;
  // The greeting for a connection that has just joined the client list.
  void new_client();
  void clients_changed() const;
  void serve(boost::asio::io_context* loop, int port);

  std::shared_ptr<WebSocketServer> server_;
};

}  // namespace tessaline
