#include "community/retrievers/rrf.hpp"

#include <algorithm>
#include <cmath>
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

namespace {

// H(b) - H(a) of the harmonic numbers, for a >= 61: the asymptotic series
// ln x + 1/(2x) - 1/(12x^2) + 1/(120x^4), whose next term is below 1e-13.
double harmonic_difference(double a, double b) {
  auto tail = [](double x) { return 1.0 / (2 * x) - 1.0 / (12 * x * x) + 1.0 / (120 * x * x * x * x); };
  return std::log(b / a) + tail(b) - tail(a);
}

}  // namespace

std::vector<double> rrf_weights(RrfCache& cache, std::int64_t k, std::size_t n) {
  if (k <= 0 || n == 0) return {};
  const std::int64_t m = std::min<std::int64_t>(k, static_cast<std::int64_t>(n));
  std::vector<double> out(static_cast<std::size_t>(m));
  if (k <= kRrfTableLimit) {
    auto table = cache.get(k);
    for (std::int64_t i = 1; i <= m; ++i) out[static_cast<std::size_t>(i - 1)] = table->at(i);
    return out;
  }
  // Sum over j = m+1 .. k of 1/(j + 60), then positions m down to 1 as the table does.
  double sum = harmonic_difference(static_cast<double>(m + 60), static_cast<double>(k) + 60.0);
  for (std::int64_t i = m; i >= 1; --i) {
    sum += 1.0 / static_cast<double>(i + 60);
    out[static_cast<std::size_t>(i - 1)] = sum;
  }
  return out;
}

}  // namespace community::retrievers
