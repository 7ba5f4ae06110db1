#pragma once
// Closing the stream under a WebSocket connection, whatever that stream is.
//
// Not thread-safe: called on the thread of the stream's io_context.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tessaline::detail {

// Closing a TCP socket fails only when it is already closed: nothing to report.
inline void close_socket(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}
// Any other stream (the fuzz targets' in-memory one) closes without an error to report.
template <class Stream>
void close_socket(Stream& stream) {
  stream.close();
}

}  // namespace tessaline::detail
