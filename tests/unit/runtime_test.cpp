#include "runtime.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmorrane::installer {
namespace {

TEST(RunBlocking, AJobThatEndsAbnormallyBecomesTheMessage) {
  Runtime runtime(1, 1);
  auto thrown = run_blocking<std::string>(
      runtime, []() -> Result<std::string> { throw std::runtime_error("disk on fire"); }, "Install task failed: ");
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "Install task failed: the task stopped on an error: disk on fire");

  auto failed = run_blocking<std::string>(
      runtime, []() -> Result<std::string> { return fail("Install plan blocked."); }, "Install task failed: ");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Install plan blocked.") << "the job's own message passes unchanged";

  auto done = run_blocking<std::string>(
      runtime, []() -> Result<std::string> { return std::string("report"); }, "Install task failed: ");
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, "report");
}

}  // namespace
}  // namespace velmorrane::installer
