/*
 * Exercises the maintenance operations of a self-hosted installation: changing the PDS provider,
 * refreshing the edge, opening the desktop app and uninstalling. Each test sets up an
 * InstalledHome, alters a file, a host name or an environment variable where its case needs it,
 * and then checks the outcome through the files left behind, the error or report text, and the
 * number of service starts. Start counts are pairs, gateway first and edge second, and they add up
 * over the life of one home, so a second operation in the same test is judged by the running
 * total.
 */
#include "self_hosted/maintenance.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installed_home.hpp"
#include "self_hosted/desktop_app.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/platform_macos.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace fs = std::filesystem;
using testing::InstalledHome;
using testing::ScopedEnv;

using Starts = std::vector<std::size_t>;

// The opening that a successful uninstall report shares in all cases here. The tests append what
// became of the install data after a blank line, and then any step that failed.
const std::string STOPPED =
    "Stopped and removed Velmorrane background services (Postgres, gateway, edge).\n\n"
    "Removed LaunchAgents: app.velmorrane.postgres, app.velmorrane.gateway, app.velmorrane.edge. If macOS "
    "still shows Background Items alerts, open System Settings \u2192 General \u2192 Login Items and remove "
    "any "
    "remaining Velmorrane entries.";

// A desktop app copy in the home's Applications folder.
fs::path place_desktop_app(const InstalledHome& home) {
  // Only the folder skeleton is made, with no program inside, because the uninstall tests ask just
  // whether the bundle folder still exists.
  const fs::path app = home.home() / "Applications" / "Velmorrane.app";
  fs::create_directories(app / "Contents" / "MacOS");
  return app;
}

// Without install() there is no root folder, so the call has to succeed without creating one. A
// profile written here would leave a half-made installation behind.
TEST(PersistPdsProvider, BeforeAnInstallationNothingIsWritten) {
  InstalledHome home;
  ASSERT_TRUE(persist_pds_provider(home.root(), PdsProvider::Local, "http://x.example", home.paths()).ok());
  EXPECT_FALSE(fs::exists(home.root()));
}

TEST(PersistPdsProvider, ProfileWithoutGatewayIsRewrittenAndNothingRestarts) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::string> stored;
  };
  // A URL with text in it is stored exactly as given, so the two spaces on either side survive.
  // One made of white space alone, such as a space and a tab, is stored as no URL at all.
  const Case cases[] = {{"  http://pds.example  ", "  http://pds.example  "}, {" \t", std::nullopt}};
  for (const auto& c : cases) {
    InstalledHome home;
    home.install(home.context());
    // With the manifest gone, the profile is the only record left to rewrite. The manifest must
    // not be recreated, and neither service has a reason to restart.
    fs::remove(home.layout().gateway_manifest);
    ASSERT_TRUE(persist_pds_provider(home.root(), PdsProvider::Local, c.url, home.paths()).ok());
    EXPECT_EQ(home.profile().pds_provider, PdsProvider::Local);
    EXPECT_EQ(home.profile().pds_custom_url, c.stored);
    EXPECT_FALSE(fs::exists(home.layout().gateway_manifest));
    EXPECT_EQ(home.starts_of_gateway_and_edge(), (Starts{0, 0}));
  }
}

TEST(PersistPdsProvider, RewritesBothRecordsAndReloads) {
  InstalledHome home;
  home.install(home.context("home.localhost"));
  // An older file whose public URL names the host: rewritten on the way.
  auto gateway = home.gateway();
  gateway.public_base_url = "http://home.localhost:35480";
  home.write_gateway(gateway);
  // Removed so that the comparison at the end can pass only on a Caddyfile that this call wrote.
  fs::remove(home.layout().caddyfile);

  // No URL is passed, because for this provider the gateway's address and handle domain come from
  // the product's own constants.
  ASSERT_TRUE(persist_pds_provider(home.root(), PdsProvider::Velmorrane, std::nullopt, home.paths()).ok());
  EXPECT_EQ(home.profile().pds_provider, PdsProvider::Velmorrane);
  const auto written = home.gateway();
  EXPECT_EQ(written.pds_url, std::string(HOSTED_PDS_URL));
  EXPECT_EQ(written.pds_handle_domain, std::string(PRODUCT_DOMAIN));
  // The host name gives way to the loopback address while port 35480 stays. The host name is still
  // needed in the allowed CORS origins, which the next check derives from it.
  EXPECT_EQ(written.public_base_url, "http://127.0.0.1:35480");
  EXPECT_EQ(written.cors_allowed_origins, gateway_cors_allowed_origins("home.localhost", EDGE_PUBLIC_PORT));
  EXPECT_EQ(home.read(home.layout().caddyfile), caddyfile_text(home.context("home.localhost")));
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 1}), (Starts{1, 1}));
}

