// The access judgement: rules as data, judged without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app_config.hpp"
#include "velmorrane/shell/access.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::shell {
namespace {

// A call from the document at `url` that window `label` shows.
CallSite shown_in(const std::string& label, const std::string& url) {
  return {.window_label = label, .document = CommittedDocument{.number = 1, .url = url}, .token = "t"};
}

TEST(ShellAccess, InstallerRulesAdmitOnlyTheirOperationsFromTheMainWindowOnTheAppOrigin) {
  const auto release = installer::installer_access_rules(false);
  const auto development = installer::installer_access_rules(true);
  struct Row {
    std::string operation;
    std::string url;
    std::string label;
    bool from_shown_document;  // else from none the window shows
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
      // Other windows, and documents the window does not show.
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
    CallSite site = shown_in(r.label, r.url);
    if (!r.from_shown_document) site.document.reset();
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

// A document's origin, as its web process serializes it, against the address
// the window committed.
TEST(ShellAccess, AnOriginIsTheOriginOfAnAddress) {
  struct Row {
    std::string url;
    std::string origin;
    bool has;
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:8/a?q#f", "http://127.0.0.1:8", true},
      {"http://127.0.0.1/x", "http://127.0.0.1", true},
      {"http://127.0.0.1:80/x", "http://127.0.0.1", true},
      {"app://localhost/index.html", "app://localhost", true},
      {"http://[::1]:8/", "http://[::1]:8", true},
      {"http://127.0.0.1:8/", "http://127.0.0.2:8", false},
      {"http://127.0.0.1:8/", "http://127.0.0.1:9", false},
      {"https://127.0.0.1/", "http://127.0.0.1", false},
      // Only an origin names one: no address, no opaque origin, no user.
      {"http://127.0.0.1:8/", "http://127.0.0.1:8/", false},
      {"http://127.0.0.1:8/a", "http://127.0.0.1:8/a", false},
      {"http://127.0.0.1:8/", "http://127.0.0.1:8?q", false},
      {"http://127.0.0.1:8/", "http://127.0.0.1:8#f", false},
      {"http://127.0.0.1:8/", "http://u@127.0.0.1:8", false},
      {"data:text/html,a", "null", false},
      {"data:text/html,a", "data:text/html,a", false},
      {"about:blank", "about:blank", false},
      {"null", "null", false},
      {"", "", false},
  };
  for (const auto& r : rows) EXPECT_EQ(has_origin(r.url, r.origin), r.has) << r.url << " ~ " << r.origin;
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
  auto rules = grant_operations({"window.title"}, {everywhere}, {"window"});
  CallSite site = shown_in("main", "app://localhost/");
  EXPECT_TRUE(judge_call(rules, "window.title", site));
  rules.denied.insert("window.title");
  EXPECT_FALSE(judge_call(rules, "window.title", site));
  // No own-command grants: the program's commands are refused.
  EXPECT_FALSE(judge_call(rules, "install_self_hosted", site));
}

// An admitted call says where it goes; a call from no document the window
// shows is refused unless nothing judges it (own commands of a program that
// has none).
TEST(ShellAccess, AdmittedCallsAreRoutedByTheirName) {
  AccessGrant app{.origin = OriginPattern::app_origin(), .windows = {"main"}};
  auto judged = grant_operations({"window.title"}, {app}, {"window"});
  judged.own_commands = {app};
  auto unjudged = judged;
  unjudged.judge_own_commands = false;
  struct Row {
    const char* what;
    const AccessRules& rules;
    std::string operation;
    bool shown;
    std::optional<CallRoute> route;  // none: refused
  };
  const std::vector<Row> rows = {
      {"an operation", judged, "window.title", true, CallRoute::Operation},
      {"an own command", judged, "install", true, CallRoute::OwnCommand},
      {"a name with a dot outside the groups", judged, "dialog.open", true, CallRoute::OwnCommand},
      {"an operation from no shown document", judged, "window.title", false, std::nullopt},
      {"an own command from no shown document", judged, "install", false, std::nullopt},
      {"an operation, own commands unjudged", unjudged, "window.title", false, std::nullopt},
      {"an unjudged own command", unjudged, "install", false, CallRoute::OwnCommand},
  };
  for (const auto& r : rows) {
    CallSite site = shown_in("main", "app://localhost/index.html");
    if (!r.shown) site.document.reset();
    auto route = judge_call(r.rules, r.operation, site);
    EXPECT_EQ(route ? std::optional<CallRoute>(*route) : std::nullopt, r.route) << r.what;
  }
}

TEST(ShellOperationTable, TheDefaultSetsHoldTheGrantedOperationsOfEachGroup) {
  // group: granted by its default set, withheld from it (163 in the nine
  // core groups, 92 of them granted).
  const std::map<std::string, std::pair<size_t, size_t>> counts = {
      {"app", {8, 7}},      {"event", {4, 0}},     {"image", {5, 0}}, {"menu", {22, 0}},
      {"path", {8, 0}},     {"resources", {1, 0}}, {"tray", {12, 0}}, {"webview", {4, 14}},
      {"window", {28, 50}}, {"dialog", {0, 5}},    {"fs", {0, 6}},    {"process", {0, 2}},
      {"shell", {0, 4}},
  };
  std::set<std::string> names;
  for (const auto& group : operation_catalogue()) {
    ASSERT_TRUE(counts.contains(group.name)) << group.name;
    EXPECT_EQ(group.defaults.size(), counts.at(group.name).first) << group.name;
    EXPECT_EQ(group.others.size(), counts.at(group.name).second) << group.name;
    for (const auto& list : {group.defaults, group.others}) {
      for (const auto& name : list) {
        EXPECT_TRUE(name.starts_with(group.name + ".")) << name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
      }
    }
  }
  EXPECT_EQ(core_default_operations().size(), 92u);
  EXPECT_EQ(dialog_operations(), (std::vector<std::string>{"dialog.open", "dialog.message"}));
}

// What the pages of both programs are granted either runs or answers a fixed
// refusal; the refusals are exactly the sixteen the explorer documents.
TEST(ShellOperationTable, EveryGrantedNameIsServedOrHasItsFixedRefusal) {
  std::set<std::string> refused;
  auto granted = core_default_operations();
  for (const auto& name : dialog_operations()) granted.push_back(name);
  for (const auto& name : granted) {
    const OperationRow* row = find_operation(name);
    ASSERT_NE(row, nullptr) << name;
    if (row->handler == nullptr) {
      EXPECT_FALSE(refusal_of(*row).empty()) << name;
      refused.insert(name);
    }
  }
  std::set<std::string> expected = {"image.from_bytes", "image.from_path", "window.activity_name",
                                    "window.scene_identifier"};
  for (const auto& row : operation_table())
    if (row.group == "tray") expected.insert(row.name);
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(refusal_of(*find_operation("tray.create")), "plugin tray not found");
  EXPECT_EQ(refusal_of(*find_operation("window.set_title")), "Command window.set_title not found");
  // Nothing outside the grants is served.
  for (const auto& row : operation_table()) {
    bool is_granted = std::find(granted.begin(), granted.end(), row.name) != granted.end();
    EXPECT_TRUE(row.handler == nullptr || is_granted) << row.name;
  }
}

// docs/page-operations.md carries the table as the shell builds it.
TEST(ShellOperationTable, TheDocumentedTableIsTheTable) {
  std::ifstream in(std::string(VELMORRANE_SOURCE_DIR) + "/docs/page-operations.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string begin = "<!-- operations table: begin -->\n", end = "<!-- operations table: end -->";
  auto from = text.str().find(begin);
  auto to = text.str().find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(text.str().substr(from + begin.size(), to - from - begin.size()), operations_markdown())
      << "run build/libs/velmorrane-shell/velmorrane-operations-table --write docs/page-operations.md";
}

}  // namespace
}  // namespace velmorrane::shell
