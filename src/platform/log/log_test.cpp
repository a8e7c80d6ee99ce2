#include <string>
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

// Messages made on worker threads come out where the caller replays them, in
// the caller's order, whatever order the workers ran in; only the holding
// thread's records are held, and a hold that ends unreplayed loses nothing.
TEST(Logging, HeldRecordsComeOutWhereReplayed) {
  Capture cap;
  std::vector<std::vector<platform::log::Record>> held(3);
  {
    std::vector<std::thread> ts;
    for (int t = 2; t >= 0; --t)
      ts.emplace_back([&held, t] {
        platform::log::Hold hold;
        platform::log::get_logger("worker").warning("item " + std::to_string(t));
        held[static_cast<std::size_t>(t)] = hold.take();
      });
    for (auto& t : ts) t.join();
  }
  EXPECT_TRUE(cap.records().empty());
  platform::log::root().info("before");
  for (const auto& records : held) platform::log::replay(records);
  {
    platform::log::Hold outer;
    platform::log::root().info("held");
    {
      platform::log::Hold inner;
      platform::log::root().info("inner");
    }
    EXPECT_EQ(outer.size(), 2u);
  }
  EXPECT_EQ(cap.messages(), (std::vector<std::string>{"before", "item 0", "item 1", "item 2", "held", "inner"}));
  EXPECT_EQ(cap.records()[1].logger, "worker");
  EXPECT_EQ(cap.records()[1].level, platform::log::Level::warning);
}

}  // namespace

namespace {

int g_hook_calls = 0;
void count_hook_call() { ++g_hook_calls; }

// The hook runs before each line written, not for records the threshold
// hides (a progress line stays up while nothing is written).
TEST(Logging, HookRunsBeforeEachWrittenLine) {
  const auto was = platform::log::level();
  platform::log::set_level(platform::log::Level::warning);
  platform::log::set_before_line(&count_hook_call);
  g_hook_calls = 0;
  platform::log::root().info("hidden");
  EXPECT_EQ(g_hook_calls, 0);
  platform::log::root().warning("shown");
  platform::log::root().error("shown too");
  EXPECT_EQ(g_hook_calls, 2);
  platform::log::set_before_line(nullptr);
  platform::log::root().warning("no hook");
  EXPECT_EQ(g_hook_calls, 2);
  platform::log::set_level(was);
}

}  // namespace
