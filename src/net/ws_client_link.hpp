#pragma once
// The Stream Deck link once its stream is connected: the opening handshake,
// the read loop with its pace, the write queue with the hold on senders, and
// the closing handshake's bound. The stream is a parameter: the client runs it
// over a TCP socket, the fuzz targets over Beast's in-memory test stream, so
// that both drive the same code.
//
// Not thread-safe: lives on the loop's thread, as every call and callback does.

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "log/log.hpp"
#include "net/close_socket.hpp"
#include "net/heap.hpp"
#include "net/utf8_end.hpp"
#include "net/ws_client.hpp"
#include "net/ws_queue.hpp"

namespace tessaline::detail {

// A failure escaping a callback must not end the receive loop: the link stays up
// and the next message is handled.
template <class F>
void guarded_callback(const char* name, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log::client().error("error from callback ", name, ": ", e.what());
  } catch (...) {
    log::client().error("error from callback ", name, ": unknown error");
  }
}

template <class Socket>
class ClientLink {
 public:
  using error_code = boost::system::error_code;

  ClientLink(WebSocketClient& owner, boost::asio::io_context& loop,
             WebSocketClient::MessageCallback on_message, WebSocketClient::ErrorCallback on_error,
             WebSocketClient::CloseCallback on_close)
      : owner_(owner),
        on_message_(std::move(on_message)),
        on_error_(std::move(on_error)),
        on_close_(std::move(on_close)),
        ioc_(loop) {}

  // The stream to connect before handshake().
  Socket& socket() { return ws_.next_layer(); }

  // With the stream connected: the opening handshake, then the read loop.
  void handshake(const std::string& host_header, const std::string& target) {
    // One frame per message: fragmenting would only add headers. Client frames
    // are masked through Beast's write buffer, so a larger one means fewer writes.
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(64 * 1024);
    // The Stream Deck link is never ended for the size of a message.
    ws_.read_message_max(0);
    ws_.async_handshake(host_header, target,
                        [this](error_code handshake_ec) { on_handshake(handshake_ec); });
  }

  void send(std::string text) {
    if (!open_) throw ConnectionClosed();
    queued_bytes_ += text.size();
    if (outbox_.push(std::move(text))) write_front();
  }

  bool is_open() const { return open_; }

  bool hold_sender(std::function<void()> resume) {
    if (ended_ || queued_bytes_ <= kWriteBound) return false;
    waiters_.push_back(std::move(resume));
    return true;
  }

  std::size_t queued_bytes() const { return queued_bytes_; }

  void fail(error_code ec) {
    if (ended_) return;
    finish(write_failure_ ? write_failure_.message() : ec.message());
  }

  // Ends the connection; an empty description means an orderly close.
  void finish(const std::string& error) {
    if (ended_) return;
    ended_ = true;
    open_ = false;
    close_timer_.cancel();
    heap_trim_.cancel();
    close_socket(ws_.next_layer());
    // Senders held back for this queue must not wait for a link that is gone.
    release_waiters();
    if (!error.empty() && on_error_)
      guarded_callback("on_error", [&] { on_error_(owner_, error); });
    if (on_close_) guarded_callback("on_close", [&] { on_close_(owner_); });
  }

  WebSocketClient::OpenCallback on_open_;
  WebSocketClient::ReadPace read_pace_;

 private:
  void on_handshake(error_code ec) {
    if (ec) return fail(ec);
    // Bounds only the closing handshake: an application that sends its close
    // frame but keeps the socket open must not keep the process alive. The
    // link itself has no idle timeout and no pings.
    ws_.control_callback(
        [this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
          if (kind != boost::beast::websocket::frame_type::close) return;
          close_received_ = true;
          close_timer_.expires_after(std::chrono::seconds(3));
          close_timer_.async_wait([this](error_code wait_ec) {
            if (wait_ec || ended_) return;
            close_socket(ws_.next_layer());
          });
        });
    ws_.text(true);
    open_ = true;
    if (on_open_) guarded_callback("on_open", [&] { on_open_(owner_); });
    read_next();
  }

