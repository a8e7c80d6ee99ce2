// The shared budget of decoded pixels (see image.hpp).
#include <algorithm>

#include "platform/image/image.hpp"

namespace platform::image {

// Limits how many bytes callers may have reserved at once, with acquire blocking until its request
// can go ahead. Requests are served in ticket order, and the Lease each one gets carries its byte
// count back through give_back when it is released, destroyed or overwritten by a move. One mutex
// guards the counters, and changes that may admit a waiter wake all of them.
PixelBudget& PixelBudget::shared() {
  static PixelBudget budget(kDefaultBytes);
  return budget;
}

PixelBudget::PixelBudget(std::uint64_t bytes) : capacity_(bytes) {}

PixelBudget::Lease PixelBudget::acquire(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // In turn, and then when the bytes fit, or alone when they never can.
  changed_.wait(lock, [&] {
    return serving_ == ticket && (held_ + bytes <= capacity_ || held_ == 0);
  });
  // Advances only once this request is admitted, so a small later one cannot overtake a large one.
  // With capacity 100 and 60 held, a request for 50 waits until at most 50 is held, one for 150
  // until nothing is.
  ++serving_;
  held_ += bytes;
  peak_ = std::max(peak_, held_);
  lock.unlock();
  changed_.notify_all();
  return Lease(this, bytes);
}

void PixelBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= bytes;
  }
  changed_.notify_all();
}

std::uint64_t PixelBudget::capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

void PixelBudget::set_capacity(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = bytes;
  }
  changed_.notify_all();
}

std::uint64_t PixelBudget::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::uint64_t PixelBudget::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

void PixelBudget::reset_peak() {
  std::lock_guard<std::mutex> lock(mutex_);
  peak_ = held_;
}

PixelBudget::Lease::Lease(Lease&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
  other.bytes_ = 0;
}

PixelBudget::Lease& PixelBudget::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The old reservation goes back first, or its bytes would stay counted for good.
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

PixelBudget::Lease::~Lease() { release(); }

void PixelBudget::Lease::release() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

}  // namespace platform::image
