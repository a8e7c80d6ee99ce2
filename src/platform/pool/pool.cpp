#include "platform/pool/pool.hpp"

namespace platform::pool {

WorkerCount one_per_core() {
  return std::max<WorkerCount>(1, static_cast<WorkerCount>(std::thread::hardware_concurrency()));
}

void check_max_workers(WorkerCount max_workers) {
  if (max_workers < 1)
    throw std::invalid_argument("max_workers must be greater than 0 (got " +
                                std::to_string(max_workers) + ")");
}

Workers::Workers(unsigned threads) {
  for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { loop(); });
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Workers::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Workers::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

Workers& Workers::shared() {
  // The caller of map() works too, so one thread fewer than the cores.
  static Workers team(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return team;
}

}  // namespace platform::pool
