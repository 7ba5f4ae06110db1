#pragma once
// One connection of the WebSocket server: its opening handshake (and the
// refusal of one from a web page), its read loop (a message read as it arrives,
// its unfinished part reported for the server's budget, a complete one held
// back on request) with the pause that holds a client back, its write queue
// and its end. The stream under it is a
// parameter: the server runs it over a TCP socket, the fuzz targets over
// Beast's in-memory test stream, so that both drive the same code.
//
// Not thread-safe: everything runs on the thread of the connection's io_context.

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "log/log.hpp"
#include "net/close_socket.hpp"
#include "net/prefixed_stream.hpp"
#include "net/utf8_end.hpp"
#include "net/ws_queue.hpp"
#include "net/ws_server.hpp"

namespace tessaline::detail {

// The report of a failed connection goes straight to standard error, in one
// write so that reports from different connections do not interleave.
inline void report_failure(const std::string& peer, std::string_view what) noexcept {
  try {
    std::string text = "Exception occurred during processing of request from " + peer + "\n";
    text.append(what);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    std::fputs("Exception occurred during processing of a request\n", stderr);
  }
}

template <class Socket>
class ServerSession;

// What a session needs from the server that owns it, as callbacks: the session
// holds no pointer to the server.
template <class Socket>
struct SessionHooks {
  std::function<void(const std::shared_ptr<ServerSession<Socket>>&)> joined;
  std::function<void(WebSocketServer::ClientId)> left;
  std::function<void(WebSocketServer::ClientId, std::string_view)> message;
  std::function<void(WebSocketServer::ClientId)> ended;
  std::function<void(std::size_t)> large_message;
  // The connection's unfinished (or kept) message now holds this many bytes.
  std::function<void(WebSocketServer::ClientId, std::size_t)> partial;
  // Whether a complete message must wait (hold_message).
  std::function<bool(WebSocketServer::ClientId)> hold;
  // A kept message's connection stops / starts being read.
  std::function<void(WebSocketServer::ClientId)> held;
  std::function<void(WebSocketServer::ClientId)> resumed;
};

// One connection. Everything runs on the loop's thread; completion handlers
// hold the session alive.
template <class Socket>
class ServerSession : public std::enable_shared_from_this<ServerSession<Socket>> {
 public:
  using ClientId = WebSocketServer::ClientId;
  using Ends = WebSocketServer::Ends;
  using Hooks = SessionHooks<Socket>;

  // `peer` names the client in reports; `ends` are the connection's two ends as accepted.
  ServerSession(ClientId id, Socket socket, std::string peer, std::optional<Ends> ends,
                const WebSocketServerOptions& options, const Hooks& hooks)
      : id_(id),
        options_(options),
        hooks_(hooks),
        peer_(std::move(peer)),
        ends_(std::move(ends)),
        ws_(std::move(socket)) {}

  ClientId id() const { return id_; }
  const std::optional<Ends>& ends() const { return ends_; }
  const std::string& peer() const { return peer_; }

