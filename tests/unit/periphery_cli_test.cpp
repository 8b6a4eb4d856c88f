// Export archive, Android set-up, tailnet discovery and the full uninstall,
// end to end through the headless installer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "cli_session.hpp"
#include "fake_tailscale_api.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::installer {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::CliRun;
using velmorrane::testing::converse;
using velmorrane::testing::TempDir;

// Follows links, so it gives the mode of the file a link leads to. The mask drops the file type
// bits and keeps permissions with setuid, setgid and sticky: a private regular file gives 0600.
// When stat fails, the zeroed struct gives 0, and the test is already marked as failed.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A failure here is recorded without ending the test: a program that could not be run gives empty
// text, while one that exited with an error still gives what it printed.
std::string tool_output(const std::string& program, std::vector<std::string> args) {
  ProcessSpec process{program, std::move(args), {}, std::nullopt, std::nullopt, std::chrono::seconds(30)};
  auto out = run_process(process);
  EXPECT_TRUE(out && out->success()) << program << (out ? out->stderr_text : out.error());
  return out ? out->stdout_text : "";
}

std::string log_text(const fs::path& home) {
  return read_file(home / ".velmorrane" / "logs" / "installer.log").value_or("");
}

TEST(PeripheryEndToEnd, ExportArchiveAndroidSetupAndNoSecretInTheLog) {
  TempDir tmp;
  const fs::path home = tmp / "home";
  const fs::path working = tmp / "repo" / "apps" / "installer-gui";
  const fs::path android = tmp / "repo" / "apps" / "android";
  fs::create_directories(home);
  fs::create_directories(working);
  fs::create_directories(android);
  std::ofstream(android / "gradlew") << "#!/bin/sh\necho progress\necho 'compile error' >&2\nexit 1\n";
  fs::permissions(android / "gradlew", fs::perms(0755));
  // An archive left by an older version, readable by others.
  std::ofstream(working / "velmorrane_triangle_config.zip") << "old";
  // Set explicitly, whatever the umask. The check for 0600 after the export would fail if the new
  // archive took over the mode of the file it replaces.
  fs::permissions(working / "velmorrane_triangle_config.zip", fs::perms(0644));

  // Replies come back in the order of the commands, so replies[2] answers export_bundles and
  // replies[4] get_triangle_manifest. The log level is trace so that the search for secrets at the
  // end covers detailed output too.
  auto replies = converse(
      {home, working, {{"HOSTNAME", "studio"}, {"VELMORRANE_LOG", "trace"}}},
      {
          R"({"cmd":"generate_identities","args":{"devices":[)"
          R"({"name":"Studio Mac","ip":"100.64.0.1","type":"mac"},)"
          R"({"name":"PC/x:y\u0007","ip":"100.64.0.2","type":"windows"},)"
          R"({"name":"Motorola Razr","ip":"100.64.0.3","type":"android"}]}})",
          R"({"cmd":"set_triangle_node_storage","args":{"entries":[{"peer_id":"{peer:0}","data_root":"/Volumes/D"}]}})",
          R"({"cmd":"export_bundles"})",
          R"({"cmd":"build_android_apk"})",
          R"({"cmd":"get_triangle_manifest"})",
      });
  // Must end the test on a mismatch, since the lines below index up to replies[4].
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[2]["ok"],
            "Config bundles exported to velmorrane_triangle_config.zip (one velmorrane-triangle v1 JSON per "
            "device).");
  EXPECT_EQ(replies[3]["err"], "Gradle build failed: compile error\n");
  // The build has failed by now, yet its setup.json is expected to be there and readable by its
  // owner alone.
  const fs::path setup_json = android / "app" / "src" / "main" / "assets" / "setup.json";
  EXPECT_EQ(mode_of(setup_json), 0600u);

  const fs::path archive = working / "velmorrane_triangle_config.zip";
  EXPECT_EQ(mode_of(archive), 0600u);
  const std::vector<std::string> entries = {"Studio_Mac.velmorrane-triangle.json",
                                            "PC_x_y_.velmorrane-triangle.json",
                                            "Motorola_Razr.velmorrane-triangle.json"};
  const auto listing = split_lines(tool_output("zipinfo", {archive.string()}));
  // zipinfo prints two heading lines before the entries and a line of totals after them, so three
  // entries make six lines, of which the middle three are kept.
  std::vector<std::string> entry_lines(listing.begin() + 2, listing.end() - 1);
  ASSERT_EQ(entry_lines.size(), entries.size()) << tool_output("zipinfo", {archive.string()});
  for (size_t i = 0; i < entries.size(); ++i) {
    // This is the mode stored inside the archive, apart from that of the archive file: unpacking
    // should give private files too.
    EXPECT_TRUE(starts_with(entry_lines[i], "-rw-------")) << entry_lines[i];
    // "stor" is zipinfo's word for an entry kept without compression.
    EXPECT_NE(entry_lines[i].find(" stor "), std::string::npos) << entry_lines[i];
    // The leading space makes the whole name match: an entry inside a folder, or with a longer
    // name that ends the same way, would fail.
    EXPECT_TRUE(ends_with(entry_lines[i], " " + entries[i])) << entry_lines[i];
    // With -p, unzip writes the entry to standard output, so nothing is unpacked to disk.
    auto manifest = parse_json(tool_output("unzip", {"-p", archive.string(), entries[i]}));
    ASSERT_TRUE(manifest) << entries[i];
    EXPECT_EQ((*manifest)["schema_version"], 1);
  }

  // The reply carries the manifest as a string of JSON text, which is why it is parsed a second
  // time.
  auto mac_manifest = parse_json(replies[4]["ok"].get<std::string>());
  ASSERT_TRUE(mac_manifest) << replies[4].dump();
  std::vector<std::string> secrets = {(*mac_manifest)["swarm_master_secret_hex"],
                                      (*mac_manifest)["jwt_secret_hex"]};
  for (const auto& identity : replies[0]["ok"]) secrets.push_back(identity["base64_key"]);
  const std::string log = log_text(home);
  // Searching an empty log would find nothing and prove nothing, so there must be text first.
  ASSERT_FALSE(log.empty());
  for (const auto& secret : secrets) {
    // Guards the search below: an empty secret would be found in any log, and a very short one
    // could match by chance.
    ASSERT_GE(secret.size(), 64u);
    // Looking for the first 24 characters also catches a secret that was logged cut short.
    EXPECT_EQ(log.find(secret.substr(0, 24)), std::string::npos) << "a secret reached the log";
  }
}

TEST(PeripheryEndToEnd, ArchiveThatCannotBeWrittenLeavesNothing) {
  TempDir tmp;
  fs::create_directories(tmp / "home");
  // A folder already holds the archive's name, so no file can be put there. This also stops a run
  // as root, which file permissions would not.
  fs::create_directories(tmp / "work" / "velmorrane_triangle_config.zip");
  // Here the device is given as an array of name, address and type, with an empty address, instead
  // of the object form used in the test above.
  auto replies = converse({tmp / "home", tmp / "work", {}},
                          {R"({"cmd":"generate_identities","args":{"devices":[["Mac","","mac"]]}})",
                           R"({"cmd":"export_bundles"})"});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[1].contains("err")) << replies[1].dump();
  std::vector<std::string> left;
  // The walk goes into the folder as well, so a temporary file left beside it or inside it would
  // show up as an extra path.
  for (const auto& e : fs::recursive_directory_iterator(tmp / "work")) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{(tmp / "work" / "velmorrane_triangle_config.zip").string()});
}

TEST(PeripheryEndToEnd, TailnetDevicesWithoutTheCredentialsInTheLog) {
  velmorrane::testing::FakeTailscaleApi api("Basic OnRvay1lbjo0Mg==");
  api.reply(200, R"({"Self":{"HostName":"studio","OS":"macOS","TailscaleIPs":["100.64.0.1"]},)"
                 R"("Peer":{"k":{"HostName":"razr","OS":"android","TailscaleIPs":["100.64.0.3"]}}})");
  TempDir home;
  const fs::path container =
      home / "Library" / "Group Containers" / "W5364U7YZB.group.io.tailscale.ipn.macos";
  fs::create_directories(container);
  // The file is empty: its name alone carries the port and the credential. The port is known once
  // the fake API runs, and the credential has a hyphen of its own, so the name cannot be split at
  // its last hyphen.
  std::ofstream(container / ("sameuserproof-" + std::to_string(api.port()) + "-tok-en:42")) << "";

  auto replies = converse({home.path(), std::nullopt, {{"VELMORRANE_LOG", "trace"}}},
                          {R"({"cmd":"discover_tailscale_devices"})"});
  ASSERT_EQ(replies.size(), 1u);
  // Comparing the dumped text also fixes the order: this machine first, then its peer, and name,
  // ip and type within a device. "macOS" is reported as "mac".
  EXPECT_EQ(
      replies[0]["ok"].dump(),
      R"([{"name":"studio","ip":"100.64.0.1","type":"mac"},{"name":"razr","ip":"100.64.0.3","type":"android"}])");
  EXPECT_EQ(api.requests(), 1);
  const std::string log = log_text(home.path());
  // The credential is looked for in two forms: as it stands in the file name, and as it stands in
  // the authorization value given to the fake API.
  EXPECT_EQ(log.find("tok-en:42"), std::string::npos);
  EXPECT_EQ(log.find("OnRvay1lbjo0Mg"), std::string::npos);
}

// Sends one request, keeps standard input open, and reports the reply, how
// the program ended and how long after the reply it ended.
constexpr const char* REPLY_THEN_EXIT = R"PY(
import subprocess, sys, time
cli = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
cli.stdin.write(sys.argv[2] + "\n")
cli.stdin.flush()
reply = cli.stdout.readline().strip()
replied = time.monotonic()
try:
    code = str(cli.wait(timeout=15))
except subprocess.TimeoutExpired:
    cli.kill()
    code = "still running"
print(reply)
print(code)
print(int((time.monotonic() - replied) * 1000))
)PY";

class FullUninstall : public ::testing::Test {
 protected:
  // Must stay the first member: home and temp are built from it, and members are initialised in
  // the order of declaration.
  TempDir tmp;
  fs::path home = tmp / "home";
  // Handed to the program as TMPDIR and used for nothing else, so an empty folder at the end means
  // that no removal script is left.
  fs::path temp = tmp / "tmp";
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(temp);
  }
  // Works on a copy, so that an uninstall deletes the copy and not the built program. copy_file
  // throws if the target is already there.
  fs::path install_cli(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy_file(VELMORRANE_CORE_CLI, folder / "velmorrane-core-cli");
    return folder / "velmorrane-core-cli";
  }
};

TEST_F(FullUninstall, PackagedInstallerQuitsAndItsBundleGoes) {
  // The space, the apostrophe and $HOME test the quoting in the removal script. An expanded $HOME
  // would point at the test's home folder, which is checked at the end to be still there.
  const fs::path bundle = tmp / "Velmorrane Installer's $HOME.app";
  const fs::path program = install_cli(bundle / "Contents" / "MacOS");
  // The limit of 30 seconds is longer than the 15 the Python driver waits, so a program that does
  // not quit is reported as "still running" instead of cutting the driver off.
  ProcessSpec process{"python3",
                      {"-c", REPLY_THEN_EXIT, program.string(), R"({"cmd":"uninstall_application"})"},
                      {{"HOME", home.string()}, {"TMPDIR", temp.string()}},
                      std::nullopt,
                      std::nullopt,
                      std::chrono::seconds(30)};
  auto out = run_process(process);
  ASSERT_TRUE(out && out->success()) << (out ? out->stderr_text : out.error());
  const auto lines = split_lines(out->stdout_text);
  ASSERT_EQ(lines.size(), 3u) << out->stdout_text;
  auto reply = parse_json(lines[0]);
  ASSERT_TRUE(reply) << lines[0];
  EXPECT_EQ((*reply)["ok"]["quitApp"], true) << lines[0];
  EXPECT_NE((*reply)["ok"]["message"].get<std::string>().find(
                "\n\nThe installer app will quit and be removed from:\n" + bundle.string() + "\n\n"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], "0");
  // The driver starts its clock once it has read the reply, so the figure is the time in
  // milliseconds from the reply to the end of the program.
  EXPECT_GE(std::stoi(lines[2]), 500) << "the program ends after its delay, not at once";

  // The script deletes the bundle, then itself, a little after the program
  // ended; the bound only keeps a broken build from hanging the run.
  for (int i = 0; i < 600 && (fs::exists(bundle) || !fs::is_empty(temp)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(bundle));
  EXPECT_TRUE(fs::is_empty(temp)) << "the removal script deletes itself";
  EXPECT_TRUE(fs::exists(home));
}

TEST_F(FullUninstall, DevelopmentBuildsDeleteNothing) {
  // A folder ending in .app above the program is not enough to count as a package: this copy lies
  // in "build", not in Contents/MacOS as in the test above.
  const fs::path in_build_folder = install_cli(tmp / "Y.app" / "build");
  for (const std::string& program : {std::string(VELMORRANE_CORE_CLI), in_build_folder.string()}) {
    auto replies = converse({home, std::nullopt, {{"TMPDIR", temp.string()}}, program},
                            {R"({"cmd":"uninstall_application"})"});
    ASSERT_EQ(replies.size(), 1u);
    const Json& reply = replies[0]["ok"];
    EXPECT_EQ(reply["quitApp"], false) << program;
    EXPECT_EQ(
        reply["message"],
        "No self-hosted install data was found. Removed any leftover background services.\n\n"
        "Install data under " +
            (home / ".velmorrane").string() +
            " has been removed (or was not present).\n\nThis is a development build — the app bundle was "
            "not deleted. To remove a packaged install, run uninstall from the released Velmorrane "
            "Installer app.")
        << program;
  }
  EXPECT_TRUE(fs::exists(in_build_folder));
  // No removal script was even written, which fits quitApp being false.
  EXPECT_TRUE(fs::is_empty(temp));
}

}  // namespace
}  // namespace velmorrane::installer
