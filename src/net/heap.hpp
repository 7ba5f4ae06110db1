#pragma once
// Memory freed after large messages, given back to the system once the link
// has been quiet for a moment. glibc keeps freed memory in its heap (which is
// what lets a stream of images reuse it without faulting pages in again), so
// one 15 MiB message would otherwise stay resident for good. Elsewhere large
// blocks go back to the system when freed and there is nothing to do.
//
// Not thread-safe: used only on the thread that runs the timer's io_context.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessaline {

class HeapTrim {
 public:
  // A message whose buffer reached this asks for a trim.
  static constexpr std::size_t kLargeMessageBytes = 1024 * 1024;

  explicit HeapTrim(const boost::asio::any_io_executor& executor) : timer_(executor) {}

  // After a message held `bytes`: a large one (re)starts the quiet period.
  void after_message(std::size_t bytes) {
    if (bytes < kLargeMessageBytes) return;
    timer_.expires_after(kQuiet);
    timer_.async_wait([](const boost::system::error_code& ec) {
      if (!ec) trim();
    });
  }

  void cancel() { timer_.cancel(); }

 private:
  static constexpr std::chrono::milliseconds kQuiet{500};

  static void trim() noexcept {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }

  boost::asio::steady_timer timer_;
};

}  // namespace tessaline
