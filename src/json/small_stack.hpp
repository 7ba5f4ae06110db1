#pragma once
// The work stack with which the reader and the writer walk nested values
// instead of recursing: the first N entries sit in place, deeper ones on the
// heap, so that ordinary messages allocate nothing and the deepest accepted
// value needs no more than a few hundred bytes of the thread's stack. Not
// thread-safe; one per walk.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace tessaline::json::detail {

template <class T, std::size_t N>
class SmallStack {
 public:
  bool empty() const noexcept { return size_ == 0; }
  // References stay valid until the next push or pop.
  T& back() noexcept { return size_ <= N ? near_[size_ - 1] : far_.back(); }
  T& push() {
    if (size_ < N) {
      near_[size_] = T();
      return near_[size_++];
    }
    ++size_;
    return far_.emplace_back();
  }
  void pop() noexcept {
    if (size_ > N)
      far_.pop_back();
    else
      near_[size_ - 1] = T();  // frees what the entry holds now, not when the walk ends
    --size_;
  }

 private:
  std::array<T, N> near_{};
  std::vector<T> far_;
  std::size_t size_ = 0;
};

}  // namespace tessaline::json::detail