TEST(PersistPdsProvider, CustomWithoutUrlKeepsTheProfileChangeAndStopsAtTheGateway) {
  InstalledHome home;
  home.install(home.context());
  const std::string gateway_before = home.read(home.layout().gateway_manifest);
  auto persisted = persist_pds_provider(home.root(), PdsProvider::Custom, "  ", home.paths());
  ASSERT_FALSE(persisted.ok());
  // The expected text comes from the normalizer itself, called with an empty string, so this check
  // follows any change of wording. It also shows that two spaces are refused just as an empty URL
  // is.
  EXPECT_EQ(persisted.error(), normalize_pds_base_url("").error());
  // The profile is written before the gateway's URL is checked. A failed call therefore leaves the
  // new provider in the profile, while the gateway manifest is unchanged and nothing has
  // restarted.
  EXPECT_EQ(home.profile().pds_provider, PdsProvider::Custom);
  EXPECT_EQ(home.profile().pds_custom_url, std::nullopt);
  EXPECT_EQ(home.read(home.layout().gateway_manifest), gateway_before);
  EXPECT_EQ(home.starts_of_gateway_and_edge(), (Starts{0, 0}));
}

TEST(PersistPdsProvider, UnreadableRecordsAreNamed) {
  struct Case {
    const char* name;
    bool profile;  // else the gateway configuration
    std::string prefix;
  };
  const Case cases[] = {
      {"profile", true, "Invalid installer profile: "},
      {"gateway", false, "Invalid gateway manifest: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledHome home;
    home.install(home.context());
    // A lone opening brace is a readable file but incomplete JSON, so the failure comes from
    // parsing and not from opening the file.
    ASSERT_TRUE(
        write_file_atomic(c.profile ? home.layout().profile : home.layout().gateway_manifest, "{").ok());
    auto persisted = persist_pds_provider(home.root(), PdsProvider::Local, std::nullopt, home.paths());
    ASSERT_FALSE(persisted.ok());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The parser's own detail may follow the prefix.
    EXPECT_EQ(persisted.error().rfind(c.prefix, 0), 0u) << persisted.error();
  }

  InstalledHome home;
  home.install(home.context());
  fs::remove(home.layout().profile);
  fs::create_directory(home.layout().profile);
  // Something that is no regular file in the profile's place (a folder, a
  // FIFO) is refused by name, not taken for "not installed".
  auto persisted = persist_pds_provider(home.root(), PdsProvider::Local, std::nullopt, home.paths());
  ASSERT_FALSE(persisted.ok());
  EXPECT_EQ(persisted.error(), "Cannot read " + home.layout().profile.string() + ": Is a directory");
}

TEST(EdgeRouting, RewritesTheCaddyfileAndRestartsOnlyTheEdge) {
  InstalledHome home;
  // Installing under the legacy host name gives the profile a name that must not reach the new
  // Caddyfile.
  home.install(home.context(std::string(LEGACY_EDGE_HOSTNAME)));
  fs::remove(home.layout().caddyfile);
  ASSERT_TRUE(ensure_edge_routing(home.root(), home.paths()).ok());
  // The context read back carries the current default name.
  EXPECT_EQ(home.read(home.layout().caddyfile), caddyfile_text(home.context()));
  // The refresh alone gives one edge start and no gateway start. The full reload below adds one to
  // each, which takes the running total from {0, 1} to {1, 2}.
  EXPECT_EQ(home.starts_of_gateway_and_edge({0, 1}), (Starts{0, 1}));

  ASSERT_TRUE(reload_runtime_after_config_change(home.root(), home.paths()).ok());
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 2}), (Starts{1, 2}));
}

