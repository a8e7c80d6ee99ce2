// Runnables of the document framework: the run configuration and the `chain`
// wrapper that makes a named runnable from a function.
//
// Asynchronous model (used by every asynchronous entry of the project): an
// asynchronous call returns a std::future and runs on a worker thread of its
// own; the run configuration's `stop` token cancels it, and an HTTP exchange in
// flight then ends with platform::net::Cancelled. Blocking entries block.
#pragma once

#include <functional>
#include <future>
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
