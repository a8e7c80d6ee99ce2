/*
 * Checks the two ways of running a batch, pool::map with threads started per call and Workers::map
 * on a kept team, against real threads. Short sleeps inside the tasks make them overlap or finish
 * out of order, and atomics or a mutex collect what the tasks saw. The assertions read those
 * records only after map() has returned or thrown, when no task of the batch is still running.
 */
#include "platform/pool/pool.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace pool = platform::pool;

TEST(PoolMap, KeepsItemOrderWhateverFinishesFirst) {
  std::vector<int> items;
  for (int i = 0; i < 40; ++i) items.push_back(i);
  // Early items sleep longest, so they finish last.
  auto out = pool::map(
      [](const int& i) {
        // Integer division gives item 0 a wait of 10 ms and items 37 to 39 none.
        std::this_thread::sleep_for(std::chrono::milliseconds((40 - i) / 4));
        return i * 10;
      },
      items, 8);
  ASSERT_EQ(out.size(), items.size());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(out[i], i * 10);
}

TEST(PoolMap, RunsAtMostMaxWorkersAtOnce) {
  std::vector<int> items(30, 0);
  // One worker takes the path without threads; 32 exceeds the 30 items, so map() starts only 30
  // threads.
  for (long long workers : {1LL, 3LL, 32LL}) {
    std::atomic<int> running{0}, peak{0};
    pool::map(
        [&](const int&) {
          int now = ++running;
          int p = peak.load();
          // A failed exchange reloads p, so the loop ends once another task has recorded a peak at
          // least as high; a plain store could lower it.
          while (now > p && !peak.compare_exchange_weak(p, now)) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          --running;
          return 0;
        },
        items, workers);
    EXPECT_LE(peak.load(), workers);
    if (workers == 3) {
      EXPECT_GE(peak.load(), 2);
    }
  }
}

TEST(PoolMap, EmptyListAndSizeCheck) {
  std::vector<int> none;
  EXPECT_TRUE(pool::map([](const int& i) { return i; }, none, 4).empty());
  // The count is checked before the items are looked at, so even an empty list is refused.
  EXPECT_THROW(pool::map([](const int& i) { return i; }, none, 0), std::invalid_argument);
  std::atomic<int> calls{0};
  std::vector<int> some{1, 2, 3};
  EXPECT_THROW(pool::map([&](const int& i) { ++calls; return i; }, some, -3), std::invalid_argument);
  EXPECT_EQ(calls.load(), 0);
}

TEST(PoolMap, RaisesEarliestFailingItemAndSkipsUnstartedTasks) {
  std::vector<int> items;
  for (int i = 0; i < 200; ++i) items.push_back(i);
  std::atomic<int> started{0};
  try {
    pool::map(
        [&](const int& i) -> int {
          ++started;
          // Item 7 fails late, item 9 fails at once: the error is item 7's.
          if (i == 7) {
            // Items are claimed in order, so 7 is already running when 9 fails and still gets to
            // store its error, which take() finds first.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            throw std::runtime_error("item 7");
          }
          if (i == 9) throw std::runtime_error("item 9");
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          return i;
        },
        items, 4);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 7");
  }
  EXPECT_LT(started.load(), 200);
}

TEST(PoolMap, SingleWorkerRunsInOrderOnOneThread) {
  std::vector<int> items{0, 1, 2, 3, 4};
  std::mutex m;
  std::vector<int> seen;
  std::set<std::thread::id> ids;
  pool::map(
      [&](const int& i) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(i);
        ids.insert(std::this_thread::get_id());
        return i;
      },
      items, 1);
  EXPECT_EQ(seen, items);
  EXPECT_EQ(ids.size(), 1u);
}

TEST(PoolWorkers, ReusesItsThreadsAndKeepsOrder) {
  platform::pool::Workers team(3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::vector<int> items(40);
  std::iota(items.begin(), items.end(), 0);
  for (int round = 0; round < 5; ++round) {
    auto out = team.map(
        [&](int i) {
          // The pause gives the helpers time to join before the caller has claimed all 40 items.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          std::lock_guard lock(mutex);
          seen.insert(std::this_thread::get_id());
          return i * 2;
        },
        items);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], i * 2);
  }
  EXPECT_LE(seen.size(), 4u);  // three helpers and the caller, every round
}

TEST(PoolWorkers, NestedMapsFinishAndErrorsReachTheCaller) {
  platform::pool::Workers team(2);
  std::vector<int> outer{1, 2, 3, 4, 5, 6};
  auto sums = team.map(
      [&](int n) {
        std::vector<int> inner(static_cast<std::size_t>(n), 1);
        // Both helpers may be busy with outer items here; the thread calling the inner map() then
        // works through the ones itself, and their sum is n.
        auto ones = team.map([](int v) { return v; }, inner);
        return std::accumulate(ones.begin(), ones.end(), 0);
      },
      outer);
  EXPECT_EQ(sums, outer);
  // An error thrown on a helper is stored by position and rethrown on the calling thread.
  EXPECT_THROW(team.map(
                   [](int n) {
                     if (n == 3) throw std::runtime_error("three");
                     return n;
                   },
                   outer),
               std::runtime_error);
}
