#include "runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace velmorrane::installer {
namespace {

TEST(RunBlocking, AJobThatEndsAbnormallyBecomesTheMessage) {
  struct Row {
    std::function<Result<std::string>()> job;
    bool ok;
    std::string text;
  };
  const std::vector<Row> rows = {
      {[]() -> Result<std::string> { throw std::runtime_error("disk on fire"); }, false,
       "Install task failed: the task stopped on an error: disk on fire"},
      {[]() -> Result<std::string> { throw 42; }, false,
       "Install task failed: the task stopped on an unknown error"},
      // The job's own message passes unchanged.
      {[]() -> Result<std::string> { return fail("Install plan blocked."); }, false, "Install plan blocked."},
      {[]() -> Result<std::string> { return std::string("report"); }, true, "report"},
  };
  Runtime runtime(1, 1);
  for (const auto& row : rows) {
    auto result = run_blocking<std::string>(runtime, row.job, "Install task failed: ");
    ASSERT_EQ(result.ok(), row.ok) << row.text;
    EXPECT_EQ(result.ok() ? *result : result.error(), row.text);
  }
}

// Many waiters whose jobs throw at once: under the thread sanitizer, any
// exception object handed between threads shows up here as a race.
TEST(RunBlocking, ConcurrentFailuresReachEveryWaiter) {
  Runtime runtime(1, 4);
  std::vector<std::string> seen(16);
  std::vector<std::thread> waiters;
  for (size_t i = 0; i < seen.size(); ++i) {
    waiters.emplace_back([&, i] {
      auto result = run_blocking<int>(
          runtime, [i]() -> Result<int> { throw std::runtime_error("job " + std::to_string(i)); }, "");
      seen[i] = result.ok() ? "ok" : result.error();
    });
  }
  for (auto& waiter : waiters) waiter.join();
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], "the task stopped on an error: job " + std::to_string(i));
}

}  // namespace
}  // namespace velmorrane::installer