  void start() {
    // The request, a refusal and the answer to the handshake all fall within it.
    handshake_timer_.expires_after(options_.handshake_timeout);
    handshake_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec && self->state_ == State::handshake) self->end();
    });
    boost::beast::http::async_read(
        boost::beast::get_lowest_layer(ws_), buffer_, request_,
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->on_request(ec); });
  }

  // Hands one broadcast text to this connection's queue.
  void deliver(const SharedText& text) {
    if (state_ != State::open) return;
    if (queued_bytes_ >= options_.max_queued_bytes) {
      log::server().warning("dropping the connection from ", peer_, ": ",
                            std::to_string(queued_bytes_),
                            " bytes are already waiting to be written to it");
      return end();
    }
    queued_bytes_ += text->size();
    if (outbox_.push(text)) write_front();
  }

  void pause() { paused_ = true; }

  void resume() {
    if (held_) {
      held_ = false;
      hooks_.resumed(id_);
      if (state_ == State::open) offer();
      return;
    }
    if (!paused_) return;
    paused_ = false;
    if (state_ == State::open && !reading_) read_next();
  }

  // Ends the connection at once, without a close frame.
  void end() {
    if (state_ == State::ended) return;
    const bool listed = state_ == State::open;
    state_ = State::ended;
    handshake_timer_.cancel();
    drain_timer_.cancel();
    close_socket(boost::beast::get_lowest_layer(ws_));
    if (listed) hooks_.left(id_);
    hooks_.ended(id_);
  }

  // Runs a callback for this connection; a failure ends this connection only.
  template <class F>
  bool guarded(F&& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      report_failure(peer_, e.what());
    } catch (...) {
      report_failure(peer_, "unknown error");
    }
    end_after_writes();
    return false;
  }

 private:
  using error_code = boost::system::error_code;
  enum class State { handshake, open, draining, ended };

  void on_request(error_code ec) {
    if (state_ != State::handshake) return;
    if (ec) return end();
    const auto& request = request_.get();
    if (options_.refuse_origin && request.find(boost::beast::http::field::origin) != request.end())
      return refuse(request.version());
    ws_.read_message_max(options_.max_message_bytes);
    // Unmasked frames then go out in one gather write, header and text, with no copy.
    ws_.auto_fragment(false);
    // A client may send its first frames right behind the request: they are
    // the start of the frame stream, whatever the length of the request.
    if (buffer_.size() != 0) {
      const auto data = buffer_.cdata();
      ws_.next_layer().set_prefix(std::string(static_cast<const char*>(data.data()), data.size()));
      buffer_.consume(buffer_.size());
    }
    buffer_.shrink_to_fit();
    ws_.async_accept(request, [self = this->shared_from_this()](error_code accept_ec) {
      self->on_accept(accept_ec);
    });
  }

  // Every browser sends Origin and native clients do not: refusing it keeps
  // web pages away from an endpoint without a login.
  void refuse(unsigned version) {
    refusal_.version(version);
    refusal_.result(boost::beast::http::status::forbidden);
    refusal_.set(boost::beast::http::field::connection, "close");
    refusal_.set(boost::beast::http::field::content_type, "text/plain");
    refusal_.body() = "Connections from web pages are not accepted.\n";
    refusal_.prepare_payload();
    boost::beast::http::async_write(
        boost::beast::get_lowest_layer(ws_), refusal_,
        [self = this->shared_from_this()](error_code, std::size_t) { self->end(); });
  }

  void on_accept(error_code ec) {
    if (state_ != State::handshake) return;
    if (ec) return end();
    handshake_timer_.cancel();
    ws_.text(true);
    state_ = State::open;
    hooks_.joined(this->shared_from_this());
    // The greeting may already have failed the connection.
    if (state_ == State::open && !paused_) read_next();
  }

  // A message is read as it arrives, so that what its unfinished part holds is
  // known at every step and counts under the server's budget.
  void read_next() {
    reading_ = true;
    ws_.async_read_some(buffer_, 0, [self = this->shared_from_this()](error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(error_code ec) {
    reading_ = false;
    if (state_ != State::open) return;
    // A close frame (Beast has answered it), a broken link or a message over the limit.
    if (ec) return end();
    if (!ws_.is_message_done()) {
      // Past the budget this may drop another connection, never this one.
      hooks_.partial(id_, buffer_.size());
      return read_next();
    }
    const auto data = buffer_.cdata();
    if (ws_.got_text() &&
        ends_inside_utf8_sequence({static_cast<const char*>(data.data()), data.size()})) {
      log::server().warning("dropping the connection from ", peer_,
                            ": a text message that is not UTF-8");
      return end();
    }
    // A message handled at once needs no place in the budget; one kept waiting does.
    offer();
  }

  // A complete message: handed on, or kept (and nothing more read) until resume().
  void offer() {
    bool hold = false;
    if (!guarded([&] { hold = hooks_.hold(id_); })) return;
    if (hold) {
      held_ = true;
      hooks_.partial(id_, buffer_.size());
      hooks_.held(id_);
      return;
    }
    const auto data = buffer_.cdata();
    const std::string_view message(static_cast<const char*>(data.data()), data.size());
    if (!guarded([&] { hooks_.message(id_, message); })) return;
    buffer_.consume(buffer_.size());
    hooks_.partial(id_, 0);
    // One large message must not keep its memory for the life of the connection.
    const std::size_t capacity = buffer_.capacity();
    if (capacity > options_.keep_buffer_bytes) buffer_.shrink_to_fit();
    hooks_.large_message(capacity);
    if (state_ == State::open && !paused_) read_next();
  }

  void write_front() {
    ws_.async_write(
        boost::asio::buffer(outbox_.front()),
        [self = this->shared_from_this()](error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(error_code ec) {
    queued_bytes_ -= outbox_.front().size();
    if (state_ == State::ended) return;
    if (ec) return end();
    if (outbox_.pop()) {
      write_front();
    } else if (state_ == State::draining) {
      end();
    }
  }

  // After a failure the connection leaves the list at once, but what it was
  // already handed (a reply to its own request, say) still goes out before the
  // socket closes, within a bound. Nothing more is read from it.
  void end_after_writes() {
    if (state_ != State::open) return end();
    state_ = State::draining;
    hooks_.partial(id_, 0);
    hooks_.left(id_);
    if (outbox_.idle()) return end();
    drain_timer_.expires_after(options_.drain_timeout);
    drain_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
      if (!ec) self->end();
    });
  }

  const ClientId id_;
  const WebSocketServerOptions& options_;
  const Hooks& hooks_;
  const std::string peer_;
  const std::optional<Ends> ends_;
  boost::beast::websocket::stream<BasicPrefixedStream<Socket>> ws_;
  boost::beast::flat_buffer buffer_;
  boost::beast::http::request_parser<boost::beast::http::empty_body> request_;
  boost::beast::http::response<boost::beast::http::string_body> refusal_;
  FrameQueue<SharedText> outbox_;
  std::size_t queued_bytes_ = 0;
  boost::asio::steady_timer handshake_timer_{ws_.get_executor()};
  boost::asio::steady_timer drain_timer_{ws_.get_executor()};
  // draining: a failure has taken the connection off the list; its queue still goes out.
  State state_ = State::handshake;
  bool reading_ = false;
  bool paused_ = false;
  // A complete message waits in buffer_ for resume().
  bool held_ = false;
};

}  // namespace tessaline::detail
