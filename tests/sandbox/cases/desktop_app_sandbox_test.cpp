// The real desktop app through an Express install: the installer copies the
// staged explorer into ~/Applications and opens it, and its window comes up
// on the installed edge, on an X server of the sandbox's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The sandbox has its own /tmp (the X socket folder) and its own network
// namespace (abstract sockets), so a fixed display number clashes with nothing.
constexpr const char* kDisplay = ":7";
// The installed edge's test page paints its whole background in this colour.
constexpr const char* kEdgePageColour = "#1f7a5c";

bool start_display() {
  ProcessSpec xvfb;
  xvfb.program = "Xvfb";
  xvfb.args = {kDisplay, "-nolisten", "tcp", "-screen", "0", "1600x1200x24"};
  if (!spawn_detached(xvfb)) return false;
  return wait_until([] { return fs::exists(fs::path("/tmp/.X11-unix/X") += (kDisplay + 1)); }, 30s);
}

// The share of the display's pixels in `colour`, from a screenshot.
double share_of_colour(const fs::path& screenshot, const std::string& colour) {
  auto out = run({"convert", screenshot.string(), "-alpha", "off", "-fuzz", "3%", "-fill", "black", "+opaque",
                  colour, "-fill", "white", "-opaque", colour, "-format", "%[fx:mean]", "info:"});
  if (!out.success()) {
    ADD_FAILURE() << out.status_text() << "\n" << out.stderr_text;
    return 0;
  }
  return std::atof(trim(out.stdout_text).c_str());
}

// The display's top-level windows, one per line: id "title": (..) WxH+X+Y.
std::string window_list() {
  return run({"xwininfo", "-display", kDisplay, "-root", "-children"}).stdout_text;
}

// The line of the window titled `title`, or empty.
std::string window_line(const std::string& title) {
  for (const auto& line : split_lines(window_list()))
    if (line.find("\"" + title + "\": (") != std::string::npos) return line;
  return {};
}

// Whether the process runs (a zombie has no command line).
bool running(pid_t pid) {
  return kill(pid, 0) == 0 && !read_text("/proc/" + std::to_string(pid) + "/cmdline").empty();
}

TEST(DesktopAppTest, ExpressInstallOpensTheExplorerOnTheInstalledEdge) {
  const Places& p = places();
  const char* staged = std::getenv("VELMORRANE_SANDBOX_STAGED_EXPLORER");
  if (staged == nullptr || *staged == '\0') GTEST_SKIP() << "this build has no desktop app (no window layer)";
  ASSERT_TRUE(fs::exists(fs::path(staged) / "stage-manifest.json")) << staged;
  ASSERT_TRUE(start_display()) << "Xvfb did not come up on " << kDisplay;

  // The installer's resources with the real explorer in place of the test one.
  const fs::path resources = resource_folder("resources");
  fs::remove_all(resources / "bundled/explorer");
  auto copied = run({"cp", "-a", staged, (resources / "bundled/explorer").string()});
  ASSERT_TRUE(copied.success()) << copied.stderr_text;

  // Handed on by the open stand-in to the app it starts.
  const Session session{
      resources,
      {},
      {{"DISPLAY", kDisplay}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"NO_AT_BRIDGE", "1"}}};
  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  auto replies = converse(session, requests);
  const fs::path installed = p.home / "Applications/Velmorrane.app";
  ASSERT_THAT(ok_text(replies[3]), EndsWith("\n\nInstalled Velmorrane app at " + installed.string() + "."));
  EXPECT_TRUE(fs::is_regular_file(installed / "Contents/MacOS/velmorrane-explorer"));

  // `open` started the installed copy, not the staged one.
  Json launch;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string log = read_text(p.state / "open.log");
        if (log.empty() || log.back() != '\n') return false;
        auto parsed = parse_json(split_lines(log).front());
        if (parsed) launch = *parsed;
        return bool(parsed);
      },
      10s));
  EXPECT_EQ(launch["bundle"], installed.string());
  const fs::path app_output = launch["output"].get<std::string>();
  const auto pid = launch["pid"].get<pid_t>();

  // Each wait also ends when the app has ended.
  wait_until([&] { return read_text(app_output).find("loading") != std::string::npos || !running(pid); },
             60s);
  EXPECT_THAT(read_text(app_output), HasSubstr("Velmorrane: loading http://127.0.0.1:35480/"));
  ASSERT_TRUE(running(pid)) << read_text(app_output);
  wait_until([] { return !window_line("Velmorrane").empty(); }, 60s);
  EXPECT_THAT(window_line("Velmorrane"), HasSubstr(" 1200x800+")) << window_list();

  // The edge's page has painted: its background fills most of the window.
  const fs::path screenshot = "/tmp/explorer-on-edge.png";
  double share = 0;
  wait_until(
      [&] {
        auto shot = run({"import", "-display", kDisplay, "-window", "root", screenshot.string()});
        share = shot.success() ? share_of_colour(screenshot, kEdgePageColour) : 0;
        // The window covers half of the 1600x1200 screen; the heading takes a
        // little.
        return share > 0.4 || !running(pid);
      },
      60s, 500ms);
  EXPECT_GT(share, 0.4) << "the edge page's colour covers too little of the display\n"
                        << read_text(app_output);

  // The removal takes the app's files away but leaves the running app to the
  // user, as a removed Mac app keeps running until it is quit.
  auto removal = converse(session, {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":true}})"});
  EXPECT_THAT(ok_text(removal[0]), StartsWith("Stopped and removed Velmorrane background services "
                                              "(Postgres, gateway, edge)."));
  EXPECT_FALSE(fs::exists(installed));
  EXPECT_TRUE(running(pid)) << "the desktop app was stopped by the removal";
  EXPECT_THAT(processes_with_argument((installed / "Contents/MacOS/velmorrane-explorer").string()),
              ::testing::ElementsAre(pid));
}

}  // namespace
}  // namespace velmorrane::sandbox
