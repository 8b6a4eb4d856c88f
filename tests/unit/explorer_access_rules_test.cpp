#include "explorer/access_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "explorer/context.hpp"
#include "explorer/windows.hpp"
#include "toolkit_stand_in.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::explorer {
namespace {

Result<shell::CallRoute> judge(const shell::AccessRules& rules, const std::string& op, const std::string& url,
                               const std::string& label) {
  return shell::judge_call(rules, op,
                           shell::CallSite{.window_label = label,
                                           .document = shell::CommittedDocument{.number = 1, .url = url},
                                           .token = "t"});
}

TEST(ExplorerAccessRules, PagesAndWindowsAreJudgedByParsedOrigin) {
  const auto rules = explorer_access_rules();
  const std::string app = std::string(shell::APP_ORIGIN);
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
      // Another edge port, localhost and the default edge name on any port.
      {"http://127.0.0.1:8080/", "main", true},
      {"http://127.0.0.1/", "main", true},
      {"http://localhost:35480/x", "content-12", true},
      {"http://LOCALHOST:9/", "content-3", true},
      {"http://velmorrane.localhost/", "content-1", true},
      {"http://velmorrane.localhost:443/x", "main", true},
      // The app-private origin.
      {app + "/index.html", "main", true},
      {app + "/", "content-0", true},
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
      {"blob:http://127.0.0.1:35480/7d3f", "main", false},
      {"blob:" + app + "/7d3f", "main", false},
      {"http://velmorrane.localhost.evil.example/", "main", false},
      {"http://velmorrane.localhostx/", "main", false},
      {"http://x.velmorrane.localhost/", "main", false},
      {"http://127.0.0.1.evil.example:35480/", "main", false},
      {"http://localhost.evil.example/", "main", false},
      {"http://%6cocalhost:35480/", "main", false},
      {app + ".evil.example/", "main", false},
  };
  for (const auto& row : rows) {
    auto verdict = judge(rules, "window.title", row.url, row.label);
    EXPECT_EQ(verdict.ok(), row.admitted) << row.url << " in " << row.label;
    if (!row.admitted && !verdict.ok()) {
      EXPECT_EQ(verdict.error(), "Command window.title not allowed by ACL");
    }
  }
}

TEST(ExplorerAccessRules, OnlyTheDefaultSetsAreAdmitted) {
  const auto rules = explorer_access_rules();
  EXPECT_EQ(rules.allowed.size(), 92u);
  EXPECT_TRUE(rules.denied.empty());
  for (const auto& [op, grants] : rules.allowed) {
    EXPECT_EQ(grants.size(), 8u) << op;
    EXPECT_TRUE(judge(rules, op, "http://127.0.0.1:35480/", "main").ok()) << op;
  }
  struct Row {
    std::string op;
    bool admitted;
  };
  const std::vector<Row> rows = {
      {"app.name", true},
      {"app.version", true},
      {"app.identifier", true},
      {"tray.create", true},
      {"image.from_bytes", true},
      {"window.scene_identifier", true},
      {"webview.toggle_inspector", true},
      {"window.list", true},
      {"window.set_title", false},
      {"window.set_size", false},
      {"window.close", false},
      {"webview.create", false},
      {"app.default_window_icon", false},
      {"app.set_theme", false},
      {"window.", false},
      // Groups the explorer does not carry: not judged (answered "not found").
      {"dialog.open", true},
      {"shell.execute", true},
      {"fs.read_file", true},
      {"process.exit", true},
  };
  for (const auto& row : rows) {
    auto verdict = judge(rules, row.op, "http://127.0.0.1:35480/", "main");
    EXPECT_EQ(verdict.ok(), row.admitted) << row.op;
    if (!row.admitted && !verdict.ok()) {
      EXPECT_EQ(verdict.error(), "Command " + row.op + " not allowed by ACL");
    }
  }
  // Every operation the catalogue withholds from the default sets is refused.
  size_t withheld = 0;
  const auto core = shell::core_groups();
  for (const auto& group : shell::operation_catalogue()) {
    if (std::find(core.begin(), core.end(), group.name) == core.end()) continue;
    for (const auto& op : group.others) {
      ++withheld;
      for (const char* label : {"main", "content-0"}) {
        auto verdict = judge(rules, op, "http://127.0.0.1:35480/", label);
        EXPECT_FALSE(verdict.ok()) << op << " in " << label;
        if (!verdict.ok()) {
          EXPECT_EQ(verdict.error(), "Command " + op + " not allowed by ACL");
        }
      }
    }
  }
  EXPECT_GE(withheld, 71u) << "7 application, 14 web view and 50 window operations at least";
}

