// The document framework's retriever base: a request map in, Document records
// out, through a blocking and an asynchronous entry (see runnable.hpp for the
// asynchronous model). Subclasses supply the two operations; the caller owns
// the returned records.
#pragma once

#include <future>
#include <optional>
#include <vector>

#include "platform/framework/document.hpp"
#include "platform/framework/runnable.hpp"

namespace platform::framework {

class BaseRetriever {
 public:
  virtual ~BaseRetriever() = default;

  std::vector<Document> invoke(const Json& input, const std::optional<RunnableConfig>& config = std::nullopt) {
    (void)config;
    return _get_relevant_documents(input);
  }
  std::future<std::vector<Document>> ainvoke(const Json& input,
                                             const std::optional<RunnableConfig>& config = std::nullopt) {
    (void)config;
    return _aget_relevant_documents(input);
  }

  virtual std::vector<Document> _get_relevant_documents(const Json& inputs) = 0;
  virtual std::future<std::vector<Document>> _aget_relevant_documents(const Json& inputs) {
    return std::async(std::launch::async, [this, inputs] { return _get_relevant_documents(inputs); });
  }
};

}  // namespace platform::framework
