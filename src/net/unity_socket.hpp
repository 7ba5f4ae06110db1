#pragma once
// The editor end of the editor link: the editor protocol on a WebSocket server
// on 127.0.0.1 that the editor extension connects to. Every editor message is
// parsed into a record and handed to on_event; the plugin's own messages are
// broadcast to every connected editor as one JSON object.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "records/unity_response_data.hpp"

namespace boost::asio {
class io_context;
}

namespace tessaline {

class WebSocketServer;

// The editor-side WebSocket server on 127.0.0.1, with the bounds of
// WebSocketServerOptions: 64 MiB for unfinished messages over all editors, a
// 30 s timeout for a message that stops arriving, and at most the lower of
// 2,048 and the descriptor limit less 64 connections. It lives on the loop's
// thread: every call and every callback is made there; callbacks are set
// before start().
class UnityWebSocket {
 public:
  // Binds and listens on 127.0.0.1:port on `loop`, which its owner runs;
  // connections wait until start(). Throws (std::system_error /
  // std::runtime_error) when the port cannot be bound.
  UnityWebSocket(boost::asio::io_context& loop, int port);
  // Stops serving (see stop()).
  ~UnityWebSocket();
  UnityWebSocket(const UnityWebSocket&) = delete;
  UnityWebSocket& operator=(const UnityWebSocket&) = delete;

  // Begins accepting editors and returns at once.
  void start();

  // Drops every editor connection and stops accepting. The plugin never calls
  // it (the endpoint lives as long as the process); it lets a test end
  // cleanly. Not to be called from a callback.
  void stop();

  // Broadcasts {"action", "context", "settings", "state"} to every connected
  // editor; true when at least one was connected. Never blocks on I/O.
  bool send(std::string_view action, const json::Value& context = nullptr,
            const json::Value& settings = nullptr, const json::Value& state = json::Value(0));

  // The same message to one editor only; false when it is not connected.
  bool send_to(std::uint64_t editor, std::string_view action, const json::Value& context,
               const json::Value& settings, const json::Value& state);

  // Both ends of an editor's connection, "127.0.0.1:<port>" each, as accepted.
  struct Ends {
    std::string client;
    std::string server;
  };
  std::optional<Ends> ends(std::uint64_t editor) const;

  std::size_t client_count() const;

  // The largest message broadcast since the last call.
  std::size_t take_largest_broadcast();

  // The port actually bound (useful when constructed with port 0).
  int port() const;

  // Each editor message, parsed, with the editor it came from (a number never
  // reused). What it throws ends that editor's connection.
  std::function<void(std::uint64_t, const UnityResponseData&)> on_event;

  // An editor's connection has opened (its greeting handed over) or ended.
  std::function<void(std::uint64_t)> on_editor_opened;
  std::function<void(std::uint64_t)> on_editor_closed;

  // Called with the new number of clients after one has joined (its greeting
  // already handed over) and after one has left.
  std::function<void(std::size_t)> on_clients_changed;

  // Asked after each editor message has been handled. Returning true keeps
  // `resume`: nothing more is read from that editor until it is called
  // (once). Empty: always read on.
  std::function<bool(std::function<void()> resume)> hold_reading;

  // Asked before each editor message is handled. Returning true keeps
  // `resume` and the message: it is handled when `resume` is called (once),
  // after this is asked again, and nothing more is read from that editor
  // meanwhile. The kept message counts under the endpoint's budget for
  // unfinished messages; its stall clock stands still. Empty: never kept.
  std::function<bool(std::function<void()> resume)> hold_message;

 private:
  void on_message(std::uint64_t editor, std::string_view message) const;
  // The greeting for a connection that has just joined the client list.
  void new_client();
  void clients_changed() const;

  std::shared_ptr<WebSocketServer> server_;
};

}  // namespace tessaline
