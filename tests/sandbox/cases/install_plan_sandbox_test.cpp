// The plan and prerequisite commands through the headless installer on a
// sandboxed Mac: stand-in launchctl and brew, the test resources, free ports.
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::HasSubstr;

// One command through the headless installer; the reply's "ok" value.
Json call(const std::string& command, EnvChanges env = {}) {
  const Places& p = places();
  // Each call starts a new installer process and feeds it a single request line, so two calls
  // share only what the first left on disk. The command goes into the JSON unescaped and must hold
  // no quotes or backslashes.
  auto out = run({p.core_cli.string(), "--resources", p.resources.string()},
                 "{\"cmd\":\"" + command + "\",\"args\":{}}\n", std::move(env));
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  auto reply = parse_json(out.stdout_text);
  EXPECT_TRUE(reply.ok()) << out.stdout_text;
  // EXPECT_TRUE above does not end the function, so this check must come before the reply is
  // dereferenced. A reply without "ok" also ends here: it fails the test and yields an empty
  // object.
  if (!reply || !reply->contains("ok")) {
    ADD_FAILURE() << out.stdout_text;
    return Json::object();
  }
  return (*reply)["ok"];
}

// Returns a copy of the first entry with that id. A missing id fails the test but still returns an
// empty object, so the caller's checks go on.
Json with_id(const Json& list, const std::string& id) {
  for (const auto& entry : list)
    if (entry["id"] == id) return entry;
  ADD_FAILURE() << "no entry " << id;
  return Json::object();
}

TEST(InstallPlanSandbox, FreshMacWithHomebrewIsReadyAndNeedsThePackage) {
  const Places& p = places();
  Json plan = call("get_install_plan_cmd");
  EXPECT_EQ(plan["ready"], true);
  EXPECT_EQ(plan["needs_system_packages"], true);
  EXPECT_EQ(plan["install_root"], (p.home / ".velmorrane").string());
  Json postgres = with_id(plan["actions"], "postgres");
  EXPECT_EQ(postgres["label"], "PostgreSQL 16 (Homebrew)");
  EXPECT_EQ(postgres["state"], "will_install");
  for (const char* id :
       {"ports", "bundled_gateway", "bundled_caddy", "bundled_web", "bundled_desktop_app", "macos_launchd"}) {
    EXPECT_EQ(with_id(plan["actions"], id)["state"], "satisfied") << id;
  }
  EXPECT_EQ(with_id(plan["actions"], "bundled_desktop_app")["detail"], "");

  Json report = call("check_self_hosted_prerequisites_cmd");
  EXPECT_EQ(report["ready"], true);
  EXPECT_EQ(report["items"].size(), plan["actions"].size());
  // The last item is a warning while the report is still ready, so a warning alone does not block.
  EXPECT_EQ(report["items"].back()["status"], "warning");

  EXPECT_THAT(read_text(p.home / ".velmorrane" / "logs" / "installer.log"),
              HasSubstr("bundled_root=" + p.bundled.string()));
}

TEST(InstallPlanSandbox, NoHomebrewAndAForeignProgramOnTheGatewayPortBlockThePlan) {
  const Places& p = places();
  fs::remove(p.standins / "brew");

  // The optional lets the port be given up before the end of the test. It has to stay held while
  // the plan is made, because the installer process looks at the port then.
  std::optional<PortHolder> gateway_port(std::in_place, 38080);
  ASSERT_TRUE(gateway_port->held());

  Json plan = call("get_install_plan_cmd");
  gateway_port.reset();
  EXPECT_EQ(plan["ready"], false);
  // Without brew the postgres action is "blocked" instead of "will_install", so there is nothing
  // left for a package phase to do.
  EXPECT_EQ(plan["needs_system_packages"], false);
  Json ports = with_id(plan["actions"], "ports");
  EXPECT_EQ(ports["state"], "blocked");
  EXPECT_EQ(ports["detail"], "In use: Gateway API (38080).");
  Json postgres = with_id(plan["actions"], "postgres");
  EXPECT_EQ(postgres["state"], "blocked");
  EXPECT_THAT(postgres["remedy"].get<std::string>(), HasSubstr("Install Homebrew ("));
}

}  // namespace
}  // namespace velmorrane::sandbox
