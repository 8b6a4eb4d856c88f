#include <gtest/gtest.h>

#include "install_root_fixture.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

using namespace velmorrane::test_support;

TEST(Caddyfile, TextMatchesGolden) {
  EXPECT_EQ(caddyfile_text(new_install_context("/Users/alice/.velmorrane")), read_text(golden_path("Caddyfile")));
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
       "http://127.0.0.1:35480, http://127.0.0.1:35480 {", "    root * /r/web"},
      {"backslashes become slashes", "C:\\Users\\bo\\.velmorrane", "home.example", 8080,
       "http://home.example:8080, http://127.0.0.1:8080 {", "    root * C:/Users/bo/.velmorrane/web"},
  };
  for (const auto& c : cases) {
    auto context = new_install_context(c.root, c.host);
    context.edge_public_port = c.port;
    context.gateway_bind_port = 4000;  // the proxy target stays the gateway's fixed port
    const std::string text = caddyfile_text(context);
    auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 14u) << c.name;
    EXPECT_EQ(lines[4], c.site_line) << c.name;
    EXPECT_EQ(lines[5], c.root_line) << c.name;
    EXPECT_EQ(lines[8], "        reverse_proxy 127.0.0.1:38080") << c.name;
    EXPECT_EQ(text.back(), '}') << c.name;
  }
}

TEST(Caddyfile, WriteReplacesTheFileInTheEdgeFolder) {
  TempDir dir;
  auto context = new_install_context(dir.path());
  const auto layout = install_layout(dir.path());
  write_text(layout.caddyfile, "stale");
  ASSERT_TRUE(write_caddyfile(context).ok());
  EXPECT_EQ(read_text(layout.caddyfile), caddyfile_text(context));

  std::filesystem::remove_all(layout.edge);
  auto missing_folder = write_caddyfile(context);
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(), "No such file or directory");
}

TEST(Caddyfile, RealEdgeAcceptsTheWrittenFile) {
  TempDir dir;
  auto context = new_install_context(dir.path(), "home.example");
  std::filesystem::create_directories(install_layout(dir.path()).edge);
  ASSERT_TRUE(write_caddyfile(context).ok());
  ProcessSpec call;
  call.program = "caddy";
  call.args = {"adapt", "--adapter", "caddyfile", "--config", install_layout(dir.path()).caddyfile.string()};
  // Keep the edge program's own state out of the real home folder.
  call.env = {{"HOME", dir.path().string()},
              {"XDG_CONFIG_HOME", dir.path().string()},
              {"XDG_DATA_HOME", dir.path().string()}};
  call.timeout = std::chrono::seconds(60);
  auto run = run_process(call);
  if (!run) GTEST_SKIP() << "caddy cannot be started: " << run.error();
  ASSERT_TRUE(run->success()) << run->stderr_text;
  auto adapted = parse_json(run->stdout_text);
  ASSERT_TRUE(adapted.ok()) << adapted.error();
  EXPECT_NE(run->stdout_text.find("home.example"), std::string::npos);
  EXPECT_NE(run->stdout_text.find("127.0.0.1:38080"), std::string::npos);
}

}  // namespace
}  // namespace velmorrane::self_hosted