// Through the real bridge and the shell's operations, over a stand-in
// toolkit whose web views have no inspector.
TEST(ExplorerAccessRules, CallsAnswerWhatStoppedThem) {
  auto built = application_context_builder(embedded_page_files(), default_window_icon());
  ASSERT_TRUE(built.ok()) << built.error();
  auto ctx = built->shell;
  ctx.windows = {explorer_webview_builder("main", "http://127.0.0.1:35480/")};
  auto owned = std::make_unique<testing::FakeToolkit>();
  owned->script = [](testing::FakeToolkit& t) {
    struct Row {
      std::string operation;
      std::string url;
      std::string answer;
    };
    const std::string edge = "http://127.0.0.1:35480/";
    const std::vector<Row> rows = {
        {"app.name", edge, R"("Velmorrane")"},
        // Outside the feature groups: not judged, and nothing runs it.
        {"no_such_command", edge, R"("Command no_such_command not found")"},
        {"no_such_command", "data:text/html,x", R"("Command no_such_command not found")"},
        {"files.open", edge, R"("Command files.open not found")"},
        // Admitted, but nothing serves it.
        {"window.activity_name", edge, R"("Command window.activity_name not found")"},
        // Extensions the explorer does not carry.
        {"dialog.open", edge, R"("Command dialog.open not found")"},
        {"fs.read_file", edge, R"("Command fs.read_file not found")"},
        {"process.exit", edge, R"("Command process.exit not found")"},
        {"shell.open", edge, R"("Command shell.open not found")"},
        {"tray.create", edge, R"("plugin tray not found")"},
        {"webview.toggle_inspector", edge, R"("the web inspector is not enabled")"},
        // Refused.
        {"window.set_title", edge, R"("Command window.set_title not allowed by ACL")"},
        {"app.name", "data:text/html,x", R"("Command app.name not allowed by ACL")"},
    };
    for (const auto& row : rows) {
      std::optional<shell::BridgeReply> reply;
      // Calls are judged by the document the window has committed, whose
      // web process reads its origin (opaque for a data: page).
      t.events->on_document_committed("main", row.url);
      const std::string origin = row.url == edge ? "http://127.0.0.1:35480" : "null";
      t.events->on_call({.site = {.window_label = "main", .document = {}, .token = "t"},
                         .reported_origin = origin,
                         .command = row.operation,
                         .args_json = "{}"},
                        [&](shell::BridgeReply r) { reply = r; });
      t.drain();
      ASSERT_TRUE(reply.has_value()) << row.operation;
      EXPECT_EQ(reply->json, row.answer) << row.operation << " from " << row.url;
    }
  };
  shell::WindowBackend backend(std::move(owned), std::nullopt);
  auto no_commands = [](const shell::Invocation&, shell::Responder) { return false; };
  ASSERT_TRUE(backend.run(ctx, no_commands, {}));
}

TEST(ExplorerContext, IdentityPageAndIcon) {
  auto context = application_context_builder(embedded_page_files(), default_window_icon());
  ASSERT_TRUE(context.ok()) << context.error();
  EXPECT_EQ(context->shell.product_name, "Velmorrane");
  EXPECT_EQ(context->shell.version, "0.1.0");
  EXPECT_EQ(context->shell.identifier, "app.velmorrane.explorer");
  EXPECT_TRUE(context->shell.windows.empty());
  EXPECT_EQ(context->shell.package.version.minor, 1u);
  EXPECT_EQ(context->shell.package.package_name, "velmorrane-explorer");
  EXPECT_EQ(context->shell.package.description, "Velmorrane home server file explorer");
  EXPECT_EQ(context->shell.default_icon.width, 32u);
  EXPECT_EQ(context->shell.default_icon.pixels.size(), 4096u);

  auto files = context->shell.files.list();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].path, "/index.html");
  auto page = context->shell.files.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page,
            "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
            "    <title>Velmorrane</title>\n  </head>\n  <body></body>\n</html>\n");
  // Any path of the app-private origin ends at the placeholder, with no policy.
  auto served = shell::serve_embedded(context->shell.files, "/no/such/page", context->shell.serving);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, *page);
  for (const auto& [name, value] : served.headers) EXPECT_NE(name, "Content-Security-Policy");
}

TEST(ExplorerContext, SemanticVersions) {
  for (const char* good : {"0.1.0", "1.2.3-beta.1", "1.2.3+build.5", "10.20.30-rc.1+x"})
    EXPECT_TRUE(shell::parse_semantic_version(good).ok()) << good;
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                          "99999999999999999999.0.0"})
    EXPECT_FALSE(shell::parse_semantic_version(bad).ok()) << bad;
}

}  // namespace
}  // namespace velmorrane::explorer
