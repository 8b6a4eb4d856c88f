#include <gtest/gtest.h>

#include "commands.hpp"
#include "velmorrane/shell/headless.hpp"

namespace velmorrane::installer {
namespace {

TEST(CommandTable, HasTheTwentyOneCommands) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 21u);
  size_t inline_count = 0;
  for (const auto& c : table) inline_count += c.runs_on == RunsOn::Inline;
  EXPECT_EQ(inline_count, 9u);
}

}  // namespace
}  // namespace velmorrane::installer
