// A bounded worker pool for one batch of independent tasks: map(fn, items,
// max_workers) runs fn over every item on at most max_workers threads and
// returns the results in item order, whatever order the tasks finish in.
//
// Failure: when a task throws, tasks not yet started are not started, tasks
// already running finish, and map() rethrows the error of the earliest failing
// item (by position). max_workers < 1 is refused with std::invalid_argument
// before any task runs.
//
// Threads: each map() call owns its threads and joins them before returning; fn
// must be safe to call from several threads at once. The calling thread only
// waits, except with one worker (or one item), when it runs the tasks itself.
//
// Hook, at the end: a function that may be replaced at run time, shared by
// threads under a lock.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::pool {

// A worker count: the most threads that work on one batch at once (the
// caller's own thread counted when it takes part). Every layer takes a worker
// count in this one type with this one meaning. A count below 1 is refused by
// check_max_workers where the work starts, not where the number is read: the
// loaders' options accept any integer and fail only when the pool is made.
using WorkerCount = long long;

// One worker per hardware thread of this machine (at least 1).
WorkerCount one_per_core();

// Refuses a worker count below 1 with the message the loaders' callers see.
void check_max_workers(WorkerCount max_workers);

namespace detail {

// One batch of items claimed in order by any number of threads; the earliest
// failure stops further claims and is what take() rethrows.
template <typename Item, typename Fn>
class Claims {
 public:
  using Result = std::invoke_result_t<Fn&, const Item&>;

  Claims(Fn& fn, const std::vector<Item>& items)
      : fn_(fn), items_(items), results_(items.size()), errors_(items.size()) {}

  std::size_t size() const { return items_.size(); }

  void work() {
    while (!failed_.load(std::memory_order_acquire)) {
      std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= items_.size()) return;
      try {
        results_[i].emplace(fn_(items_[i]));
      } catch (...) {
        errors_[i] = std::current_exception();
        failed_.store(true, std::memory_order_release);
      }
    }
  }

  // Items are claimed in order, so every item before the first failure was
  // started and finished: the earliest error by position is well defined.
  std::vector<Result> take() {
    for (auto& e : errors_)
      if (e) std::rethrow_exception(e);
    std::vector<Result> out;
    out.reserve(results_.size());
    for (auto& r : results_) out.push_back(std::move(*r));
    return out;
  }

 private:
  Fn& fn_;
  const std::vector<Item>& items_;
  std::vector<std::optional<Result>> results_;
  std::vector<std::exception_ptr> errors_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace detail

template <typename Item, typename Fn>
auto map(Fn&& fn, const std::vector<Item>& items, WorkerCount max_workers)
    -> std::vector<std::invoke_result_t<Fn&, const Item&>> {
  check_max_workers(max_workers);
  const std::size_t n = items.size();
  detail::Claims<Item, Fn> claims(fn, items);
  auto worker = [&claims] { claims.work(); };

  const std::size_t threads =
      std::min<std::size_t>(n, static_cast<std::size_t>(std::min<WorkerCount>(max_workers, 1 << 16)));
  if (threads <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
      for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (...) {
      // Could not start every thread: the ones running drain the queue.
      if (pool.empty()) throw;
    }
    for (auto& t : pool) t.join();
  }

  return claims.take();
}


// A team of threads kept for the life of the process, for work whose threads
// carry costly per-thread state (a recognition engine per thread): map() on
// a team reuses the same threads call after call instead of starting new
// ones, so that state is built once per thread.
//
// map(fn, items) has the contract of pool::map (results in item order, the
// earliest failure rethrown, fn called from several threads at once). The
// calling thread works on the batch too, and a helper thread that has not
// picked up its share by the time the caller runs out of items is simply not
// waited for, so a map() inside a task of another map() on the same team
// cannot deadlock.
class Workers {
 public:
  explicit Workers(unsigned threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

  // At most `max_workers` threads (the caller included) work on the batch;
  // a count below 1 is refused (check_max_workers). Without a count, the
  // whole team and the caller do.
  template <typename Item, typename Fn>
  auto map(Fn&& fn, const std::vector<Item>& items, WorkerCount max_workers)
      -> std::vector<std::invoke_result_t<Fn&, const Item&>>;
  template <typename Item, typename Fn>
  auto map(Fn&& fn, const std::vector<Item>& items) -> std::vector<std::invoke_result_t<Fn&, const Item&>> {
    return map(std::forward<Fn>(fn), items, static_cast<WorkerCount>(size()) + 1);
  }

  // One team per process, sized to the machine's cores.
  static Workers& shared();

  // Runs `job` on one of the team's threads when one is free and returns at
  // once; the job owns what it needs and must not throw.
  void post(std::function<void()> job);

 private:
  struct Batch {
    std::mutex mutex;
    std::condition_variable idle;
    unsigned running = 0;
    bool closed = false;
  };
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

template <typename Item, typename Fn>
auto Workers::map(Fn&& fn, const std::vector<Item>& items, WorkerCount max_workers)
    -> std::vector<std::invoke_result_t<Fn&, const Item&>> {
  check_max_workers(max_workers);
  const std::size_t n = items.size();
  detail::Claims<Item, Fn> claims(fn, items);
  auto work = [&claims] { claims.work(); };
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>(
      {static_cast<std::size_t>(std::min<WorkerCount>(max_workers - 1, 1 << 16)), size(), n > 0 ? n - 1 : 0}));
  auto batch = std::make_shared<Batch>();
  for (unsigned h = 0; h < helpers; ++h) {
    post([batch, &work] {
      {
        std::lock_guard lock(batch->mutex);
        if (batch->closed) return;  // the caller finished without us
        ++batch->running;
      }
      work();
      std::lock_guard lock(batch->mutex);
      if (--batch->running == 0) batch->idle.notify_all();
    });
  }
  work();
  {
    std::unique_lock lock(batch->mutex);
    batch->closed = true;
    batch->idle.wait(lock, [&] { return batch->running == 0; });
  }
  return claims.take();
}

// A function that may be replaced at run time (tests put a stand-in where a
// model or an engine would be built): current() is the one in place, empty
// when none is and the caller's own default applies; replace() puts another
// in place and returns the one before. Any thread may call either: the
// function is copied out under the lock and run outside it, so a slow call
// never holds up a replacement or another call.
template <class Signature>
class Hook {
 public:
  using Function = std::function<Signature>;

  Function current() const {
    std::lock_guard lock(mutex_);
    return fn_;
  }
  Function replace(Function fn) {
    std::lock_guard lock(mutex_);
    return std::exchange(fn_, std::move(fn));
  }

 private:
  mutable std::mutex mutex_;
  Function fn_;
};

}  // namespace platform::pool
