// The installer's start-up, driven as a child process with a private HOME.
#include <gtest/gtest.h>

#include <regex>

#include "process_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer {
namespace {

using velmorrane::testing::run_tool;
using velmorrane::testing::TempDir;

std::vector<std::string> log_lines(const std::filesystem::path& home) {
  auto text = read_file(home / ".velmorrane" / "logs" / "installer.log");
  EXPECT_TRUE(text) << text.error();
  return text ? split_lines(*text) : std::vector<std::string>{};
}

TEST(Startup, ContextFailureExitsWith101AfterTheLogIsUp) {
  TempDir home;
  auto out = run_tool(VELMORRANE_CORE_CLI, {"--fail-context"}, "{\"cmd\":\"read_installer_log\"}\n",
                      {{"HOME", home.path().string()}});
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_EQ(out.stderr_text, "the generated application context failed during creation\n");
  EXPECT_EQ(out.stdout_text, "") << "no command may be answered";
  auto lines = log_lines(home.path());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Velmorrane Installer logging initialized"), std::string::npos);
}

TEST(Startup, EachRunAppendsExactlyFormattedLinesInStartUpOrder) {
  TempDir home;
  const auto log_path = home.path() / ".velmorrane" / "logs" / "installer.log";
  const std::regex line_form(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [a-z_]+(::[a-z_]+)*: .*)");

  for (int run = 0; run < 2; ++run) {
    auto out = run_tool(VELMORRANE_CORE_CLI, {}, "", {{"HOME", home.path().string()}});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  }
  auto lines = log_lines(home.path());
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  // Past the time stamp (27 characters) and its space.
  for (size_t run = 0; run < 2; ++run) {
    EXPECT_EQ(lines[2 * run].substr(28),
              " INFO velmorrane_installer_gui::logging: Velmorrane Installer logging initialized log_path=" +
                  log_path.string());
    EXPECT_EQ(lines[2 * run + 1].substr(28), " INFO velmorrane_installer_gui: Installer UI starting version=0.1.0");
  }
}

TEST(Startup, CallsThroughTheProgramsAreAnsweredOneLineEach) {
  struct Row {
    std::string request;
    std::vector<std::string> error_mentions;
  };
  const std::vector<Row> rows = {
      {R"({"cmd":"get_install_plan"})", {"get_install_plan", "not found"}},
      {R"({"cmd":"Read_Installer_Log"})", {"Read_Installer_Log", "not found"}},
      {R"({"cmd":"set_edge_hostname","args":{}})", {"edgeHostname", "set_edge_hostname"}},
      {R"({"cmd":"generate_identities","args":{"devices":["x"]}})", {"devices", "generate_identities", "struct Device"}},
      {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":"yes"}})", {"purgeData", "uninstall_self_hosted"}},
  };
  std::string input;
  for (const auto& r : rows) input += r.request + "\n";

  {
    TempDir home;
    auto out = run_tool(VELMORRANE_CORE_CLI, {}, input, {{"HOME", home.path().string()}});
    EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
    auto replies = split_lines(out.stdout_text);
    ASSERT_EQ(replies.size(), rows.size()) << out.stdout_text;
    for (size_t i = 0; i < rows.size(); ++i) {
      auto reply = parse_json(replies[i]);
      ASSERT_TRUE(reply) << replies[i];
      ASSERT_TRUE(reply->contains("err")) << rows[i].request << " -> " << replies[i];
      std::string message = (*reply)["err"].get<std::string>();
      for (const auto& word : rows[i].error_mentions)
        EXPECT_NE(message.find(word), std::string::npos) << rows[i].request << " -> " << message;
    }
  }
}

TEST(Startup, WithoutADisplayTheInstallerSaysSoInOneSentence) {
  TempDir home;
  auto out = run_tool(VELMORRANE_INSTALLER_GUI, {}, "",
                      {{"HOME", home.path().string()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.stderr_text,
            "error while running the application: No graphical display is available to show the window.\n");
}

}  // namespace
}  // namespace velmorrane::installer
