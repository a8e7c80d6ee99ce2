// Position weights shared by the retriever modules: for a count n, position i
// (1..n) weighs the sum of 1/(j + 60) for j from i to n, summed from n down
// so the floating-point results are fixed. Each retriever module keeps its
// own cache (an RrfCache of its own); a cache holds the tables of the 128
// most recently used counts and is guarded, so any thread may use it.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace community::retrievers {

// A table of weights, keys stored from position n down to position 1.
class RrfTable {
 public:
  explicit RrfTable(std::int64_t n);
  // Weight of a 1-based position; std::out_of_range for a position not in the table.
  double at(std::int64_t position) const;
  std::size_t size() const { return entries_.size(); }
  bool contains(std::int64_t position) const {
    return position >= 1 && position <= static_cast<std::int64_t>(entries_.size());
  }
  // (position, weight) in stored order: n first.
  const std::vector<std::pair<std::int64_t, double>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::int64_t, double>> entries_;
};

class RrfCache {
 public:
  explicit RrfCache(std::size_t capacity = 128) : capacity_(capacity) {}
  std::shared_ptr<const RrfTable> get(std::int64_t k);

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::list<std::int64_t> order_;  // most recent first
  std::unordered_map<std::int64_t, std::pair<std::shared_ptr<const RrfTable>, std::list<std::int64_t>::iterator>>
      tables_;
};

// The weights of positions 1..min(n, k) for a count k. For a k up to
// kRrfTableLimit they are the cached table's. A larger k (a caller's huge
// limit) is not tabulated: the part of the sum beyond position n comes from
// the harmonic series' expansion (error far below 1e-12), so neither memory
// nor time grows with k.
inline constexpr std::int64_t kRrfTableLimit = 10000;
std::vector<double> rrf_weights(RrfCache& cache, std::int64_t k, std::size_t n);

}  // namespace community::retrievers
