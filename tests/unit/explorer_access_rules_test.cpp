#include "explorer/access_rules.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmorrane::explorer {
namespace {

const std::string APP_ORIGIN = "velmorrane-app://localhost";

class ExplorerAccessRules : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = explorer_access_rules();
    ASSERT_TRUE(built.ok()) << built.error();
    rules_ = std::move(*built);
  }
  Status judge(const std::string& key, const std::string& url, const std::string& label) const {
    return judge_call(rules_, Call{key, url, label, label}, APP_ORIGIN);
  }
  AccessRules rules_;
};

TEST_F(ExplorerAccessRules, CatalogueAndGrantsHaveTheirShape) {
  std::set<std::string> keys;
  for (const auto& entry : permission_catalogue())
    EXPECT_TRUE(keys.insert(operation_key(entry.group, entry.name)).second) << entry.name;
  EXPECT_EQ(keys.size(), 163u);
  EXPECT_EQ(rules_.allowed.size(), 92u);
  EXPECT_TRUE(rules_.denied.empty());
  EXPECT_FALSE(rules_.covers_own_operations);
  for (const auto& [key, grants] : rules_.allowed) {
    ASSERT_EQ(grants.size(), 8u) << key;
    EXPECT_FALSE(grants[0].remote.has_value());
    EXPECT_EQ(grants[7].remote->pattern, "http://velmorrane.localhost:*");
    for (const auto& g : grants) EXPECT_EQ(g.window_patterns, (std::vector<std::string>{"content-*", "main"}));
  }
}

TEST_F(ExplorerAccessRules, PagesAndWindowsAreJudgedByParsedOrigin) {
  struct Row {
    std::string url;
    std::string label;
    bool admitted;
  };
  const std::vector<Row> rows = {
      // The edge on its default port, any path, query or fragment.
      {"http://127.0.0.1:35480/", "main", true},
      {"http://127.0.0.1:35480/a/b?c=d#e", "main", true},
      {"http://127.0.0.1:35480", "content-0", true},
      {"HTTP://127.0.0.1:35480/", "main", true},
      // Another edge port, localhost and the default edge name on any port.
      {"http://127.0.0.1:8080/", "main", true},
      {"http://127.0.0.1/", "main", true},
      {"http://localhost:35480/x", "content-12", true},
      {"http://LOCALHOST:9/", "content-3", true},
      {"http://velmorrane.localhost/", "content-1", true},
      {"http://velmorrane.localhost:443/x", "main", true},
      // The app-private origin.
      {APP_ORIGIN + "/index.html", "main", true},
      {APP_ORIGIN + "/", "content-0", true},
      // Labels the explorer never gives.
      {"http://127.0.0.1:35480/", "other", false},
      {"http://127.0.0.1:35480/", "mainx", false},
      {"http://127.0.0.1:35480/", "content", false},
      {"http://127.0.0.1:35480/", "", false},
      // Other schemes and hosts.
      {"https://127.0.0.1:35480/", "main", false},
      {"https://localhost/", "content-0", false},
      {"ws://127.0.0.1:35480/", "main", false},
      {"http://evil.example/", "content-0", false},
      {"http://127.0.0.2:35480/", "main", false},
      {"http://[::1]:35480/", "main", false},
      {"http://edge.example:35480/", "main", false},
      {"about:blank", "content-0", false},
      {"data:text/html,hi", "main", false},
      {"", "main", false},
      // Look-alikes: user information, blob addresses, suffixes and prefixes.
      {"http://localhost:@evil.example/", "main", false},
      {"http://127.0.0.1:35480@evil.example/", "main", false},
      {"http://127.0.0.1:35480\\@evil.example/", "main", true},
      {"blob:http://127.0.0.1:35480/7d3f", "main", false},
      {"blob:" + APP_ORIGIN + "/7d3f", "main", false},
      {"http://velmorrane.localhost.evil.example/", "main", false},
      {"http://velmorrane.localhostx/", "main", false},
      {"http://x.velmorrane.localhost/", "main", false},
      {"http://127.0.0.1.evil.example:35480/", "main", false},
      {"http://localhost.evil.example/", "main", false},
      {"http://%6cocalhost:35480/", "main", false},
      {"http://127.0.0.1:354800/", "main", false},
      {APP_ORIGIN + ".evil.example/", "main", false},
      {"velmorrane-app://evil.example/", "main", false},
  };
  for (const auto& row : rows) {
    auto verdict = judge("window:title", row.url, row.label);
    EXPECT_EQ(verdict.ok(), row.admitted) << row.url << " in " << row.label;
    if (!row.admitted && !verdict.ok()) {
      EXPECT_EQ(verdict.error(), "Command window:title not allowed by ACL");
    }
  }
}

TEST_F(ExplorerAccessRules, OnlyTheDefaultSetsAreAdmitted) {
  struct Row {
    std::string key;
    bool admitted;
  };
  const std::vector<Row> rows = {
      {"app:name", true},          {"app:version", true},       {"app:identifier", true},
      {"tray:create", true},       {"image:from_bytes", true},  {"window:scene_identifier", true},
      {"webview:toggle_inspector", true}, {"window:drag_region_toggle_maximize", true},
      {"window:set_title", false}, {"window:set_size", false},  {"window:close", false},
      {"webview:create", false},   {"app:default_window_icon", false}, {"app:set_theme", false},
      {"window:", false},          {"window:labels ", false},
  };
  for (const auto& row : rows) {
    auto verdict = judge(row.key, "http://127.0.0.1:35480/", "main");
    EXPECT_EQ(verdict.ok(), row.admitted) << row.key;
    if (!row.admitted && !verdict.ok()) {
      EXPECT_EQ(verdict.error(), "Command " + row.key + " not allowed by ACL");
    }
  }
  // Every operation of the 92 passes for the edge page; a name outside the
  // feature groups is not judged at all (nothing serves it).
  for (const auto& [key, grants] : rules_.allowed) EXPECT_TRUE(judge(key, "http://127.0.0.1:35480/", "main").ok());
  EXPECT_TRUE(judge("greet", "http://evil.example/", "other").ok());
  EXPECT_TRUE(judge("nogroup:op", "about:blank", "main").ok());
}

TEST(ExplorerAccessPatterns, WildcardsAndOriginPatterns) {
  EXPECT_TRUE(wildcard_match("content-*", "content-"));
  EXPECT_TRUE(wildcard_match("content-*", "content-42"));
  EXPECT_FALSE(wildcard_match("content-*", "xcontent-1"));
  EXPECT_TRUE(wildcard_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(wildcard_match("a*b*c", "axxbyy"));
  EXPECT_TRUE(wildcard_match("main", "main"));
  EXPECT_FALSE(wildcard_match("main", "main2"));

  for (const char* bad : {"127.0.0.1:35480", "http://h", "http://h:70000", "http://h:1/x", "http://:1"})
    EXPECT_FALSE(compile_remote_origin(bad).ok()) << bad;
  auto any = compile_remote_origin("http://localhost:*");
  ASSERT_TRUE(any.ok());
  EXPECT_FALSE(any->port.has_value());
  auto fixed = compile_remote_origin("http://127.0.0.1:35480/**");
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed->port, 35480);
}

}  // namespace
}  // namespace velmorrane::explorer
