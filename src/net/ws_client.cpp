#include "net/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <utility>

#include "log/log.hpp"
#include "net/heap.hpp"
#include "net/utf8_end.hpp"
#include "net/ws_queue.hpp"

namespace tessaline {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace detail {

WsUrl parse_ws_url(std::string_view url) {
  constexpr std::string_view scheme = "ws://";
  if (url.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), url.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    throw std::invalid_argument("unsupported URL (only ws:// is served): " + std::string(url));
  std::string_view rest = url.substr(scheme.size());
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path =
      authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);

  WsUrl out;
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos)
      throw std::invalid_argument("bad host in URL: " + std::string(url));
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw std::invalid_argument("bad host in URL: " + std::string(url));
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
  }
  if (out.host.empty()) throw std::invalid_argument("no host in URL: " + std::string(url));
  if (has_port) {
    unsigned long value = 0;
    bool valid = !port_text.empty() && port_text.size() <= 5;
    for (char c : port_text) {
      if (c < '0' || c > '9')
        valid = false;
      else
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!valid || value < 1 || value > 65535)
      throw std::invalid_argument("invalid port in URL: '" + std::string(port_text) + "'");
    out.port = std::to_string(value);
  } else {
    out.port = "80";
  }
  if (path.empty())
    out.target = "/";
  else if (path.front() == '/')
    out.target = std::string(path.substr(0, path.find('#')));
  else if (path.front() == '?')
    out.target = "/" + std::string(path.substr(0, path.find('#')));
  else
    out.target = "/";
  return out;
}

}  // namespace detail

namespace {

// A failure escaping a callback must not end the receive loop: the link stays up
// and the next message is handled.
template <class F>
void guarded(const char* name, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log::client().error("error from callback ", name, ": ", e.what());
  } catch (...) {
    log::client().error("error from callback ", name, ": unknown error");
  }
}

}  // namespace

// Lives on the loop's thread, as every call and callback does.
class WebSocketClient::Impl {
 public:
  Impl(WebSocketClient& owner, asio::io_context& loop, std::string url, MessageCallback on_message,
       ErrorCallback on_error, CloseCallback on_close)
      : owner_(owner),
        url_(std::move(url)),
        on_message_(std::move(on_message)),
        on_error_(std::move(on_error)),
        on_close_(std::move(on_close)),
        ioc_(loop) {}