TEST(EdgeRouting, WithoutAProfileOnlyTheGatewayIsReloaded) {
  InstalledHome home;
  home.install(home.context());
  fs::remove(home.layout().profile);
  fs::remove(home.layout().caddyfile);
  // A missing profile counts as success here, not as an error: no Caddyfile is written and the
  // edge is left alone. The reload that follows still restarts the gateway, so the total goes from
  // {0, 0} to {1, 0}.
  ASSERT_TRUE(ensure_edge_routing(home.root(), home.paths()).ok());
  EXPECT_EQ(home.starts_of_gateway_and_edge(), (Starts{0, 0}));
  ASSERT_TRUE(reload_runtime_after_config_change(home.root(), home.paths()).ok());
  EXPECT_EQ(home.starts_of_gateway_and_edge({1, 0}), (Starts{1, 0}));
  EXPECT_FALSE(fs::exists(home.layout().caddyfile));
}

TEST(EdgeRouting, LaunchctlThatCannotStartIsReported) {
  InstalledHome home;
  home.install(home.context());
  // With the program itself deleted, the restart fails before launchctl can answer. The error
  // still has to carry the label of the service concerned.
  fs::remove(home.sandbox().paths().launchctl);
  auto routed = ensure_edge_routing(home.root(), home.paths());
  ASSERT_FALSE(routed.ok());
  EXPECT_NE(routed.error().find("app.velmorrane.edge"), std::string::npos) << routed.error();
}

// The installer's bundled resources with a staged desktop app whose program
// does nothing.
fs::path stage_resources(const InstalledHome& home) {
  const fs::path bundled = home.state() / "resources" / "bundled";
  for (const char* file : {"bin/velmorrane-gateway", "web/index.html"})
    test_support::write_text(bundled / file, "");
  const fs::path program = bundled / "explorer" / "Velmorrane.app" / "Contents" / "MacOS" / "Velmorrane";
  test_support::write_text(program, "#!/bin/sh\nexit 0\n");
  // A newly written text file is not executable, so the owner's execute permission has to be added
  // for the script to run as a program.
  fs::permissions(program, fs::perms::owner_all);
  test_support::write_text(bundled / "explorer" / "stage-manifest.json",
                           R"({"schema_version":1,"bundle_version":"0.1.0-test","staged_at":1})");
  return bundled;
}

// The bundles the open stand-in started. `open` runs detached, so its record
// may come a moment after the call returned; the wait is a bound only.
std::vector<std::string> launched_bundles(const InstalledHome& home) {
  const fs::path log = home.state() / "open.log";
  std::string text;
  // At most 200 waits of 50 ms, about ten seconds. The loop ends as soon as a complete record is
  // there, so the full time is spent only when nothing was launched.
  for (int i = 0; i < 200; ++i) {
    auto read = read_file(log);
    // The closing line break marks a record as complete. Without this check the log could be read
    // halfway through a write and fail to parse.
    if (read && !read->empty() && read->back() == '\n') {
      text = *read;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<std::string> bundles;
  for (const auto& line : split_lines(text)) {
    // If the wait ran out, the text is still empty and the result is an empty list, so the
    // caller's comparison fails instead of the test hanging.
    if (line.empty()) continue;
    auto record = parse_json(line);
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // Hence the expectation, followed by a separate test before the record is used.
    EXPECT_TRUE(record.ok()) << line;
    if (record.ok()) bundles.push_back(record->at("bundle").get<std::string>());
  }
  return bundles;
}

TEST(OpenDesktopApp, StagesAndLaunchesTheAppAndRefreshesAnInstalledEdge) {
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed" : "before an installation");
    InstalledHome home;
    if (installed) {
      home.install(home.context());
      // Removed so that its presence after the call shows that the edge was refreshed.
      fs::remove(home.layout().caddyfile);
    }
    auto opened = open_velmorrane_desktop_app(stage_resources(home), home.paths());
    ASSERT_TRUE(opened.ok()) << opened.error();
    const fs::path copy = home.home() / "Applications" / "Velmorrane.app";
    EXPECT_TRUE(fs::is_regular_file(copy / "Contents" / "MacOS" / "Velmorrane"));
    // Exactly one launch is expected, and of the copy in Applications, not of the staged bundle in
    // the resources.
    EXPECT_EQ(launched_bundles(home), std::vector<std::string>{copy.string()});
    EXPECT_EQ(fs::exists(home.layout().caddyfile), installed);
    // With an installation the edge restarts once and the gateway not at all. Without one, the app
    // still opens but no service is touched.
    EXPECT_EQ(home.starts_of_gateway_and_edge({0, installed ? 1u : 0u}), (Starts{0, installed ? 1u : 0u}));
  }
}

TEST(OpenDesktopApp, WithoutAStagedAppNothingIsLaunched) {
  InstalledHome home;
  const fs::path bundled = stage_resources(home);
  // The staged program itself stays in place, so it is the missing manifest alone that makes the
  // call refuse.
  fs::remove(bundled / "explorer" / "stage-manifest.json");
  auto opened = open_velmorrane_desktop_app(bundled, home.paths());
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("stage-manifest.json"), std::string::npos) << opened.error();
  EXPECT_FALSE(fs::exists(home.state() / "open.log"));
}

