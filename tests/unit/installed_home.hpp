// A home folder with (optionally) an installation in it, over a throw-away
// system root: HOME points into the sandbox, the launchctl, ditto and open
// stand-ins sit at their system paths and keep their records in the
// sandbox, and the osascript stand-in changes the sandbox's hosts file.
// Agents the tests load are unloaded again at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts_sandbox.hpp"
#include "install_root_fixture.hpp"
#include "self_hosted/deployment_settings.hpp"
#include "self_hosted/environment.hpp"
#include "self_hosted/manifests.hpp"
#include "self_hosted/platform_macos.hpp"
#include "triangle/triangle.hpp"
#include "triangle_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::testing {

inline const self_hosted::DeploymentSettings TEST_DEPLOYMENT{"amber_falcon_river_silent_oak"};

class InstalledHome {
 public:
  InstalledHome()
      : home_(make_dir(sandbox_.root() / "home")),
        state_(make_dir(sandbox_.root() / "state")),
        home_env_("HOME", home_.string()),
        state_env_("VELMORRANE_SANDBOX_STATE", state_.string()) {
    const auto& paths = sandbox_.paths();
    for (const auto& [tool, at] : {std::pair{"launchctl", paths.launchctl}, std::pair{"ditto", paths.ditto},
                                   std::pair{"open", paths.open}}) {
      std::filesystem::create_directories(at.parent_path());
      std::filesystem::create_symlink(std::filesystem::path(VELMORRANE_SOURCE_DIR) / "tests/standins" / tool,
                                      at);
    }
  }
  ~InstalledHome() {
    // Every agent a test loaded has a supervisor running; the kept copies of
    // the plists stop them even when the installation's own are gone.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(plist_copies(), ec)) {
      ProcessSpec unload;
      unload.program = sandbox_.paths().launchctl.string();
      unload.args = {"unload", entry.path().string()};
      (void)run_process(unload);
    }
  }
  InstalledHome(const InstalledHome&) = delete;
  InstalledHome& operator=(const InstalledHome&) = delete;

  const HostsSandbox& sandbox() const { return sandbox_; }
  const self_hosted::SystemPaths& paths() const { return sandbox_.paths(); }
  // The engine's environment over this sandbox, for the installer's state.
  self_hosted::EngineEnvironment engine() const { return {paths(), {}}; }
  const std::filesystem::path& home() const { return home_; }
  // Where the stand-ins keep their records.
  const std::filesystem::path& state() const { return state_; }
  std::filesystem::path root() const { return home_ / ".velmorrane"; }
  self_hosted::InstallLayout layout() const { return self_hosted::install_layout(root()); }
  std::filesystem::path agents_dir() const { return home_ / "Library" / "LaunchAgents"; }

  self_hosted::InstallContext context(std::string edge_hostname = "velmorrane.localhost") const {
    return test_support::new_install_context(root(), std::move(edge_hostname));
  }

  // The files an installation writes, by the installer's own writers, and
  // the three agents, whose programs only count their starts.
  void install(const self_hosted::InstallContext& context) {
    auto written = self_hosted::write_manifests(context, this_mac_manifest(), TEST_DEPLOYMENT);
    ASSERT_TRUE(written.ok()) << written.error();
    std::filesystem::create_directories(agents_dir());
    std::filesystem::create_directories(plist_copies());
    for (std::string_view label : self_hosted::AGENT_LABELS) {
      self_hosted::LaunchAgentSpec agent;
      agent.label = std::string(label);
      agent.program_arguments = {"/bin/sh", "-c", "echo start >> \"$1\"", "sh", starts_file(label).string()};
      agent.standard_out_path = (state_ / (agent.label + ".out")).string();
      agent.standard_error_path = agent.standard_out_path;
      agent.keep_alive = false;
      const std::string plist = self_hosted::render_launch_agent_plist(agent);
      ASSERT_TRUE(write_file_atomic(self_hosted::agent_plist_path(agents_dir(), label), plist).ok());
      ASSERT_TRUE(write_file_atomic(self_hosted::agent_plist_path(plist_copies(), label), plist).ok());
    }
  }

  // How often the agent's program was started (each load starts it once).
  std::size_t starts(std::string_view label) const {
    auto text = read_file(starts_file(label));
    if (!text) return 0;
    std::size_t count = 0;
    for (char c : *text) count += c == '\n';
    return count;
  }
  // The starts of the gateway and the edge, once each was started at least
  // as often as `awaited` says: a load returns before the agent's
  // supervisor has started its program, which on a busy machine can take
  // seconds. Given up on after a minute.
  std::vector<std::size_t> starts_of_gateway_and_edge(std::vector<std::size_t> awaited = {0, 0}) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      std::vector<std::size_t> now = {starts(self_hosted::GATEWAY_AGENT_LABEL),
                                      starts(self_hosted::EDGE_AGENT_LABEL)};
      if ((now[0] >= awaited[0] && now[1] >= awaited[1]) || std::chrono::steady_clock::now() > until)
        return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string read(const std::filesystem::path& path) const {
    auto text = read_file(path);
    return text ? *text : "<unreadable: " + text.error() + ">";
  }
  self_hosted::InstallerProfile profile() const {
    auto parsed = self_hosted::InstallerProfile::parse(read(layout().profile));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? *parsed : self_hosted::InstallerProfile{};
  }
  self_hosted::GatewayApplicationManifest gateway() const {
    auto parsed = self_hosted::GatewayApplicationManifest::parse(read(layout().gateway_manifest));
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? *parsed : self_hosted::GatewayApplicationManifest{};
  }
  void write_gateway(const self_hosted::GatewayApplicationManifest& manifest) const {
    ASSERT_TRUE(self_hosted::write_json_file(layout().gateway_manifest, manifest).ok());
  }

  // This Mac's manifest as the installer builds it from a triangle setup.
  static triangle::TriangleDeviceManifestV1 this_mac_manifest() {
    installer::TriangleSetup setup = installer::testing::fixed_setup();
    const auto& mac = setup.identities.front();
    EXPECT_TRUE(installer::apply_node_storage(setup, {{mac.peer_id, "/Users/alice/data", {}, {}}}).ok());
    return installer::triangle_manifest_for_identity(setup, setup.identities.front());
  }

 private:
  static std::filesystem::path make_dir(const std::filesystem::path& path) {
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path plist_copies() const { return state_ / "plists"; }
  std::filesystem::path starts_file(std::string_view label) const {
    return state_ / (std::string(label) + ".starts");
  }

  HostsSandbox sandbox_;
  std::filesystem::path home_;
  std::filesystem::path state_;
  ScopedEnv home_env_;
  ScopedEnv state_env_;
};

}  // namespace velmorrane::testing
