#include "community/retrievers/rrf.hpp"

#include <string>

namespace community::retrievers {

RrfTable::RrfTable(std::int64_t n) {
  double sum = 0.0;
  for (std::int64_t i = n; i >= 1; --i) {
    sum += 1.0 / static_cast<double>(i + 60);
    entries_.emplace_back(i, sum);
  }
}

double RrfTable::at(std::int64_t position) const {
  if (!contains(position)) throw std::out_of_range("position weight: no key " + std::to_string(position));
  return entries_[entries_.size() - static_cast<std::size_t>(position)].second;
}

std::shared_ptr<const RrfTable> RrfCache::get(std::int64_t k) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = tables_.find(k); it != tables_.end()) {
    order_.splice(order_.begin(), order_, it->second.second);
    return it->second.first;
  }
  auto table = std::make_shared<const RrfTable>(k);
  order_.push_front(k);
  tables_.emplace(k, std::make_pair(table, order_.begin()));
  if (tables_.size() > capacity_) {
    tables_.erase(order_.back());
    order_.pop_back();
  }
  return table;
}

}  // namespace community::retrievers