TEST(UninstallSelfHosted, RemovesServicesAppAndHostsEntryAndReports) {
  struct Case {
    const char* name;
    bool purge;
    bool root_present;
  };
  const Case cases[] = {
      {"keep data", false, true},
      {"purge", true, true},
      {"purge with the root already gone", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstalledHome home;
    home.install(home.context("home.example"));
    for (std::string_view label : AGENT_LABELS)
      ASSERT_TRUE(load_agent(home.agents_dir(), label, home.paths()).ok());
    place_desktop_app(home);
    home.sandbox().write_hosts(add_hosts_entry("127.0.0.1 localhost\n", "home.example"));
    // The root goes only after the agents are loaded and the hosts entry is written, so the
    // uninstall still has those to deal with but no profile to read.
    if (!c.root_present) fs::remove_all(home.root());

    auto report = uninstall_self_hosted(home.root(), c.purge, home.paths());
    ASSERT_TRUE(report.ok()) << report.error();
    const std::string root = home.root().string();
    // The wording follows the purge flag, not what was found: a root that was already gone is
    // still reported as deleted.
    EXPECT_EQ(*report, STOPPED + "\n\n" +
                           (c.purge ? "Deleted install data at " + root + "."
                                    : "Install data remains at " + root +
                                          " (delete that folder manually to free disk)."));
    for (std::string_view label : AGENT_LABELS)
      EXPECT_FALSE(fs::exists(agent_plist_path(home.agents_dir(), label))) << label;
    EXPECT_FALSE(fs::exists(home.home() / "Applications" / "Velmorrane.app"));
    // Without a profile nothing names the host: its entry stays.
    EXPECT_EQ(hosts_text_has_entry(home.sandbox().hosts(), "home.example"), !c.root_present);
    // The root survives only in the first case, where it was present and no purge was asked for.
    EXPECT_EQ(fs::exists(home.root()), c.root_present && !c.purge);
  }
}

TEST(UninstallSelfHosted, WhatCouldNotBeRemovedIsNamedInTheReport) {
  InstalledHome home;
  home.install(home.context("home.example"));
  const std::string hosts = add_hosts_entry("127.0.0.1 localhost\n", "home.example");
  home.sandbox().write_hosts(hosts);
  ScopedEnv decline("VELMORRANE_TEST_OSASCRIPT_DECLINE", "1");
  // The decline has to be in force before this direct call, which fetches the very error text that
  // the report should quote.
  const std::string declined = remove_hosts_mapping("home.example", home.paths()).error();

  auto report = uninstall_self_hosted(home.root(), false, home.paths());
  // A hosts entry that cannot be removed does not fail the uninstall. The report is still
  // returned, with the failure added after the sentence about the data.
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(*report, STOPPED + "\n\nInstall data remains at " + home.root().string() +
                         " (delete that folder manually to free disk).\n\n"
                         "Could not remove home.example from the hosts file: " +
                         declined);
  EXPECT_EQ(home.sandbox().hosts(), hosts);
}

TEST(UninstallSelfHosted, WithoutHomeNothingIsRemoved) {
  InstalledHome home;
  home.install(home.context("home.example"));
  place_desktop_app(home);
  const std::string hosts = add_hosts_entry("127.0.0.1 localhost\n", "home.example");
  home.sandbox().write_hosts(hosts);
  // HOME is taken away only after the setup is complete. Purge is requested below, so a removal
  // made before HOME is checked would show up in the files tested at the end.
  ScopedEnv no_home("HOME", std::nullopt);

  auto report = uninstall_self_hosted(home.root(), true, home.paths());
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error(), "HOME not set");
  EXPECT_TRUE(fs::exists(home.layout().profile));
  EXPECT_TRUE(fs::exists(home.home() / "Applications" / "Velmorrane.app"));
  EXPECT_EQ(home.sandbox().hosts(), hosts);
  for (std::string_view label : AGENT_LABELS)
    EXPECT_TRUE(fs::exists(agent_plist_path(home.agents_dir(), label))) << label;
}

}  // namespace
}  // namespace velmorrane::self_hosted
