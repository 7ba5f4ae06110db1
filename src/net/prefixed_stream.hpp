#pragma once
// A stream that first yields bytes already read from the socket, then reads
// from the socket itself. The server reads the opening handshake request on its
// own (to refuse it when it must); whatever the client sent right behind the
// request, the start of its first frames, is handed back to the WebSocket layer
// through this stream instead of through Beast's small fixed read buffer.
//
// The next layer is a parameter so that the fuzz targets can put an in-memory
// stream under it; the server uses PrefixedStream, over a TCP socket.
//
// Not thread-safe: used only on the thread that runs the connection's io_context.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstddef>
#include <string>
#include <utility>

namespace tessaline {

template <class NextLayer>
class BasicPrefixedStream {
 public:
  using next_layer_type = NextLayer;
  using executor_type = typename next_layer_type::executor_type;

  explicit BasicPrefixedStream(NextLayer socket) : next_(std::move(socket)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  // Bytes to yield before anything is read from the socket.
  void set_prefix(std::string bytes) {
    prefix_ = std::move(bytes);
    offset_ = 0;
  }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::system::error_code, std::size_t)>(
        [this](auto&& h, const MutableBuffers& b) {
          if (offset_ == prefix_.size()) {
            next_.async_read_some(b, std::forward<decltype(h)>(h));
            return;
          }
          const std::size_t n = boost::asio::buffer_copy(
              b, boost::asio::buffer(prefix_.data() + offset_, prefix_.size() - offset_));
          offset_ += n;
          if (offset_ == prefix_.size()) {
            std::string().swap(prefix_);  // the prefix may be a large first frame
            offset_ = 0;
          }
          // Never complete inline: the caller's completion must not run inside its own initiation.
          auto executor = boost::asio::get_associated_executor(h, get_executor());
          boost::asio::post(executor, [h = std::forward<decltype(h)>(h), n]() mutable {
            std::move(h)(boost::system::error_code{}, n);
          });
        },
        handler, buffers);
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  next_layer_type next_;
  std::string prefix_;
  std::size_t offset_ = 0;
};

using PrefixedStream = BasicPrefixedStream<boost::asio::ip::tcp::socket>;

// The WebSocket closing handshake ends with the next layer's own teardown.
template <class NextLayer>
void teardown(boost::beast::role_type role, BasicPrefixedStream<NextLayer>& stream,
              boost::system::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class NextLayer, class Handler>
void async_teardown(boost::beast::role_type role, BasicPrefixedStream<NextLayer>& stream,
                    Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

}  // namespace tessaline
