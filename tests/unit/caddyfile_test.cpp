/*
 * Checks the Caddyfile text made from an install context at three depths: the whole text against a
 * golden file, single lines and quoted tokens against expected strings, and finally what the real
 * caddy program reads from the written file. Contexts come from new_install_context, and a test
 * may change their ports before the text is made. Tests that write files do so under a TempDir of
 * their own, so none relies on another. The last test skips itself where caddy cannot be started.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "install_root_fixture.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

using namespace velmorrane::test_support;

TEST(Caddyfile, TextMatchesGolden) {
  EXPECT_EQ(caddyfile_text(new_install_context("/Users/alice/.velmorrane")),
            read_text(golden_path("Caddyfile")));
}

TEST(Caddyfile, SiteLineAndRootFollowTheContext) {
  struct Case {
    const char* name;
    std::string root;
    std::string host;
    std::uint16_t port;
    std::string site_line;
    std::string root_line;
  };
  const Case cases[] = {
      {"loopback host named twice", "/r", "127.0.0.1", 35480,
       "http://127.0.0.1:35480, http://127.0.0.1:35480 {", "    root * \"/r/web\""},
      {"spaces and quotes in the path", "/Users/a b \"q\"", "home.example", 8080,
       "http://home.example:8080, http://127.0.0.1:8080 {", "    root * \"/Users/a b \\\"q\\\"/web\""},
  };
  for (const auto& c : cases) {
    auto context = new_install_context(c.root, c.host);
    context.edge_public_port = c.port;
    context.gateway_bind_port = 4000;  // the proxy target stays the gateway's fixed port
    const std::string text = caddyfile_text(context);
    auto lines = split_lines(text);
    // The checks below pick lines by fixed index, so the count comes first: a shorter text would
    // put lines[10] out of range, and an added line would shift what each index means.
    ASSERT_EQ(lines.size(), 16u) << c.name;
    EXPECT_EQ(lines[5], c.site_line) << c.name;
    EXPECT_EQ(lines[6], "    bind 127.0.0.1") << c.name;
    EXPECT_EQ(lines[7], c.root_line) << c.name;
    EXPECT_EQ(lines[10], "        reverse_proxy 127.0.0.1:38080") << c.name;
    // The text ends on the closing brace itself, with no newline after it.
    EXPECT_EQ(text.back(), '}') << c.name;
  }
}

TEST(Caddyfile, TokensAreQuotedSoCaddyReadsThemBackExactly) {
  // Double quotes are the usual form, with an inner quote escaped by a backslash. A backslash
  // right before a quote or at the end would run into that escape, so such text goes between
  // backticks instead. A backtick in the text rules that form out too.
  const std::pair<std::string, std::string> cases[] = {
      {"/plain", "\"/plain\""},     {"/a b", "\"/a b\""}, {"/say \"hi\"", "\"/say \\\"hi\\\"\""},
      {"C:\\x\\y", "\"C:\\x\\y\""},  // a backslash stays as it is
      {"/x\\\"y", "`/x\\\"y`"},      // backslash before a quote
      {"/ends\\", "`/ends\\`"},      // backslash at the end
      {"/tick`\\", "\"/tick`\\\""},  // no exact form: double quotes
  };
  for (const auto& [text, token] : cases) EXPECT_EQ(caddyfile_token(text), token) << text;
}

TEST(Caddyfile, WriteReplacesTheFileInTheEdgeFolder) {
  TempDir dir;
  auto context = new_install_context(dir.path());
  const auto layout = install_layout(dir.path());
  write_text(layout.caddyfile, "stale");
  ASSERT_TRUE(write_caddyfile(context).ok());
  EXPECT_EQ(read_text(layout.caddyfile), caddyfile_text(context));

  // Without the edge folder the write fails instead of creating it, so a caller has to make the
  // folder first. The error names the folder, not the file.
  std::filesystem::remove_all(layout.edge);
  auto missing_folder = write_caddyfile(context);
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(),
            "Cannot open the folder " + layout.edge.string() + ": No such file or directory");
}

// Every string anywhere in a JSON value.
void collect_strings(const Json& value, std::vector<std::string>& out) {
  // Iterating an object yields its values, so keys are not collected.
  if (value.is_string()) out.push_back(value.get<std::string>());
  if (value.is_structured())
    for (const auto& item : value) collect_strings(item, out);
}

// The real edge program reads the written file, and the web root it finds is
// the install root's exactly, whatever characters the home folder's name holds.
TEST(Caddyfile, RealEdgeAcceptsTheWrittenFile) {
  for (const char* home_name : {"alice", "home dir", "the \"q\" home", "back\\slash\\\"q"}) {
    SCOPED_TRACE(home_name);
    TempDir dir;
    const std::filesystem::path root = dir.path() / home_name / ".velmorrane";
    auto context = new_install_context(root, "home.example");
    std::filesystem::create_directories(install_layout(root).edge);
    ASSERT_TRUE(write_caddyfile(context).ok());
    ProcessSpec call;
    call.program = "caddy";
    call.args = {"adapt", "--adapter", "caddyfile", "--config", install_layout(root).caddyfile.string()};
    // Keep the edge program's own state out of the real home folder.
    call.env = {{"HOME", dir.path().string()},
                {"XDG_CONFIG_HOME", dir.path().string()},
                {"XDG_DATA_HOME", dir.path().string()}};
    call.timeout = std::chrono::seconds(60);
    auto run = run_process(call);
    // A caddy that cannot be started skips the test, but one that starts and refuses the file
    // fails it on the next line.
    if (!run) GTEST_SKIP() << "caddy cannot be started: " << run.error();
    ASSERT_TRUE(run->success()) << run->stderr_text;
    auto adapted = parse_json(run->stdout_text);
    ASSERT_TRUE(adapted.ok()) << adapted.error();
    std::vector<std::string> strings;
    collect_strings(*adapted, strings);
    // The search runs over decoded strings because the raw JSON output escapes quotes and
    // backslashes, and would not hold such a root as it is spelled on disk.
    EXPECT_THAT(strings, ::testing::Contains(install_layout(root).web.string())) << run->stdout_text;
    EXPECT_NE(run->stdout_text.find("home.example"), std::string::npos);
    EXPECT_NE(run->stdout_text.find("127.0.0.1:38080"), std::string::npos);
    // No administration endpoint for any account of the machine to reach.
    EXPECT_EQ(adapted->value("admin", Json::object()).value("disabled", false), true) << run->stdout_text;
    // Only the loopback address: no other address of the machine answers.
    const Json servers =
        adapted->value("apps", Json::object()).value("http", Json::object()).value("servers", Json::object());
    // With no servers the loop below would pass without checking anything.
    ASSERT_FALSE(servers.empty()) << run->stdout_text;
    for (const auto& server : servers)
      EXPECT_EQ(server.value("listen", Json::array()).dump(),
                "[\"127.0.0.1:" + std::to_string(context.edge_public_port) + "\"]")
          << run->stdout_text;
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
