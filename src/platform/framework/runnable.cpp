/*
 * Looks up run settings and runs posted jobs one at a time on a single worker thread, with the
 * queue and stop flag guarded by one mutex.
 */
#include "platform/framework/runnable.hpp"

namespace platform::framework {

Json RunnableConfig::get(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? Json(nullptr) : *it;
}

SerialExecutor::SerialExecutor() {
  worker_ = std::thread([this] {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // The wait has ended, so an empty queue means stopping_ is set; queued jobs run before the
        // thread exits.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the mutex released, so a job can post further jobs without deadlock.
      job();
    }
  });
}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

RunnableConfig ensure_config(const std::optional<RunnableConfig>& config) {
  return config ? *config : RunnableConfig{};
}

}  // namespace platform::framework
