// The access judgement: rules as data, judged without a window.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app_config.hpp"
#include "velmorrane/shell/access.hpp"

namespace velmorrane::shell {
namespace {

TEST(ShellAccess, InstallerRulesAdmitOnlyTheirOperationsFromTheMainWindowOnTheAppOrigin) {
  const auto release = installer::installer_access_rules(false);
  const auto development = installer::installer_access_rules(true);
  struct Row {
    std::string operation;
    std::string url;
    std::string label;
    bool main_frame;
    bool release_admits;
    bool development_admits;
  };
  const std::string app = "app://localhost/index.html";
  const std::vector<Row> rows = {
      {"dialog.open", app, "main", true, true, true},
      {"dialog.message", app, "main", true, true, true},
      {"window.title", app, "main", true, true, true},
      {"app.version", "app://localhost/deep/path?q=1#f", "main", true, true, true},
      {"install_self_hosted", app, "main", true, true, true},
      {"any_own_command", app, "main", true, true, true},
      // Withheld operations, whatever the origin.
      {"dialog.save", app, "main", true, false, false},
      {"fs.read_file", app, "main", true, false, false},
      {"shell.execute", app, "main", true, false, false},
      {"window.set_title", app, "main", true, false, false},
      {"webview.create", app, "main", true, false, false},
      // Outside the feature groups: a command of the program, judged as one.
      {"no_such.operation", app, "main", true, true, true},
      {"no_such.operation", app, "content-0", true, false, false},
      // Other windows and sub-frames.
      {"dialog.open", app, "main2", true, false, false},
      {"dialog.open", app, "", true, false, false},
      {"install_self_hosted", app, "content-0", true, false, false},
      {"dialog.open", app, "main", false, false, false},
      {"install_self_hosted", app, "main", false, false, false},
      // Development origins exist in a development build only.
      {"dialog.open", "http://localhost:14200/", "main", true, false, true},
      {"install_self_hosted", "http://127.0.0.1:14200/index.html", "main", true, false, true},
      {"dialog.open", "http://localhost:14201/", "main", true, false, false},
      {"dialog.open", "https://localhost:14200/", "main", true, false, false},
      {"dialog.open", "http://localhost.evil.test:14200/", "main", true, false, false},
      {"dialog.open", "http://127.0.0.1:14200@evil.test/", "main", true, false, false},
      // Look-alikes of the app origin.
      {"install_self_hosted", "app://evil/index.html", "main", true, false, false},
      {"install_self_hosted", "app://localhost:8080/", "main", true, false, false},
      {"install_self_hosted", "http://localhost/index.html", "main", true, false, false},
      {"install_self_hosted", "about:blank", "main", true, false, false},
      {"install_self_hosted", "data:text/html,hi", "main", true, false, false},
      {"install_self_hosted", "", "main", true, false, false},
  };
  for (const auto& r : rows) {
    CallSite site{.window_label = r.label, .frame_url = r.url, .main_frame = r.main_frame};
    auto judged = judge_call(release, r.operation, site);
    EXPECT_EQ(judged.ok(), r.release_admits) << r.operation << " " << r.url << " " << r.label;
    if (!judged.ok()) {
      EXPECT_EQ(judged.error(), "Command " + r.operation + " not allowed by ACL");
    }
    EXPECT_EQ(judge_call(development, r.operation, site).ok(), r.development_admits)
        << "development: " << r.operation << " " << r.url << " " << r.label;
  }
  EXPECT_EQ(release.allowed.size(), 94u);
}

TEST(ShellAccess, RemotePatternsMatchSchemeHostPortAndPath) {
  struct Row {
    std::string pattern;
    std::string url;
    bool admits;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:35480", "http://127.0.0.1:35480/", true},
      {"http://127.0.0.1:35480", "http://127.0.0.1:35480/a/b?c#d", true},
      {"http://127.0.0.1:35480/**", "http://127.0.0.1:35480/x", true},
      {"http://127.0.0.1:*", "http://127.0.0.1:1/", true},
      {"http://127.0.0.1:*", "http://127.0.0.1/", true},
      {"http://127.0.0.1:*", "https://127.0.0.1:1/", false},
      {"http://localhost:35480", "http://LOCALHOST:35480/", true},
      {"http://localhost:35480", "http://localhost:35481/", false},
      {"http://localhost:35480", "http://localhost/", false},
      {"http://localhost:80", "http://localhost/", true},
      {"http://localhost:35480/api/**", "http://localhost:35480/api/x", true},
      {"http://localhost:35480/api/**", "http://localhost:35480/apix", false},
      {"http://localhost:35480/exact", "http://localhost:35480/exact?q", true},
      {"http://localhost:35480/exact", "http://localhost:35480/other", false},
      {"http://localhost:*", "http://user@localhost:1/", false},
      {"http://localhost:*", "not a url", false},
      {"http://localhost:*", "http:\\\\localhost:1\\", false},
      {"http://localhost:*", "blob:http://localhost:1/x", false},
      {"http://[::1]:*", "http://[::1]:8080/", true},
      {"http://[::1]:8080", "http://[::1]/", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(origin_admits(OriginPattern::remote(r.pattern), r.url), r.admits)
        << r.pattern << " ~ " << r.url;
}

TEST(ShellAccess, SameOriginMeansSameSchemeHostAndPort) {
  struct Row {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:8/a", "http://127.0.0.1:8/b?q#f", true},
      {"http://127.0.0.1/", "http://127.0.0.1:80/x", true},
      {"HTTP://LocalHost:8/", "http://localhost:8/", true},
      {"app://localhost/index.html", "app://localhost/", true},
      {"http://127.0.0.1:8/", "http://127.0.0.2:8/", false},
      {"http://127.0.0.1:8/", "http://127.0.0.1:9/", false},
      {"http://127.0.0.1/", "https://127.0.0.1/", false},
      {"app://localhost/", "app://evil/", false},
      {"http://127.0.0.1:8@evil.test/", "http://127.0.0.1:8/", false},
      {"data:text/html,a", "data:text/html,a", true},
      {"data:text/html,a", "data:text/html,b", false},
      {"about:blank", "http://127.0.0.1/", false},
      {"", "app://localhost/", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(same_origin(r.a, r.b), r.same) << r.a << " ~ " << r.b;
    EXPECT_EQ(same_origin(r.b, r.a), r.same) << r.b << " ~ " << r.a;
  }
}

TEST(ShellAccess, WindowPatternsAreWildcards) {
  struct Row {
    std::string pattern;
    std::string label;
    bool matches;
  };
  const std::vector<Row> rows = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"content-*", "content-0", true},
      {"content-*", "content-", true},
      {"content-*", "contents-1", false},
      {"*", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(label_matches(r.pattern, r.label), r.matches) << r.pattern << " ~ " << r.label;
}

TEST(ShellAccess, DeniedOperationsAreRefusedWhateverTheGrants) {
  AccessGrant everywhere{.origin = OriginPattern::app_origin(), .windows = {"*"}};
  auto rules = grant_operations({"window.title"}, {everywhere});
  CallSite site{.window_label = "main", .frame_url = "app://localhost/", .main_frame = true};
  EXPECT_TRUE(judge_call(rules, "window.title", site));
  rules.denied.insert("window.title");
  EXPECT_FALSE(judge_call(rules, "window.title", site));
  // No own-command grants: the program's commands are refused.
  EXPECT_FALSE(judge_call(rules, "install_self_hosted", site));
}

TEST(ShellAccess, TheCoreDefaultSetHoldsNinetyTwoOperationsOfNineGroups) {
  auto ops = core_default_operations();
  std::set<std::string> unique(ops.begin(), ops.end());
  EXPECT_EQ(unique.size(), 92u);
  std::set<std::string> groups;
  for (const auto& op : ops) groups.insert(op.substr(0, op.find('.')));
  EXPECT_EQ(groups, (std::set<std::string>{"app", "event", "image", "menu", "path", "resources", "tray",
                                           "webview", "window"}));
  for (const auto& op : dialog_operations()) EXPECT_FALSE(unique.contains(op));
}

TEST(ShellAccess, TheCatalogueHoldsEveryOperationOfTheNineCoreGroups) {
  // group: granted by its default set, withheld from it.
  const std::map<std::string, std::pair<size_t, size_t>> counts = {
      {"app", {8, 7}},       {"event", {4, 0}}, {"image", {5, 0}},    {"menu", {22, 0}},    {"path", {8, 0}},
      {"resources", {1, 0}}, {"tray", {12, 0}}, {"webview", {4, 14}}, {"window", {28, 50}},
  };
  size_t total = 0;
  std::vector<std::string> withheld_window_operations;
  for (const auto& group : operation_catalogue()) {
    auto found = counts.find(group.name);
    if (found == counts.end()) continue;
    EXPECT_EQ(group.defaults.size(), found->second.first) << group.name;
    EXPECT_EQ(group.others.size(), found->second.second) << group.name;
    std::set<std::string> unique(group.defaults.begin(), group.defaults.end());
    unique.insert(group.others.begin(), group.others.end());
    EXPECT_EQ(unique.size(), group.defaults.size() + group.others.size()) << group.name << ": a name twice";
    total += unique.size();
    if (group.name == "window") withheld_window_operations = group.others;
  }
  EXPECT_EQ(total, 163u);
  const std::set<std::string> expected = {"create",
                                          "close",
                                          "destroy",
                                          "show",
                                          "hide",
                                          "center",
                                          "maximize",
                                          "unmaximize",
                                          "minimize",
                                          "unminimize",
                                          "toggle_maximize",
                                          "set_focus",
                                          "request_attention",
                                          "set_position",
                                          "set_size",
                                          "set_min_size",
                                          "set_max_size",
                                          "set_size_constraints",
                                          "start_dragging",
                                          "start_resize_dragging",
                                          "set_title",
                                          "set_icon",
                                          "set_decorations",
                                          "set_shadow",
                                          "set_effects",
                                          "set_background_color",
                                          "set_theme",
                                          "set_title_bar_style",
                                          "set_fullscreen",
                                          "set_simple_fullscreen",
                                          "set_always_on_top",
                                          "set_always_on_bottom",
                                          "set_visible_on_all_workspaces",
                                          "set_skip_taskbar",
                                          "set_content_protected",
                                          "set_progress_bar",
                                          "set_badge_count",
                                          "set_badge_label",
                                          "set_overlay_icon",
                                          "set_resizable",
                                          "set_maximizable",
                                          "set_minimizable",
                                          "set_closable",
                                          "set_enabled",
                                          "set_focusable",
                                          "set_ignore_cursor_events",
                                          "set_cursor_grab",
                                          "set_cursor_icon",
                                          "set_cursor_position",
                                          "set_cursor_visible"};
  std::set<std::string> got;
  for (const auto& op : withheld_window_operations) got.insert(op.substr(std::string("window.").size()));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace velmorrane::shell
