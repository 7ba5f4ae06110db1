#pragma once
// The outgoing frames of one WebSocket connection, written one at a time.
// Beast allows one asynchronous write in flight per stream; every later frame
// waits here until the one before it has left, so frames never interleave and
// Beast's own control frames (pong, close reply) share the same path.
//
// Not thread-safe: used only on the thread that runs the connection's io_context.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace tessaline {

// One text shared by every connection a broadcast reaches; built once, never changed.
using SharedText = std::shared_ptr<const std::string>;

inline const std::string& frame_text(const std::string& s) noexcept { return s; }
inline const std::string& frame_text(const SharedText& s) noexcept { return *s; }

template <class Frame>
class FrameQueue {
 public:
  // Queues a frame; true when the queue was idle, so the caller must start writing front().
  bool push(Frame frame) {
    frames_.push_back(std::move(frame));
    if (writing_) return false;
    writing_ = true;
    return true;
  }

  // The frame being written: stays in place (and alive) until pop().
  const std::string& front() const noexcept { return frame_text(frames_.front()); }

  // True when nothing is being written or waiting.
  bool idle() const noexcept { return !writing_; }

  // Drops the frame just written; true when another one waits, so the caller writes front() next.
  bool pop() {
    frames_.pop_front();
    writing_ = !frames_.empty();
    return writing_;
  }

 private:
  std::deque<Frame> frames_;
  bool writing_ = false;
};

}  // namespace tessaline
