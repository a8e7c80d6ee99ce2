// Runnables of the document framework: the run configuration and the `chain`
// wrapper that makes a named runnable from a function.
//
// Asynchronous model (used by every asynchronous entry of the project): an
// asynchronous call returns a std::future and runs on a worker thread of its
// own; the run configuration's `stop` token cancels it, and an HTTP exchange in
// flight then ends with platform::net::Cancelled. Blocking entries block.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/framework/callbacks.hpp"

namespace platform::framework {

struct RunnableConfig {
  // Plain entries: "tags", "metadata", "run_name", "headers" (map of request
  // headers of the caller, e.g. its "cookie"), and any others.
  Json values = Json::object();
  Callbacks callbacks;
  std::stop_token stop;

  // values.get(key): the entry or null.
  Json get(const std::string& key) const;
};

// The configuration given, or an empty one.
RunnableConfig ensure_config(const std::optional<RunnableConfig>& config);

// One worker thread that runs submitted tasks in order: the asynchronous
// streams step on it, so a stream costs one thread, not one per item.
// Destruction runs the tasks already submitted, then joins.
class SerialExecutor {
 public:
  SerialExecutor();
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  template <class F>
  auto submit(F&& fn) -> std::future<decltype(fn())> {
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::forward<F>(fn));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

 private:
  void post(std::function<void()> job);
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

template <class In, class Out>
class Runnable {
 public:
  using Fn = std::function<Out(const In&, const RunnableConfig&)>;
  Runnable(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}

  const std::string& name() const { return name_; }
  Out invoke(const In& input, const std::optional<RunnableConfig>& config = std::nullopt) const {
    return fn_(input, ensure_config(config));
  }
  std::future<Out> ainvoke(In input, std::optional<RunnableConfig> config = std::nullopt) const {
    return std::async(std::launch::async, [fn = fn_, input = std::move(input), config = std::move(config)] {
      return fn(input, ensure_config(config));
    });
  }

 private:
  std::string name_;
  Fn fn_;
};

// The `chain` decorator: a runnable bearing the function's name.
template <class In, class Out>
Runnable<In, Out> chain(std::string name, std::function<Out(const In&, const RunnableConfig&)> fn) {
  return Runnable<In, Out>(std::move(name), std::move(fn));
}

}  // namespace platform::framework
