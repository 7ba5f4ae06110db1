/*
 * Implements the WebSocket client behind a private Impl: start() parses the URL, connects a TCP
 * socket, through the resolver if the host is a name, and then passes the socket's link the Host
 * header and target for the handshake. From there on the link does the work, and the public
 * methods forward to it. Failures on the way are given to the link, through finish() for a bad URL
 * and fail() for a network error, so start() does not throw for them.
 */
#include "net/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <utility>
#include <vector>

#include "net/ws_client_link.hpp"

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
  // Kept apart from port_text so that "host:" with nothing after the colon is refused, not given
  // the default port.
  bool has_port = false;
  // An IPv6 address has colons of its own, so brackets mark where it ends: "[::1]:9000" gives host
  // "::1" and port "9000". After the bracket only a colon and a port may follow.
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
    // Without a colon the position is npos and the whole authority becomes the host.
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
    // Five digits are enough for 65535. A longer text is already invalid here, so it does no harm
    // if the unsigned value wraps in the loop.
    bool valid = !port_text.empty() && port_text.size() <= 5;
    for (char c : port_text) {
      if (c < '0' || c > '9')
        valid = false;
      else
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!valid || value < 1 || value > 65535)
      throw std::invalid_argument("invalid port in URL: '" + std::string(port_text) + "'");
    // Written back from the number, which drops leading zeros: "0080" becomes "80".
    out.port = std::to_string(value);
  } else {
    out.port = "80";
  }
  // The target must start with a slash and carries no fragment: "?x=1#y" becomes "/?x=1", and "#y"
  // alone becomes "/".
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

// The URL and the connection; everything after it is the link's.
class WebSocketClient::Impl {
 public:
  Impl(WebSocketClient& owner, asio::io_context& loop, std::string url, MessageCallback on_message,
       ErrorCallback on_error, CloseCallback on_close)
      : url_(std::move(url)),
        ioc_(loop),
        link_(owner, loop, std::move(on_message), std::move(on_error), std::move(on_close)) {}

  void start() {
    detail::WsUrl url;
    try {
      url = detail::parse_ws_url(url_);
    } catch (const std::exception& e) {
      link_.finish(e.what());
      return;
    }
    // The parser took the brackets off an IPv6 host, and the header needs them back: "::1" with
    // port 9000 becomes "[::1]:9000". The header and target are members because on_connect() uses
    // them after this method has returned and its `url` is gone.
    host_header_ = (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) +
                   ":" + url.port;
    target_ = url.target;
    // An address needs no lookup, and the resolver would start a thread of its own for it.
    error_code not_an_address;
    const auto address = asio::ip::make_address(url.host, not_an_address);
    if (!not_an_address) {
      // The parser has limited the port to 1 to 65535, so neither the conversion nor the cast can
      // fail or lose bits.
      const tcp::endpoint endpoint(address, static_cast<unsigned short>(std::stoi(url.port)));
      link_.socket().async_connect(endpoint,
                                   [this](error_code connect_ec) { on_connect(connect_ec); });
      return;
    }
    resolver_.async_resolve(
        url.host, url.port, [this](error_code ec, tcp::resolver::results_type results) {
          if (ec) return link_.fail(ec);
          // A name may resolve to several addresses; they are tried in turn until one connects,
          // and only if none does is an error reported.
          asio::async_connect(
              link_.socket(), results,
              [this](error_code connect_ec, const tcp::endpoint&) { on_connect(connect_ec); });
        });
  }

  detail::ClientLink<tcp::socket>& link() { return link_; }
  const detail::ClientLink<tcp::socket>& link() const { return link_; }

 private:
  // Both connect paths, by address and by name, end here.
  void on_connect(error_code ec) {
    if (ec) return link_.fail(ec);
    error_code ignored;
    // Turns off Nagle's algorithm so that small messages are not held back to be merged. The
    // connection works without the option, so a failure to set it is ignored.
    link_.socket().set_option(tcp::no_delay(true), ignored);
    link_.handshake(host_header_, target_);
  }

  const std::string url_;
  asio::io_context& ioc_;
  // Initialised from ioc_, which must therefore stay declared above it.
  tcp::resolver resolver_{ioc_};
  detail::ClientLink<tcp::socket> link_;
  std::string host_header_;
  std::string target_;
};

// Only stores the URL and callbacks; parsing and connecting wait for start(), which leaves time to
// set the open callback and the read pace.
WebSocketClient::WebSocketClient(asio::io_context& loop, std::string url,
                                 MessageCallback on_message, ErrorCallback on_error,
                                 CloseCallback on_close)
    : impl_(std::make_unique<Impl>(*this, loop, std::move(url), std::move(on_message),
                                   std::move(on_error), std::move(on_close))) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header cannot
// offer.
WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::set_on_open(OpenCallback cb) { impl_->link().on_open_ = std::move(cb); }
void WebSocketClient::set_read_pace(ReadPace pace) { impl_->link().read_pace_ = std::move(pace); }
void WebSocketClient::start() { impl_->start(); }
void WebSocketClient::send(std::string text) { impl_->link().send(std::move(text)); }
bool WebSocketClient::is_open() const { return impl_->link().is_open(); }
bool WebSocketClient::hold_sender(std::function<void()> resume) {
  return impl_->link().hold_sender(std::move(resume));
}
std::size_t WebSocketClient::queued_bytes() const { return impl_->link().queued_bytes(); }

}  // namespace tessaline
