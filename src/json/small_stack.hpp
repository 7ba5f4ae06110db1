#pragma once
// The work stack with which the reader and the writer walk nested values
// instead of recursing: the first N entries sit in place, deeper ones on the
// heap, so that ordinary messages allocate nothing and the deepest accepted
// value needs no more than a few hundred bytes of the thread's stack. Not
// thread-safe; one per walk.

#include <cstddef>
#include <new>
#include <vector>

namespace tessaline::json::detail {

template <class T, std::size_t N>
class SmallStack {
 public:
  SmallStack() = default;
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  ~SmallStack() {
    while (!empty()) pop();
  }

  bool empty() const noexcept { return size_ == 0; }
  // References stay valid until the next push or pop.
  T& back() noexcept { return size_ <= N ? *near(size_ - 1) : far_.back(); }
  T& push() {
    if (size_ < N) {
      T* slot = ::new (static_cast<void*>(near_ + size_ * sizeof(T))) T();
      ++size_;
      return *slot;
    }
    T& slot = far_.emplace_back();
    ++size_;
    return slot;
  }
  void pop() noexcept {
    if (size_ > N)
      far_.pop_back();
    else
      near(size_ - 1)->~T();
    --size_;
  }

 private:
  T* near(std::size_t i) noexcept {
    return std::launder(reinterpret_cast<T*>(near_ + i * sizeof(T)));
  }

  // Left uninitialised: a walk touches only the levels it reaches.
  alignas(T) unsigned char near_[N * sizeof(T)];
  std::vector<T> far_;
  std::size_t size_ = 0;
};

}  // namespace tessaline::json::detail
