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

// A file that cannot be read is recorded as a non-fatal failure and yields an empty list. Callers
// must therefore assert the number of lines before indexing into it.
std::vector<std::string> log_lines(const std::filesystem::path& home) {
  auto text = read_file(home / ".velmorrane" / "logs" / "installer.log");
  EXPECT_TRUE(text) << text.error();
  return text ? split_lines(*text) : std::vector<std::string>{};
}

// A valid request waits on standard input, so the empty standard output shows that the failure
// comes before any command is read. The log holds one line, where a normal run writes two: the
// logging line is there, but "Installer UI starting" is never reached.
TEST(Startup, ContextFailureExitsWith101AfterTheLogIsUp) {
  TempDir home;
  auto out = run_tool(VELMORRANE_CORE_CLI, {"--fail-context"}, "{\"cmd\":\"read_installer_log\"}\n",
                      {{"HOME", home.path().string()}});
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_EQ(out.stderr_text, "the generated application context failed during creation\n");
  EXPECT_EQ(out.stdout_text, "") << "no command may be answered";
  auto lines = log_lines(home.path());
  // This has to be an ASSERT, because the next line reads `lines[0]`.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Velmorrane Installer logging initialized"), std::string::npos);
}

// Both runs share one HOME. Two runs of two lines make four, which holds only if the second run
// appends to the log and does not truncate it.
TEST(Startup, EachRunAppendsExactlyFormattedLinesInStartUpOrder) {
  TempDir home;
  const auto log_path = home.path() / ".velmorrane" / "logs" / "installer.log";
  // The level is padded on the left to five characters, so INFO and WARN carry a leading space
  // inside the group, in addition to the space after the time stamp.
  const std::regex line_form(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (TRACE|DEBUG| INFO| WARN|ERROR) [a-z_]+(::[a-z_]+)*: .*)");

  // Standard input is empty, so the program meets the end of its input at once and must treat that
  // as a normal exit with code 0.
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
    EXPECT_EQ(lines[2 * run + 1].substr(28),
              " INFO velmorrane_installer_gui: Installer UI starting version=0.1.0");
  }
}

// Command names are matched with their case: "Read_Installer_Log" is unknown although
// "read_installer_log" exists. Argument errors must name both the argument, in its camelCase form,
// and the command.
TEST(Startup, CallsThroughTheProgramsAreAnsweredOneLineEach) {
  struct Row {
    std::string request;
    std::vector<std::string> error_mentions;
  };
  const std::vector<Row> rows = {
      {R"({"cmd":"get_install_plan"})", {"get_install_plan", "not found"}},
      {R"({"cmd":"Read_Installer_Log"})", {"Read_Installer_Log", "not found"}},
      {R"({"cmd":"set_edge_hostname","args":{}})", {"edgeHostname", "set_edge_hostname"}},
      {R"({"cmd":"generate_identities","args":{"devices":["x"]}})",
       {"devices", "generate_identities", "struct Device"}},
      {R"({"cmd":"uninstall_self_hosted","args":{"purgeData":"yes"}})",
       {"purgeData", "uninstall_self_hosted"}},
  };
  // One process receives the whole batch, so an error reply must not end it or swallow the next
  // request. Replies are matched to rows by position alone.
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

// `count` members in one object, as one compact text.
std::string many_keys(size_t count) {
  std::string out = "{";
  // Only the first member goes without a comma: a count of 2 gives {"0":0,"1":0}. At 90000 members
  // the text is 888891 bytes, under the limit of 1048576; at 300000 it is 3188891 bytes, about
  // three times the limit.
  for (size_t i = 0; i < count; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  return out + "}";
}

TEST(Startup, EveryRequestLineGetsOneClearAnswerHoweverItIsBroken) {
  using namespace std::string_literals;
  struct Row {
    std::string request;
    std::string ok_or_error_mention;  // empty: the call is answered with "ok"
  };
  // The deeply nested row has balanced brackets and about 200000 bytes, so it is the depth limit
  // that answers and not the syntax or the length limit. Two valid requests follow the oversized
  // one, to show that reading resumes at the next line.
  const std::vector<Row> rows = {
      {R"({"cmd":"read_installer_log")", "invalid request: "},
      {"not json", "invalid request: "},
      {R"(["read_installer_log"])", "invalid request: "},
      {R"({"args":{}})", "`cmd` must be a string"},
      {R"({"cmd":7})", "`cmd` must be a string"},
      {R"({"cmd":"set_edge_hostname","args":"x"})", "the arguments must be an object, not a string"},
      {R"({"cmd":"set_edge_hostname","args":[]})", "the arguments must be an object, not a sequence"},
      {"{\"cmd\":\"nosuch\"}\0 garbage ]]]"s, "NUL byte in the document"},
      {R"({"cmd":"x","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nesting deeper than 128 levels"},
      // Far past the bound: refused without being read whole.
      {R"({"cmd":"read_installer_log","args":)" + many_keys(300000) + "}", "longer than 1048576 bytes"},
      // Within the bound, a wide object costs no more than its size.
      {R"({"cmd":"read_installer_log","args":)" + many_keys(90000) + "}", ""},
      {R"({"cmd":"read_installer_log","args":null})", ""},
  };
  std::string input;
  for (const auto& r : rows) input += r.request + "\n";

  TempDir home;
  auto out = run_tool(VELMORRANE_CORE_CLI, {}, input, {{"HOME", home.path().string()}});
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  auto replies = split_lines(out.stdout_text);
  ASSERT_EQ(replies.size(), rows.size()) << out.stdout_text.substr(0, 2000);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string shown = rows[i].request.substr(0, 60);
    auto reply = parse_json(replies[i]);
    ASSERT_TRUE(reply) << replies[i];
    // An empty mention needs its own branch, since searching for an empty string succeeds in any
    // message.
    if (rows[i].ok_or_error_mention.empty()) {
      EXPECT_TRUE(reply->contains("ok")) << shown << " -> " << replies[i];
      continue;
    }
    ASSERT_TRUE(reply->contains("err")) << shown << " -> " << replies[i];
    EXPECT_NE((*reply)["err"].get<std::string>().find(rows[i].ok_or_error_mention), std::string::npos)
        << shown << " -> " << replies[i];
  }
}

#ifdef VELMORRANE_INSTALLER_GUI
// The whole of standard error is compared, so an extra warning printed beside the sentence fails
// the test. Exit code 1 also keeps this case apart from the 101 of a failed context.
TEST(Startup, WithoutADisplayTheInstallerSaysSoInOneSentence) {
  TempDir home;
  auto out = run_tool(
      VELMORRANE_INSTALLER_GUI, {}, "",
      {{"HOME", home.path().string()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.stderr_text,
            "error while running the application: No graphical display is available to show the window.\n");
}
#endif

}  // namespace
}  // namespace velmorrane::installer
