#include "platform/pool/pool.hpp"

namespace platform::pool {

void check_max_workers(long long max_workers) {
  if (max_workers < 1)
    throw std::invalid_argument("max_workers must be greater than 0 (got " +
                                std::to_string(max_workers) + ")");
}

}  // namespace platform::pool
