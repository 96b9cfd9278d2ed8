#pragma once

// One block of storage that is lent out and comes back, so that a reply made again and again
// (a device's screen pulls) is written into the same memory each time instead of a new
// allocation that is mapped, filled and unmapped per reply.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace quvo::device {

class ReusableBuffer {
 public:
  ReusableBuffer() = default;
  ReusableBuffer(const ReusableBuffer&) = delete;
  ReusableBuffer& operator=(const ReusableBuffer&) = delete;
  ~ReusableBuffer() { std::free(storage_); }

  // The storage, at least `size` bytes, lent to the caller until give_back(); null while it is
  // lent out already (the caller then uses storage of its own) or when it cannot grow.
  std::uint8_t* lend(std::size_t size) {
    std::lock_guard held(mutex_);
    if (lent_) return nullptr;
    if (size > capacity_ || storage_ == nullptr) {
      // Exactly the size asked for: a screen asks for the same size every time.
      void* bigger = std::malloc(size == 0 ? 1 : size);
      if (bigger == nullptr) return nullptr;
      std::free(storage_);
      storage_ = static_cast<std::uint8_t*>(bigger);
      capacity_ = size == 0 ? 1 : size;
    }
    lent_ = true;
    return storage_;
  }

  void give_back() {
    std::lock_guard held(mutex_);
    lent_ = false;
  }

  std::size_t capacity() const {
    std::lock_guard held(mutex_);
    return capacity_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint8_t* storage_ = nullptr;
  std::size_t capacity_ = 0;
  bool lent_ = false;
};

}  // namespace quvo::device
