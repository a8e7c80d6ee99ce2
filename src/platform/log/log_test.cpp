#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log/log.hpp"

namespace {

using platform::log::Capture;

TEST(Logging, ManyThreadsLoseNothing) {
  Capture cap;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([] {
      for (int i = 0; i < 200; ++i) platform::log::root().debug("x");
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(cap.records().size(), 1600u);
}

}  // namespace
