#include "platform/framework/runnable.hpp"

namespace platform::framework {

Json RunnableConfig::get(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? Json(nullptr) : *it;
}

RunnableConfig ensure_config(const std::optional<RunnableConfig>& config) {
  return config ? *config : RunnableConfig{};
}

}  // namespace platform::framework
