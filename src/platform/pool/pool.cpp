#include "platform/pool/pool.hpp"

#include <sched.h>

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

namespace {

// Cores this process may run on (its CPU affinity, as `taskset` sets it),
// else the machine's.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

Workers& Workers::shared() {
  // The caller of map() works too, so one thread fewer than the cores: more
  // threads than cores only add per-thread engines to start (a Chinese OCR
  // engine takes about a second of one core).
  // Never destroyed: the team's threads carry other libraries' per-thread
  // state (OCR engines, PDF contexts), which those threads release when they
  // end. Ending them at exit ran after the libraries' own process-wide data
  // (the OCR engine's shared dictionary cache) was destroyed, and the engines
  // freed it again: "double free or corruption" now and then after all
  // output was written. Idle threads simply end with the process.
  static Workers* team = new Workers(usable_cores() - 1);
  return *team;
}

}  // namespace platform::pool
