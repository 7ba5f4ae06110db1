#pragma once
// The WebSocket client of the Stream Deck link (RFC 6455, ws:// only).

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace boost::asio {
class io_context;
}

namespace tessaline {

// send() on a connection that is not open (not yet, or no longer).
class ConnectionClosed : public std::runtime_error {
 public:
  ConnectionClosed() : std::runtime_error("Connection is already closed.") {}
};

// A WebSocket client connection on a loop its owner runs. It lives on the
// loop's thread: every call and every callback is made there.
class WebSocketClient {
 public:
  using OpenCallback = std::function<void(WebSocketClient&)>;
  using MessageCallback = std::function<void(WebSocketClient&, const std::string&)>;
  using ErrorCallback = std::function<void(WebSocketClient&, const std::string&)>;
  using CloseCallback = std::function<void(WebSocketClient&)>;

  // On `loop`, which must outlive the client: start() begins connecting, and
  // the loop goes on after the connection has ended.
  WebSocketClient(boost::asio::io_context& loop, std::string url, MessageCallback on_message,
                  ErrorCallback on_error, CloseCallback on_close);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Set before start().
  void set_on_open(OpenCallback cb);

  // Asked after each message has been handled: how many turns of the loop the
  // next read waits, so that what handling the message queued for other
  // connections (which write a step per turn) then goes ahead of the
  // next message instead of piling up behind a burst. Set before start().
  using ReadPace = std::function<std::size_t()>;
  void set_read_pace(ReadPace pace);

  // Begins connecting and returns at once; call once. A failure is reported
  // through on_error, never thrown.
  void start();

  // Queues one text frame and returns at once. Throws ConnectionClosed unless
  // the connection is open.
  void send(std::string text);

  bool is_open() const;

  // Backpressure for senders that can stop producing (connections they can
  // stop reading from), over all of them together: true when more than the
  // bound (32 MiB) waits. `resume` is then kept and called once, when the
  // queue has drained to the bound or the connection has ended. Kept senders
  // go on one at a time, in the order they came, each while the queue is
  // within the bound: a sender that hands on a message as it resumes and so
  // takes the queue past it leaves the rest waiting. A sender that asks before
  // each message it would send keeps the queue within the bound plus one message.
  bool hold_sender(std::function<void()> resume);

  // Bytes handed to send() and not yet written: the one measure of the queue.
  std::size_t queued_bytes() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
struct WsUrl {
  std::string host;    // without the brackets of an IPv6 literal
  std::string port;    // digits, 1..65535
  std::string target;  // "/" when the URL has no path
};
// Splits "ws://host[:port][/path]"; the port defaults to 80. Throws
// std::invalid_argument for another scheme, an empty host or a port that is not 1..65535.
WsUrl parse_ws_url(std::string_view url);
}  // namespace detail

}  // namespace tessaline