  void start() {
    detail::WsUrl url;
    try {
      url = detail::parse_ws_url(url_);
    } catch (const std::exception& e) {
      finish(e.what());
      return;
    }
    host_header_ = (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) +
                   ":" + url.port;
    target_ = url.target;
    // An address needs no lookup, and the resolver would start a thread of its own for it.
    error_code not_an_address;
    const auto address = asio::ip::make_address(url.host, not_an_address);
    if (!not_an_address) {
      const tcp::endpoint endpoint(address, static_cast<unsigned short>(std::stoi(url.port)));
      ws_.next_layer().async_connect(endpoint,
                                     [this](error_code connect_ec) { on_connect(connect_ec); });
      return;
    }
    resolver_.async_resolve(
        url.host, url.port, [this](error_code ec, tcp::resolver::results_type results) {
          if (ec) return fail(ec);
          asio::async_connect(
              ws_.next_layer(), results,
              [this](error_code connect_ec, const tcp::endpoint&) { on_connect(connect_ec); });
        });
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

  OpenCallback on_open_;
  ReadPace read_pace_;

 private:
  void on_connect(error_code ec) {
    if (ec) return fail(ec);
    error_code ignored;
    ws_.next_layer().set_option(tcp::no_delay(true), ignored);
    // One frame per message: fragmenting would only add headers. Client frames
    // are masked through Beast's write buffer, so a larger one means fewer writes.
    ws_.auto_fragment(false);
    ws_.write_buffer_bytes(64 * 1024);
    // The Stream Deck link is never ended for the size of a message.
    ws_.read_message_max(0);
    ws_.async_handshake(host_header_, target_,
                        [this](error_code handshake_ec) { on_handshake(handshake_ec); });
  }

  void on_handshake(error_code ec) {
    if (ec) return fail(ec);
    // Bounds only the closing handshake: an application that sends its close
    // frame but keeps the socket open must not keep the process alive. The
    // link itself has no idle timeout and no pings.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) return;
      close_received_ = true;
      close_timer_.expires_after(std::chrono::seconds(3));
      close_timer_.async_wait([this](error_code wait_ec) {
        if (wait_ec || ended_) return;
        error_code ignored;
        ws_.next_layer().close(ignored);
      });
    });
    ws_.text(true);
    open_ = true;
    if (on_open_) guarded("on_open", [&] { on_open_(owner_); });
    read_next();
  }

  void read_next() {
    ws_.async_read(inbox_buffer_, [this](error_code ec, std::size_t) { on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ended_) return;
    // The peer's close frame, also when it then left the socket open too long: no error.
    if (ec == websocket::error::closed || close_received_) return finish({});
    if (ec) return fail(ec);
    // What Beast itself reports for a text message that is not UTF-8.
    if (ws_.got_text() && ends_inside_utf8_sequence(inbox_))
      return fail(websocket::error::bad_frame_payload);
    // Binary frames are delivered as their bytes too: the link only ever carries JSON text.
    if (on_message_) guarded("on_message", [&] { on_message_(owner_, inbox_); });
    inbox_buffer_.consume(inbox_buffer_.size());
    // One large message must not keep its memory for the life of the link.
    const std::size_t capacity = inbox_.capacity();
    if (capacity > kKeepInboxBytes) std::string().swap(inbox_);
    heap_trim_.after_message(capacity);
    std::size_t turns = 0;
    if (read_pace_) guarded("read_pace", [&] { turns = read_pace_(); });
    read_after(turns);
  }

  // Each post goes to the back of the loop's queue, behind the handlers
  // (write steps included) that are ready now.
  void read_after(std::size_t turns) {
    if (turns == 0) return read_next();
    asio::post(ioc_, [this, turns] {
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
      guarded("resume", [&] { resume(); });
    }
  }

  void write_front() {
    ws_.async_write(asio::buffer(outbox_.front()), [this](error_code ec, std::size_t) {
      written(outbox_.front().size());
      if (ended_) return;
      if (ec) {
        // The pending read then ends with "operation aborted"; report the real cause instead.
        if (!write_failure_) write_failure_ = ec;
        error_code ignored;
        ws_.next_layer().close(ignored);
        return;
      }
      if (outbox_.pop()) write_front();
    });
  }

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
    error_code ignored;
    ws_.next_layer().close(ignored);
    // Senders held back for this queue must not wait for a link that is gone.
    release_waiters();
    if (!error.empty() && on_error_) guarded("on_error", [&] { on_error_(owner_, error); });
    if (on_close_) guarded("on_close", [&] { on_close_(owner_); });
  }

  // A receive buffer beyond this is released once its message is handled.
  static constexpr std::size_t kKeepInboxBytes = 64 * 1024;
  // What may wait in the write queue before senders are held back; nothing is ever dropped for it.
  static constexpr std::size_t kWriteBound = 32 * 1024 * 1024;

  WebSocketClient& owner_;
  const std::string url_;
  MessageCallback on_message_;
  ErrorCallback on_error_;
  CloseCallback on_close_;

  asio::io_context& ioc_;
  tcp::resolver resolver_{ioc_};
  // A plain socket: the link has no timeouts for a stream layer to keep.
  websocket::stream<tcp::socket> ws_{ioc_};
  std::string host_header_;
  std::string target_;
  // Messages are read straight into the string handed to on_message: no copy.
  std::string inbox_;
  asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>> inbox_buffer_{
      inbox_};
  FrameQueue<std::string> outbox_;
  error_code write_failure_;
  asio::steady_timer close_timer_{ioc_};
  HeapTrim heap_trim_{ioc_.get_executor()};
  bool close_received_ = false;
  bool ended_ = false;
  bool open_ = false;
  std::size_t queued_bytes_ = 0;
  std::deque<std::function<void()>> waiters_;
};

WebSocketClient::WebSocketClient(asio::io_context& loop, std::string url,
                                 MessageCallback on_message, ErrorCallback on_error,
                                 CloseCallback on_close)
    : impl_(std::make_unique<Impl>(*this, loop, std::move(url), std::move(on_message),
                                   std::move(on_error), std::move(on_close))) {}

WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::set_on_open(OpenCallback cb) { impl_->on_open_ = std::move(cb); }
void WebSocketClient::set_read_pace(ReadPace pace) { impl_->read_pace_ = std::move(pace); }
void WebSocketClient::start() { impl_->start(); }
void WebSocketClient::send(std::string text) { impl_->send(std::move(text)); }
bool WebSocketClient::is_open() const { return impl_->is_open(); }
bool WebSocketClient::hold_sender(std::function<void()> resume) {
  return impl_->hold_sender(std::move(resume));
}
std::size_t WebSocketClient::queued_bytes() const { return impl_->queued_bytes(); }

}  // namespace tessaline