  void read_next() {
    ws_.async_read(inbox_buffer_, [this](error_code ec, std::size_t) { on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ended_) return;
    // The peer's close frame, also when it then left the socket open too long: no error.
    if (ec == boost::beast::websocket::error::closed || close_received_) return finish({});
    if (ec) return fail(ec);
    // What Beast itself reports for a text message that is not UTF-8.
    if (ws_.got_text() && ends_inside_utf8_sequence(inbox_))
      return fail(boost::beast::websocket::error::bad_frame_payload);
    // Binary frames are delivered as their bytes too: the link only ever carries JSON text.
    if (on_message_) guarded_callback("on_message", [&] { on_message_(owner_, inbox_); });
    inbox_buffer_.consume(inbox_buffer_.size());
    // One large message must not keep its memory for the life of the link.
    const std::size_t capacity = inbox_.capacity();
    if (capacity > kKeepInboxBytes) std::string().swap(inbox_);
    heap_trim_.after_message(capacity);
    std::size_t turns = 0;
    if (read_pace_) guarded_callback("read_pace", [&] { turns = read_pace_(); });
    read_after(turns);
  }

  // Each post goes to the back of the loop's queue, behind the handlers
  // (write steps included) that are ready now.
  void read_after(std::size_t turns) {
    if (turns == 0) return read_next();
    boost::asio::post(ioc_, [this, turns] {
      if (!ended_) read_after(turns - 1);
    });
  }

  // `size` bytes have left the queue; held senders go on once it is back within the bound.
  void written(std::size_t size) {
    queued_bytes_ -= size;
    if (queued_bytes_ <= kWriteBound && !waiters_.empty()) release_waiters();
  }

  // One at a time, in the order they came: a sender may hand on a message as it
  // resumes, and the next waits again once that has taken the queue past the bound.
  void release_waiters() {
    while (!waiters_.empty() && (ended_ || queued_bytes_ <= kWriteBound)) {
      auto resume = std::move(waiters_.front());
      waiters_.pop_front();
      guarded_callback("resume", [&] { resume(); });
    }
  }

  void write_front() {
    ws_.async_write(boost::asio::buffer(outbox_.front()), [this](error_code ec, std::size_t) {
      written(outbox_.front().size());
      if (ended_) return;
      if (ec) {
        // The pending read then ends with "operation aborted"; report the real cause instead.
        if (!write_failure_) write_failure_ = ec;
        close_socket(ws_.next_layer());
        return;
      }
      if (outbox_.pop()) write_front();
    });
  }

  // A receive buffer beyond this is released once its message is handled.
  static constexpr std::size_t kKeepInboxBytes = 64 * 1024;
  // What may wait in the write queue before senders are held back; nothing is ever dropped for it.
  static constexpr std::size_t kWriteBound = 32 * 1024 * 1024;

  WebSocketClient& owner_;
  WebSocketClient::MessageCallback on_message_;
  WebSocketClient::ErrorCallback on_error_;
  WebSocketClient::CloseCallback on_close_;

  boost::asio::io_context& ioc_;
  // A plain socket: the link has no timeouts for a stream layer to keep.
  boost::beast::websocket::stream<Socket> ws_{ioc_};
  // Messages are read straight into the string handed to on_message: no copy.
  std::string inbox_;
  boost::asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>
      inbox_buffer_{inbox_};
  FrameQueue<std::string> outbox_;
  error_code write_failure_;
  boost::asio::steady_timer close_timer_{ioc_};
  HeapTrim heap_trim_{ioc_.get_executor()};
  bool close_received_ = false;
  bool ended_ = false;
  bool open_ = false;
  std::size_t queued_bytes_ = 0;
  std::deque<std::function<void()>> waiters_;
};

}  // namespace tessaline::detail
