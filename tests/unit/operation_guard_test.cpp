// One operation that changes the installation at a time.
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "commands/command_bodies.hpp"
#include "process_test_support.hpp"
#include "self_hosted/operation_guard.hpp"

namespace velmorrane::self_hosted {
namespace {

const std::string kBusy(OPERATION_BUSY_MESSAGE);

class NoResources : public shell::Application {
 public:
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void exit(int) override {}
};

TEST(OperationGuardTest, SecondOperationIsTurnedAwayUntilTheFirstEnds) {
  ::velmorrane::testing::TempDir home;
  ::velmorrane::testing::ScopedEnv home_env("HOME", home.path().string());
  auto first = try_begin_operation();
  ASSERT_TRUE(first.ok());
  auto second = try_begin_operation();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), kBusy);

  // Moving the slot to another holder keeps it taken; only the last holder
  // gives it back, on whatever thread it ends.
  std::optional<OperationGuard> moved(std::move(*first));
  first = fail("moved away");  // ends the moved-from holder
  EXPECT_FALSE(try_begin_operation().ok());
  std::thread([held = std::move(*moved)] {}).join();
  EXPECT_TRUE(try_begin_operation().ok());
}

TEST(OperationGuardTest, CommandsThatChangeTheInstallationAnswerBusy) {
  ::velmorrane::testing::TempDir home;
  ::velmorrane::testing::ScopedEnv home_env("HOME", home.path().string());
  installer::AppState state;
  NoResources app;
  auto held = try_begin_operation();
  ASSERT_TRUE(held.ok());

  const std::pair<const char*, installer::commands::Reply> replies[] = {
      {"run_system_package_phase_cmd", installer::commands::run_system_package_phase_cmd(state)},
      {"uninstall_self_hosted", installer::commands::uninstall_self_hosted(state, true)},
      {"open_self_hosted_edge", installer::commands::open_self_hosted_edge(state, app)},
  };
  for (const auto& [name, reply] : replies) {
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error(), kBusy) << name;
  }
  // Nothing but the lock file beside the (absent) installation.
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{home.path() / ".velmorrane.lock"});
}

// Another installer process on the same home: the lock file turns it away
// while this one holds the slot, and lets it in once the slot is free.
TEST(OperationGuardTest, AnotherProcessOnTheSameHomeIsTurnedAway) {
  ::velmorrane::testing::TempDir home;
  ::velmorrane::testing::ScopedEnv home_env("HOME", home.path().string());
  const std::string request = "{\"cmd\":\"uninstall_self_hosted\",\"args\":{\"purgeData\":false}}\n";
  auto other_process = [&] {
    auto out = ::velmorrane::testing::run_tool(VELMORRANE_CORE_CLI,
                                               {"--system-root", (home.path() / "sys").string()}, request,
                                               {{"HOME", home.path().string()}});
    return out.stdout_text;
  };
  {
    auto held = try_begin_operation();
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(other_process(), "{\"err\":\"" + kBusy + "\"}\n");
  }
  EXPECT_EQ(other_process().find(kBusy), std::string::npos);
}

TEST(OperationGuardTest, SettingsWaitForTheRunningOperation) {
  ::velmorrane::testing::TempDir home;
  ::velmorrane::testing::ScopedEnv home_env("HOME", home.path().string());
  installer::AppState state;
  auto held = try_begin_operation();
  ASSERT_TRUE(held.ok());

  // A new PDS choice would be written into the installation: refused, and
  // the state keeps the old choice.
  auto changed = installer::commands::set_pds_provider(state, PdsProvider::Local, std::nullopt);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), kBusy);
  EXPECT_EQ(state.pds_provider.get(), PdsProvider::Bluesky);

  // Reading the settings still answers; only its repairs wait.
  EXPECT_TRUE(installer::commands::get_self_hosted_settings(state).ok());
}

}  // namespace
}  // namespace velmorrane::self_hosted
