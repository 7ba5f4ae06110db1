#pragma once
// A WebSocket server (RFC 6455, ws:// only), the counterpart of ws_client: a
// listener and its sessions on one event loop, each session with its own write
// queue. A broadcast is one job on the loop that hands one shared text to every
// queue, so no client, however slow, holds up the sender or the other clients.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/connection_cap.hpp"
#include "net/ws_queue.hpp"

namespace boost::asio {
class io_context;
}

namespace tessaline {

struct WebSocketServerOptions {
  // A larger message ends the connection (close code 1009).
  std::size_t max_message_bytes = 16 * 1024 * 1024;
  // A client that already has this much waiting to be written is dropped
  // rather than hold the rest; a client with an empty queue takes any message.
  std::size_t max_queued_bytes = 16 * 1024 * 1024;
  // A client that never completes its opening handshake is dropped.
  std::chrono::milliseconds handshake_timeout{std::chrono::seconds(30)};
  // How long a connection ended by a failure may take to write what it was handed.
  std::chrono::milliseconds drain_timeout{std::chrono::seconds(5)};
  // Receive buffers that grew beyond this are released once their message is handled.
  std::size_t keep_buffer_bytes = 64 * 1024;
  // Handshakes that carry Origin (every browser sends it) are answered 403.
  bool refuse_origin = true;
  // What unfinished messages may hold over every connection together; past it
  // the connection whose message has stalled longest is dropped. 0: no budget.
  std::size_t partial_budget_bytes = 64 * 1024 * 1024;
  // A message that has stopped arriving for this long, counted only while the
  // server reads its connection, ends that connection. Zero: no timeout.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(30)};
  // Connections at once, handshakes included; a further one is closed as soon
  // as it is accepted. 0: no cap.
  std::size_t max_connections = kMostConnections;
};

// Lives on the loop's thread: every call and every callback is made there.
class WebSocketServer {
 public:
  // Names a connection for the life of the server; never reused.
  using ClientId = std::uint64_t;
  // A connection has completed its handshake and joined the client list.
  using OpenCallback = std::function<void(ClientId)>;
  // One text message. Whatever it throws ends that connection only: the failure
  // is reported on standard error with the peer's address, what the connection
  // was already handed is still written (within the drain timeout), nothing
  // more is read, and the socket is closed without a close frame.
  using MessageCallback = std::function<void(ClientId, std::string_view)>;
  // A connection has left the client list.
  using CloseCallback = std::function<void(ClientId)>;

  // Asked before each message is handed on: true keeps the message, and
  // nothing more is read from that connection, until resume_reading() for it,
  // which asks again. Its bytes stay under the budget for unfinished messages,
  // but its stall clock stands still meanwhile.
  using HoldCallback = std::function<bool(ClientId)>;

  struct Callbacks {
    OpenCallback on_open;
    MessageCallback on_message;
    CloseCallback on_close;
    HoldCallback hold_message;
  };

  // Binds and listens on host:port on `loop`, which its owner runs;
  // connections wait until start(). Throws (std::system_error /
  // std::runtime_error) when the port cannot be bound.
  WebSocketServer(boost::asio::io_context& loop, const std::string& host, int port,
                  Callbacks callbacks, WebSocketServerOptions options = {});
  // Stops serving (see stop()).
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Begins accepting and returns at once.
  void start();

  // Stops accepting and drops every connection. Not from a callback.
  void stop();

  // Hands `text` to every client in the list, queued before it returns; false
  // when the list is empty.
  bool broadcast(SharedText text);

  // Hands `text` to one client's queue; false when it is not in the list.
  bool send_to(ClientId client, SharedText text);

  // Both ends of a listed connection as it was accepted, each "127.0.0.1:<port>";
  // nothing for a connection not in the list or not over IPv4.
  struct Ends {
    std::string client;
    std::string server;
  };
  std::optional<Ends> ends(ClientId client) const;

  std::size_t client_count() const;

  // The size of the largest text broadcast since the last call. A sender on the same loop paces
  // itself by it, since each connection's write goes out a step at a time, between other handlers.
  std::size_t take_largest_broadcast();

  // From a message callback: nothing more is read from that client (TCP holds
  // its messages back) until resume_reading() for it. resume_reading() also
  // hands on a message that hold_message kept.
  void pause_reading(ClientId client);
  void resume_reading(ClientId client);

  // The port actually bound (useful when constructed with port 0).
  int port() const;

  // Whether host:port could be bound now with the options the server uses.
  static bool can_bind(const std::string& host, int port);

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaline
