// An installer killed part-way through the installation (a crash, a force
// quit, a closed window) must not keep the next installation from working.
// Each case kills the installer with SIGKILL once the installation has
// reached an observable state, inside or after the creation of the
// PostgreSQL cluster, then installs again with a new installer process.
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The staging folders of the cluster beside the data folder.
std::vector<fs::path> staging_folders() {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(install_root(), ec))
    if (entry.path().filename().string().rfind("postgres.staging-", 0) == 0) found.push_back(entry.path());
  return found;
}

// The cluster a staging folder holds while it is made.
fs::path cluster_in(const fs::path& staging) { return staging / "cluster"; }

bool staging_holds(const char* name) {
  for (const auto& folder : staging_folders())
    if (fs::exists(cluster_in(folder) / name)) return true;
  return false;
}

struct KillPoint {
  const char* name;
  std::function<bool()> reached;
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

// Starts an installation in a new installer process (after setting up this
// Mac and the PostgreSQL tools) and kills that process with SIGKILL once
// `point` is reached. What the installer answered before goes to `replies`.
void install_and_kill_at(const KillPoint& point, const fs::path& resources, std::string& replies) {
  const fs::path pid_file = places().home / "installer.pid";
  // The installer records its process id and becomes the program, so the
  // test can kill exactly it.
  std::vector<std::string> argv{"python3",
                                "-c",
                                ::velmorrane::testing::CLI_CONVERSATION,
                                "sh",
                                "-c",
                                "echo $$ > \"$0\"; exec \"$@\"",
                                pid_file.string(),
                                places().core_cli.string(),
                                "--resources",
                                resources.string()};
  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  std::string input;
  for (const auto& request : requests) input += request + "\n";

  ProcessOutput first;
  std::thread conversation([&] { first = run(argv, input, {{"HOSTNAME", std::nullopt}}); });
  const bool reached = wait_until(point.reached, 180s, 5ms);
  pid_t installer = 0;
  if (auto text = read_text(pid_file); !text.empty()) installer = static_cast<pid_t>(std::stol(text));
  if (installer > 0) ::kill(installer, SIGKILL);
  conversation.join();
  replies = first.stdout_text;
  ASSERT_TRUE(reached) << "never reached: " << point.name << "\n" << first.stdout_text << first.stderr_text;
  ASSERT_GT(installer, 0);
  EXPECT_THAT(first.stdout_text, ::testing::Not(::testing::HasSubstr("Home server ready")))
      << "killed too late";
}

const KillPoint SET_UP_SERVER_STARTED{"set-up server started",
                                      // initdb's own single-user server makes a postmaster.pid
                                      // too; the set-up server is the one on the port.
                                      [] { return !staging_folders().empty() && tcp_port_open(35432); }};

class KilledInstallTest : public ::testing::TestWithParam<KillPoint> {};

// The killed installation's staging folder is cleared; a folder of the
// user's that merely has a staging folder's name stays as it is.
TEST_P(KilledInstallTest, TheNextInstallationSucceeds) {
  const fs::path resources = resource_folder("resources");
  std::string replies;
  ASSERT_NO_FATAL_FAILURE(install_and_kill_at(GetParam(), resources, replies));
  const fs::path users = install_root() / "postgres.staging-2025";
  write_text(users / "notes.txt", "mine\n");

  // A new installer process, as after a restart.
  auto again = converse(Session{resources, {}, {}},
                        {setup_requests()[0], setup_requests()[1], R"({"cmd":"install_self_hosted"})"});
  EXPECT_THAT(ok_text(again[2]), StartsWith("Home server ready at http://velmorrane.localhost:35480."));
  EXPECT_EQ(http_get(35480, "/api/health").status, 200);
  EXPECT_THAT(staging_folders(), ElementsAre(users));
  EXPECT_EQ(read_text(users / "notes.txt"), "mine\n");
}

// Removing the home server after a killed installation also stops the
// set-up server it left, which would otherwise hold the port for good.
TEST(KilledInstallRemovalTest, RemovalStopsALeftoverSetUpServer) {
  const fs::path resources = resource_folder("resources");
  std::string replies;
  ASSERT_NO_FATAL_FAILURE(install_and_kill_at(SET_UP_SERVER_STARTED, resources, replies));
  const auto leftovers = staging_folders();
  ASSERT_FALSE(leftovers.empty());

  auto removal =
      converse(Session{resources, {}, {}}, {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":true}})"});
  EXPECT_THAT(ok_text(removal[0]), StartsWith("Stopped and removed"));
  EXPECT_FALSE(tcp_port_open(35432));
  for (const auto& folder : leftovers)
    EXPECT_THAT(processes_with_argument(cluster_in(folder).string()), IsEmpty()) << folder;
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledInstallTest,
    ::testing::Values(
        KillPoint{"initdb running", [] { return staging_holds("PG_VERSION"); }}, SET_UP_SERVER_STARTED,
        KillPoint{"cluster in place", [] { return fs::exists(install_root() / "postgres/PG_VERSION"); }},
        KillPoint{
            "services being started",
            [] { return fs::exists(places().home / "Library/LaunchAgents/app.velmorrane.postgres.plist"); }}),
    [](const ::testing::TestParamInfo<KillPoint>& point) {
      std::string name = point.param.name;
      for (char& c : name)
        if (c == ' ' || c == '-') c = '_';
      return name;
    });

}  // namespace
}  // namespace velmorrane::sandbox
