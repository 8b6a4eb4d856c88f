#include "self_hosted/prerequisites.hpp"

#include <gtest/gtest.h>

#include "commands/command_bodies.hpp"
#include "plan_test_support.hpp"
#include "self_hosted/install_plan.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::Machine;
using testing::probes_for;
using testing::TempDir;
namespace fs = std::filesystem;

const PrerequisiteItem* find_item(const PrerequisiteReport& report, const std::string& id) {
  return testing::find_by_id(report.items, id);
}

TEST(PrerequisiteReport, EachActionBecomesOneItem) {
  struct Case {
    ActionCategory category;
    ActionState state;
    std::string detail;
    std::optional<std::string> remedy;
    PrerequisiteStatus status;
    std::optional<std::string> item_detail;
  };
  const std::vector<Case> cases = {
      {ActionCategory::Network, ActionState::Blocked, "d", "r", PrerequisiteStatus::Missing, "d"},
      {ActionCategory::Optional, ActionState::Blocked, "d", std::nullopt, PrerequisiteStatus::Missing, "d"},
      {ActionCategory::Optional, ActionState::Satisfied, "d", std::nullopt, PrerequisiteStatus::Warning, "d"},
      {ActionCategory::SystemPackage, ActionState::WillInstall, "d", std::nullopt, PrerequisiteStatus::Ready,
       "d"},
      {ActionCategory::Service, ActionState::Satisfied, "", std::nullopt, PrerequisiteStatus::Ready,
       std::nullopt},
      {ActionCategory::VelmorraneData, ActionState::Satisfied, "", "r", PrerequisiteStatus::Ready,
       std::nullopt},
  };
  InstallPlan plan{false, "macos", "/r", {}, false};
  for (const auto& c : cases)
    plan.actions.push_back({"id", "label", c.detail, c.category, false, c.state, c.remedy});

  const PrerequisiteReport report = prerequisite_report_from_plan(plan);
  EXPECT_FALSE(report.ready);
  EXPECT_EQ(report.platform, "macos");
  EXPECT_EQ(report.install_root, "/r");
  ASSERT_EQ(report.items.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(report.items[i].id, "id");
    EXPECT_EQ(report.items[i].label, "label");
    EXPECT_EQ(report.items[i].status, cases[i].status);
    EXPECT_EQ(report.items[i].detail, cases[i].item_detail);
    EXPECT_EQ(report.items[i].remedy, cases[i].remedy);
  }
}

TEST(PrerequisiteReport, MirrorsThePlanOfTheMachine) {
  TempDir dir;
  const fs::path root = dir.path() / ".velmorrane";
  const fs::path res = dir.path() / "bundled";
  testing::touch(res / "bin" / "velmorrane-gateway");
  testing::touch(res / "web" / "index.html");
  testing::touch(root / "velmorrane-installer-profile.json");
  Machine m;
  m.busy_ports = {35480};

  auto report = check_self_hosted_prerequisites(root, res, probes_for(m));
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->ready);
  EXPECT_EQ(report->install_root, root.string());

  const auto* ports = find_item(*report, "ports");
  EXPECT_EQ(ports->status, PrerequisiteStatus::Ready);
  EXPECT_EQ(ports->remedy, "Stop existing Velmorrane services or choose a clean install directory.");

  const auto* caddy = find_item(*report, "bundled_caddy");
  EXPECT_EQ(caddy->status, PrerequisiteStatus::Ready);
  EXPECT_EQ(caddy->detail, "Caddy binary not bundled; edge proxy may fail to start.");

  EXPECT_EQ(to_compact_json(prerequisite_item_to_json(*find_item(*report, "bundled_web"))),
            R"j({"id":"bundled_web","label":"File explorer UI","status":"ready"})j");

  EXPECT_EQ(
      to_compact_json(prerequisite_item_to_json(report->items.back())),
      R"j({"id":"disk_encryption","label":"Encryption at rest","status":"warning",)j"
      R"j("detail":"Enable OS full-disk encryption (FileVault, BitLocker, or LUKS) on your home server."})j");
}

TEST(PrerequisiteReport, NotReadyExactlyWhenAnItemIsMissing) {
  for (bool launchctl : {true, false}) {
    SCOPED_TRACE(launchctl);
    Machine m;
    m.launchctl = launchctl;
    TempDir dir;
    auto report = check_self_hosted_prerequisites(dir.path(), std::nullopt, probes_for(m));
    ASSERT_TRUE(report.ok());
    bool any_missing = false;
    for (const auto& item : report->items) any_missing |= item.status == PrerequisiteStatus::Missing;
    EXPECT_EQ(report->ready, !any_missing);
    EXPECT_EQ(report->ready, launchctl);
    EXPECT_EQ(report->items.back().id, "disk_encryption");
  }
}

TEST(PrerequisiteReport, CompactJsonKeepsKeyOrderAndLeavesOutAbsentFields) {
  PrerequisiteReport report{false, "macos", "", {}};
  report.items.push_back({"ports", "Network ports", PrerequisiteStatus::Missing,
                          "In use: PostgreSQL (35432).",
                          "Stop the program using these ports, or uninstall the conflicting service."});
  report.items.push_back({"x", "X", PrerequisiteStatus::Ready, std::nullopt, "r"});
  EXPECT_EQ(
      to_compact_json(prerequisite_report_to_json(report)),
      R"j({"ready":false,"platform":"macos","install_root":"","items":[)j"
      R"j({"id":"ports","label":"Network ports","status":"missing","detail":"In use: PostgreSQL (35432).",)j"
      R"j("remedy":"Stop the program using these ports, or uninstall the conflicting service."},)j"
      R"j({"id":"x","label":"X","status":"ready","remedy":"r"}]})j");
}

class NoResourcesApp : public shell::Application {
 public:
  std::optional<fs::path> resource_dir() const override { return std::nullopt; }
  void exit(int) override {}
};

// An empty or relative HOME would put the install root into the current
// folder, where a purge deletes it: it counts as not set.
TEST(PlanCommands, AnswerHomeNotSetBeforeLookingAtTheMachine) {
  const std::optional<std::string> homes[] = {std::nullopt, "", "relative/home", "."};
  const installer::AppState state;
  NoResourcesApp app;
  for (const auto& value : homes) {
    SCOPED_TRACE(value.value_or("<unset>"));
    testing::ScopedEnv home("HOME", value);
    for (auto command : {installer::commands::get_install_plan_cmd,
                         installer::commands::check_self_hosted_prerequisites_cmd}) {
      auto reply = command(state, app);
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), "HOME not set");
    }
    EXPECT_FALSE(default_install_root().ok());
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
