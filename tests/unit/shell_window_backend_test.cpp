// The window backend's own logic over a stand-in toolkit: the window
// registry, pop-ups and their failures, focus, navigation, the app origin,
// dialogs and exit requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "toolkit_stand_in.hpp"
#include "velmorrane/shell/operations/table.hpp"
#include "velmorrane/shell/webview.hpp"
#include "velmorrane/shell/window_records.hpp"

namespace velmorrane::shell {
namespace {

using testing::FakeToolkit;

AppContext context() {
  AppContext ctx;
  ctx.product_name = "Test";
  ctx.identifier = "app.test";
  unsigned n = 0;
  ctx.windows.push_back({.label = "main",
                         .url = "index.html",
                         .title = "T",
                         .width = 800,
                         .height = 600,
                         .popup_label = [n](const std::string&) mutable -> Result<std::string> {
                           return "content-" + std::to_string(n++);
                         },
                         .popup = {},
                         .place = {},
                         .popup_failed = {}});
  ctx.windows.push_back({.label = "side",
                         .url = "data:text/html,x",
                         .title = "S",
                         .width = 1,
                         .height = 1,
                         .popup_label = {},
                         .popup = {},
                         .place = {},
                         .popup_failed = {}});
  ctx.files = EmbeddedFileTable(std::vector<EmbeddedFile>{{"/index.html", brotli_compress("<p>")}});
  AccessGrant app{.origin = OriginPattern::app_origin(), .windows = {"main"}};
  ctx.access = grant_operations(dialog_operations(), {app}, {"dialog"});
  ctx.navigation = std::vector<OriginPattern>{OriginPattern::app_origin()};
  return ctx;
}

// A call from the window's page, whose process read the security origin
// `reported` from the calling document.
BridgeReply call_from(FakeToolkit& tk, const std::string& label, const std::string& reported,
                      const std::string& command, const std::string& args = "{}") {
  // Field by field: GCC 12 takes the nested designated form's strings for
  // uninitialised in a release build.
  BridgeCall call;
  call.site.window_label = label;
  call.reported_origin = reported;
  call.command = command;
  call.args_json = args;
  std::optional<BridgeReply> reply;
  tk.events->on_call(std::move(call), [&](BridgeReply r) { reply = r; });
  tk.drain();
  EXPECT_TRUE(reply.has_value()) << command;
  return reply.value_or(BridgeReply{});
}

// A call from the app page the window shows.
BridgeReply call(FakeToolkit& tk, const std::string& command, const std::string& args,
                 const std::string& label = "main") {
  tk.events->on_document_committed(label, "app://localhost/index.html");
  return call_from(tk, label, std::string(APP_ORIGIN), command, args);
}

TEST(ShellWindowBackend, OpensConfiguredWindowsAndEndsWhenTheLastCloses) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  bool setup_ran = false;
  tk.script = [](FakeToolkit& t) {
    t.events->on_window_closed("side");
    EXPECT_FALSE(t.quit_called);
    t.events->on_window_closed("main");
    EXPECT_TRUE(t.quit_called);
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  auto ran = backend.run(ctx, {}, [&](Application&) {
    setup_ran = true;
    return Status{};
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran, 0);
  EXPECT_TRUE(setup_ran);
  EXPECT_EQ(tk.created,
            (std::vector<std::string>{"main app://localhost/index.html ", "side data:text/html,x "}));
}

TEST(ShellWindowBackend, PopUpsNavigationAndTheAppOrigin) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  tk.script = [](FakeToolkit& t) {
    EXPECT_EQ(t.events->on_new_window("main", "app://localhost/a.html", false), "content-0");
    EXPECT_EQ(t.events->on_new_window("main", "x", false), "content-1");
    EXPECT_EQ(t.events->on_new_window("content-0", "x", false), "content-2")
        << "a pop-up's pop-ups are pop-ups, from one counter";
    EXPECT_EQ(t.events->on_new_window("side", "app://localhost/", false), std::nullopt)
        << "no pop-up handler: refused";
    EXPECT_EQ(t.created,
              (std::vector<std::string>{"main app://localhost/index.html ", "side data:text/html,x ",
                                        "content-0 app://localhost/a.html main", "content-1 x main",
                                        "content-2 x content-0"}))
        << "pop-ups are built like every window, with their opener";

    EXPECT_TRUE(t.events->allow_navigation("main", "app://localhost/other.html"));
    EXPECT_FALSE(t.events->allow_navigation("main", "http://127.0.0.1:35480/"));
    EXPECT_FALSE(t.events->allow_navigation("main", "file:///etc/passwd"));

    EXPECT_EQ(t.events->on_app_request("/").status, 200);
    EXPECT_EQ(t.events->on_app_request("/nothing").status, 404);
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// Every way a pop-up can get no window reaches its opener's handler, leaves
// nothing registered, and the next request is served.
TEST(ShellWindowBackend, APopUpThatGetsNoWindowTellsItsOpenerWhy) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  WindowBackend backend(std::move(owned), std::nullopt);
  std::vector<std::string> told;
  std::vector<std::string> labels = {"p-0", "p-0", "p-1", "p-2", "p-3"};
  WindowConfig opener{.label = "main",
                      .url = "index.html",
                      .title = "T",
                      .width = 800,
                      .height = 600,
                      .popup_label = {},
                      .popup = [&labels](const std::string& url) -> Result<WindowConfig> {
                        if (url == "refuse:") return fail("handler says no");
                        auto label = labels.front();
                        labels.erase(labels.begin());
                        return WindowConfig{.label = label,
                                            .url = {},
                                            .title = "P",
                                            .width = 1,
                                            .height = 1,
                                            .popup_label = {},
                                            .popup = {},
                                            .place = {},
                                            .popup_failed = {}};
                      },
                      .place = {},
                      .popup_failed = [&told](const std::string& why) { told.push_back(why); }};
  tk.script = [&](FakeToolkit& t) {
    EXPECT_EQ(t.events->on_new_window("main", "http://a/", false), "p-0");
    struct Row {
      const char* what;
      std::string url;
      std::optional<std::string> toolkit_error;
      std::string told;
    };
    const std::vector<Row> rows = {
        {"the handler refuses", "refuse:", std::nullopt, "handler says no"},
        {"the label is taken", "http://b/", std::nullopt, "a window labelled p-0 is already open"},
        {"the toolkit cannot build it", "http://c/", "no room for p-1", "no room for p-1"},
    };
    for (const auto& row : rows) {
      told.clear();
      t.fail_next_window = row.toolkit_error;
      EXPECT_EQ(t.events->on_new_window("main", row.url, false), std::nullopt) << row.what;
      EXPECT_EQ(told, std::vector<std::string>{row.told}) << row.what;
    }
    EXPECT_FALSE(backend.has_window("p-1")) << "a window that was not built stays unregistered";
    EXPECT_FALSE(backend.focus_window("p-1"));
    told.clear();
    EXPECT_EQ(t.events->on_new_window("main", "http://d/", false), "p-2") << "the next request is served";
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(backend.has_window("p-2"));
    EXPECT_TRUE(backend.focus_window("main"));
    EXPECT_EQ(t.focused, std::vector<std::string>{"main"});
  };
  AppContext ctx = context();
  ctx.windows = {opener};
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// However they open (from the program's window or from another pop-up), at
// most MAX_OPEN_POPUPS pop-ups are open at once; a closed one makes room.
TEST(ShellWindowBackend, PopUpsOpenAtOnceAreBounded) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  WindowBackend backend(std::move(owned), std::nullopt);
  std::vector<std::string> told;
  tk.script = [&](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    for (std::size_t n = 0; n < MAX_OPEN_POPUPS; ++n) {
      const std::string opener = n % 2 == 0 ? "main" : "content-" + std::to_string(n - 1);
      ASSERT_EQ(t.events->on_new_window(opener, "app://localhost/p.html", false),
                "content-" + std::to_string(n));
      t.events->on_document_committed("content-" + std::to_string(n), "app://localhost/p.html");
    }
    EXPECT_EQ(t.events->on_new_window("main", "http://a/", false), std::nullopt);
    EXPECT_EQ(told, std::vector<std::string>{"at most " + std::to_string(MAX_OPEN_POPUPS) +
                                             " pop-up windows may be open at once"});
    EXPECT_EQ(t.events->on_new_window("content-4", "http://a/", false), std::nullopt) << "nor from a pop-up";
    t.events->on_window_closed("content-3");
    EXPECT_EQ(t.events->on_new_window("main", "http://a/", false),
              "content-" + std::to_string(MAX_OPEN_POPUPS));
    t.events->on_document_committed("main", "app://localhost/index.html#again");
    EXPECT_EQ(t.events->on_new_window("main", "http://a/", false), std::nullopt);
    EXPECT_EQ(told.size(), 3u) << "once per document: main's, content-4's, main's next";
  };
  AppContext ctx = context();
  ctx.windows[0].popup_failed = [&told](const std::string& why) { told.push_back(why); };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

TEST(ShellWindowBackend, DialogOperationsCheckTheirArgumentsAndAnswer) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  tk.script = [](FakeToolkit& t) {
    struct Row {
      std::string operation;
      std::string args;
      bool ok;
      std::string json;
    };
    const std::vector<Row> rows = {
        {"dialog.open", R"({"directory":true,"multiple":false,"title":"Pick"})", true, R"("/chosen")"},
        {"dialog.message", R"({"message":"%s%n <b>x</b>","title":"Q","kind":"warning","buttons":"YesNo"})",
         true, "true"},
        {"dialog.message", R"({"message":"done"})", true, "false"},
        {"dialog.message", R"({"title":"Q"})", false, ""},
        {"dialog.message", R"({"message":"m","kind":"loud"})", false, ""},
        {"dialog.message", R"({"message":"m","buttons":"Maybe"})", false, ""},
        {"dialog.open", R"({"directory":"yes"})", false, ""},
    };
    for (const auto& r : rows) {
      auto reply = call(t, r.operation, r.args);
      EXPECT_EQ(reply.ok, r.ok) << r.operation << " " << r.args << " -> " << reply.json;
      if (r.ok) {
        EXPECT_EQ(reply.json, r.json) << r.args;
      }
    }
    EXPECT_EQ(t.messages, (std::vector<std::string>{"choose Pick folder", "ask main Q: %s%n <b>x</b>",
                                                    "ask main : done"}))
        << "texts reach the toolkit unchanged";
    EXPECT_FALSE(call(t, "dialog.open", "{}", "side").ok) << "the rules name the window";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// The page's process only says where a call comes from; the window's
// committed document decides.
TEST(ShellWindowBackend, CallsAreJudgedByTheDocumentTheWindowShows) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  tk.script = [](FakeToolkit& t) {
    const std::string app = "app://localhost/index.html";
    const std::string outside = "http://127.0.0.2:9/outside.html";
    const std::string app_origin(APP_ORIGIN);
    auto refused = [](const BridgeReply& reply) {
      return reply.json == R"("Command whoami not allowed by ACL")";
    };
    EXPECT_TRUE(refused(call_from(t, "main", app_origin, "whoami"))) << "no document shown yet";
    t.events->on_document_committed("main", app);
    EXPECT_EQ(call_from(t, "main", app_origin, "whoami").json, R"({"window":"main"})");
    // Only the calling document's own origin places it in the window's
    // document: an address, an opaque origin or another origin (an error or
    // about:blank page that took its opener's) places it nowhere.
    for (const auto& reported : {app, std::string("null"), std::string("http://127.0.0.2:9"), std::string()})
      EXPECT_TRUE(refused(call_from(t, "main", reported, "whoami"))) << reported;
    // The window moves on to an outside page: a late call of the app page and
    // the outside page's own calls are both refused.
    t.events->on_document_committed("main", outside);
    EXPECT_TRUE(refused(call_from(t, "main", app_origin, "whoami")));
    EXPECT_TRUE(refused(call_from(t, "main", "http://127.0.0.2:9", "whoami")));
    t.events->on_document_committed("main", app);
    EXPECT_TRUE(call_from(t, "main", app_origin, "whoami").ok);
    // A load that fails leaves nothing admitted, also the page shown before.
    t.events->on_load_failed("main", "http://127.0.0.1:9/", "Could not connect: Connection refused");
    EXPECT_TRUE(refused(call_from(t, "main", app_origin, "whoami")));
    t.events->on_window_closed("side");
    t.events->on_document_committed("side", app);
    EXPECT_TRUE(refused(call_from(t, "side", app_origin, "whoami"))) << "a closed window shows nothing";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.access.own_commands = {{.origin = OriginPattern::app_origin(), .windows = {"*"}}};
  InvokeHandler whoami = [](const Invocation& call, Responder respond) {
    respond(Json{{"window", call.window_label}});
    return true;
  };
  ASSERT_TRUE(backend.run(ctx, whoami, {}));
}

// Windows whose web process ended are told one after the other; once the main
// loop runs on, each loads its page again and the program hears of it once.
TEST(ShellWindowBackend, AWindowWhoseWebProcessEndedLoadsItsPageAgain) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  std::vector<std::string> told;
  tk.script = [&told](FakeToolkit& t) {
    ASSERT_EQ(t.events->on_new_window("main", "app://localhost/a.html", false), "content-0");
    t.events->on_document_committed("main", "app://localhost/elsewhere.html");
    t.events->on_document_committed("content-0", "app://localhost/a.html");
    t.events->on_document_committed("content-0", "http://127.0.0.1:9/b.html");
    t.events->on_document_committed("side", "data:text/html,x");

    t.events->on_web_process_ended("main", ProcessEnd::Crashed);
    t.events->on_web_process_ended("content-0", ProcessEnd::Crashed);
    t.events->on_web_process_ended("gone", ProcessEnd::Crashed);
    EXPECT_TRUE(t.navigated.empty()) << "not while the toolkit reports";
    t.drain();
    EXPECT_EQ(t.navigated, (std::vector<std::string>{"main app://localhost/index.html",
                                                     "content-0 http://127.0.0.1:9/b.html"}))
        << "the main window its own page, the pop-up the last page it showed";
    EXPECT_EQ(told, std::vector<std::string>{"the web process of main, content-0 ended (crashed); "
                                             "loading their pages again"});
    EXPECT_FALSE(call_from(t, "main", std::string(APP_ORIGIN), "dialog.open").ok)
        << "no call until the page is shown again";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.web_process_ended = [&told](const std::string& message) { told.push_back(message); };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// The page a data: address carries.
std::string data_page(const std::string& url) {
  std::string page;
  for (std::size_t i = url.find(',') + 1; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      page += char(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      page += url[i];
    }
  }
  return page;
}

// A window given up (the charging rules are ReloadLimiter's) says why in a
// notice that links to its page, shows that notice again after later ends,
// and the program is told once. Reload, or the notice's link, brings it back
// with its page and fresh limits.
TEST(ShellWindowBackend, AGivenUpWindowSaysWhyAndComesBackWhenAsked) {
  struct Case {
    std::string window;  // "main" (the program's) or "content-0" (a pop-up of main)
    std::string page;
    bool by_link;  // else by Reload
  };
  const std::vector<Case> cases = {
      {"main", "app://localhost/index.html", false},
      {"main", "app://localhost/index.html", true},
      {"content-0", "http://127.0.0.2:9/p.html", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.window + (row.by_link ? " by link" : " by Reload"));
    auto owned = std::make_unique<FakeToolkit>();
    std::vector<std::string> told;
    owned->script = [&](FakeToolkit& t) {
      if (row.window != "main") {
        ASSERT_EQ(t.events->on_new_window("main", row.page, false), "content-0");
      }
      // Each end finds the page shown; what the window loads next.
      auto end = [&] {
        t.events->on_document_committed(row.window, row.page);
        t.navigated.clear();
        t.events->on_web_process_ended(row.window, ProcessEnd::Crashed);
        t.drain();
        EXPECT_EQ(t.navigated.size(), 1u);
        return t.navigated.empty() ? std::string() : t.navigated.front().substr(row.window.size() + 1);
      };
      for (int i = 0; i < 3; ++i) EXPECT_EQ(end(), row.page);
      const std::string notice = end();
      const std::string page = data_page(notice);
      EXPECT_NE(
          page.find("<p>This page was not loaded again: its web process ended more than 3 times within a "
                    "minute.</p>"),
          std::string::npos)
          << page;
      EXPECT_NE(page.find("<a href=\"" + row.page + "\">"), std::string::npos) << page;
      EXPECT_TRUE(t.events->allow_navigation(row.window, notice))
          << "its notice passes the navigation filter";
      t.events->on_document_committed(row.window, notice);
      t.navigated.clear();
      t.events->on_web_process_ended(row.window, ProcessEnd::Crashed);
      t.drain();
      EXPECT_EQ(t.navigated, std::vector<std::string>{row.window + " " + notice}) << "its notice again";
      EXPECT_EQ(told.size(), 4u) << "told once that it was given up";

      t.navigated.clear();
      if (row.by_link) {
        EXPECT_TRUE(t.events->allow_navigation(row.window, row.page));
      } else {
        EXPECT_TRUE(t.events->reload_instead(row.window));
        t.drain();
        EXPECT_EQ(t.navigated, std::vector<std::string>{row.window + " " + row.page});
      }
      EXPECT_FALSE(t.events->reload_instead(row.window)) << "a window that was not given up reloads as usual";
      for (int i = 0; i < 3; ++i) EXPECT_EQ(end(), row.page) << "its limits start afresh";
      EXPECT_TRUE(end().starts_with("data:"));
    };
    WindowBackend backend(std::move(owned), std::nullopt);
    auto ctx = context();
    ctx.navigation.reset();
    ctx.web_process_ended = [&told](const std::string& message) { told.push_back(message); };
    ASSERT_TRUE(backend.run(ctx, {}, {}));
    EXPECT_EQ(told.front(), "the web process of " + row.window + " ended (crashed); loading its page again");
  }
}

// The program's words when windows of one web process are given up.
TEST(ShellWindowBackend, GivenUpWindowsAreNamedWithWhy) {
  auto owned = std::make_unique<FakeToolkit>();
  std::vector<std::string> told;
  owned->script = [&told](FakeToolkit& t) {
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2:9/to-file", false), "content-0");
    t.events->on_document_committed("main", "app://localhost/index.html");
    for (int i = 0; i < 4; ++i) {
      t.events->on_web_process_ended("main", ProcessEnd::Crashed);
      t.events->on_web_process_ended("content-0", ProcessEnd::Crashed);
      t.drain();
    }
    t.events->on_document_committed("main", "app://localhost/index.html");
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.web_process_ended = [&told](const std::string& message) { told.push_back(message); };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(told[2], "the web process of main, content-0 ended (crashed); loading their pages again");
  EXPECT_EQ(
      told[3],
      "the web process of main, content-0 ended (crashed); loading main again; not loading content-0 again: "
      "its web process ended more than 3 times within a minute");
}

// An end of the web process while some of its windows were loading a page is
// theirs alone: a pop-up whose page ends the process as it loads is given up,
// and main, shown and idle each time, keeps coming back. Pop-ups are loaded
// again only once the windows the program opened have loaded.
TEST(ShellWindowBackend, TheWindowLoadingAPageIsChargedForTheEnd) {
  auto owned = std::make_unique<FakeToolkit>();
  std::vector<std::string> told;
  owned->script = [&told](FakeToolkit& t) {
    t.hold_loads = true;
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2:9/to-file", false), "content-0");
    t.events->on_document_committed("main", "app://localhost/index.html");
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      t.events->on_loading("content-0", true);
      t.events->on_web_process_ended("main", ProcessEnd::Crashed);
      t.events->on_web_process_ended("content-0", ProcessEnd::Crashed);
      t.navigated.clear();
      t.drain();
      ASSERT_FALSE(t.navigated.empty());
      EXPECT_EQ(t.navigated.front(), "main app://localhost/index.html");
      if (round < 3) {
        EXPECT_EQ(t.navigated.size(), 1u) << "the pop-up waits for main";
        t.events->on_document_committed("main", "app://localhost/index.html");
        t.events->on_loading("main", false);
        t.drain();
        ASSERT_EQ(t.navigated.size(), 2u);
        EXPECT_EQ(t.navigated.back(), "content-0 http://127.0.0.2:9/to-file");
      } else {
        ASSERT_EQ(t.navigated.size(), 2u) << "main, and the pop-up's notice";
        EXPECT_TRUE(t.navigated.back().starts_with("content-0 data:")) << t.navigated.back();
      }
    }
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.web_process_ended = [&told](const std::string& message) { told.push_back(message); };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
  ASSERT_EQ(told.size(), 4u);
  EXPECT_EQ(
      told[3],
      "the web process of main, content-0 ended (crashed); loading main again; not loading content-0 again: "
      "its web process ended more than 3 times within a minute");
}

// Every window refuses addresses it cannot show, before the program's own
// filter; one that shows no page yet says why instead.
TEST(ShellWindowBackend, NavigationToWhatNoWindowCanShowIsRefused) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://127.0.0.2:9/", true},
      {"HTTPS://example.test/", true},
      {"app://localhost/index.html", true},
      {"about:blank", true},
      {"data:text/html,x", true},
      {"blob:http://127.0.0.1:9/0a1b", true},
      {"file:///etc/hostname", false},
      {"FILE:///etc/hostname", false},
      {"ftp://127.0.0.1/x", false},
      {"mailto:someone@example.test", false},
      {"javascript:alert(1)", false},
      {"x-custom:thing", false},
      {"no-scheme-here", false},
      {"", false},
  };
  // A program that filters no navigation: a shown page stays.
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [&cases](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    for (const auto& [url, shown] : cases) {
      EXPECT_EQ(t.events->allow_navigation("main", url), shown) << url;
      t.drain();
    }
    EXPECT_TRUE(t.navigated.empty());
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.navigation.reset();
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

TEST(ShellWindowBackend, AWindowLeftWithoutAPageSaysWhy) {
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [](FakeToolkit& t) {
    EXPECT_FALSE(t.events->allow_navigation("main", "x-custom:thing"));
    EXPECT_FALSE(t.events->allow_navigation("main", "x-" + std::string(100, 'y') + ":z"));
    t.drain();
    ASSERT_EQ(t.navigated.size(), 2u);
    EXPECT_NE(data_page(t.navigated[0]).find("<p>This window cannot open x-custom: addresses.</p>"),
              std::string::npos);
    EXPECT_NE(data_page(t.navigated[1]).find("<p>This window cannot open this kind of address.</p>"),
              std::string::npos);
    EXPECT_NE(data_page(t.navigated[1]).find("<title>Test</title>"), std::string::npos);
    const std::string notice = t.navigated[1].substr(std::string("main ").size());
    EXPECT_TRUE(t.events->allow_navigation("main", notice)) << "past the program's filter";
    EXPECT_FALSE(t.events->allow_navigation("main", "data:text/html,other"));
    t.events->on_document_committed("main", notice);
    auto from_notice = call_from(t, "main", "null", "dialog.open");
    EXPECT_FALSE(from_notice.ok) << "the notice has no access to the bridge";
    EXPECT_EQ(from_notice.json, "\"Command dialog.open not allowed by ACL\"");

    // The engine may drop a pop-up's address without asking: it says why too.
    t.navigated.clear();
    ASSERT_EQ(t.events->on_new_window("main", "file:///etc/hostname", false), "content-0");
    t.drain();
    ASSERT_EQ(t.navigated.size(), 1u);
    EXPECT_TRUE(t.navigated[0].starts_with("content-0 data:")) << t.navigated[0];
    EXPECT_NE(data_page(t.navigated[0]).find("<p>This window cannot open file: addresses.</p>"),
              std::string::npos);

    // A page that could not be loaded: the window says why instead of the
    // engine's own page, a long sentence cut short.
    t.navigated.clear();
    const std::string edge = "app://localhost/x?a=\"<b>";
    t.events->on_load_failed("main", edge, "Could not connect: Connection refused");
    t.events->on_load_failed("content-0", "file:///etc/hostname", std::string(300, 'x'));
    t.events->on_load_failed("gone", edge, "Could not connect: Connection refused");
    t.drain();
    ASSERT_EQ(t.navigated.size(), 2u);
    EXPECT_TRUE(t.navigated[0].starts_with("main data:")) << t.navigated[0];
    EXPECT_NE(data_page(t.navigated[0])
                  .find("<p>This page could not be loaded: Could not connect: Connection "
                        "refused.</p><p><a href=\"app://localhost/x?a=&quot;&lt;b&gt;\">Load the page "
                        "again</a></p>"),
              std::string::npos)
        << data_page(t.navigated[0]);
    EXPECT_NE(data_page(t.navigated[1])
                  .find("<p>This page could not be loaded: " + std::string(240, 'x') + "...</p></body>"),
              std::string::npos)
        << "no link to an address no window shows";

    // Reload on the notice tries the address again; once another page is
    // shown, Reload is that page's own.
    const std::string main_notice = t.navigated[0].substr(std::string("main ").size());
    t.events->on_document_committed("main", main_notice);
    t.events->on_document_committed("content-0", t.navigated[1].substr(std::string("content-0 ").size()));
    EXPECT_FALSE(t.events->reload_instead("content-0"));
    t.navigated.clear();
    EXPECT_TRUE(t.events->reload_instead("main"));
    t.drain();
    EXPECT_EQ(t.navigated, std::vector<std::string>{"main " + edge});
    t.events->on_document_committed("main", edge);
    EXPECT_FALSE(t.events->reload_instead("main"));
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// Pop-ups asked for by pages not of the program's own stay a reserve below
// the bound: the program's own pages (of its start page's origin, or admitted
// by its rules) still open theirs. A page that keeps asking is told once.
TEST(ShellWindowBackend, OutsidePagesLeaveAReserveOfPopUpsToTheProgramsOwn) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  WindowBackend backend(std::move(owned), std::nullopt);
  std::vector<std::string> told;
  tk.script = [&](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2/", false), "content-0");
    t.events->on_document_committed("content-0", "http://127.0.0.2/");
    const std::size_t outside = MAX_OPEN_POPUPS - OUTSIDE_POPUP_RESERVE;
    std::size_t opened = 0;
    for (std::size_t n = 0; n < MAX_OPEN_POPUPS; ++n)
      opened += t.events->on_new_window("content-0", "http://127.0.0.2/p", false).has_value() ? 1u : 0u;
    EXPECT_EQ(opened, outside);
    EXPECT_EQ(told, std::vector<std::string>{"pages from other sites may open at most " +
                                             std::to_string(outside) + " pop-up windows at once"})
        << "told once for the document however often it asks";
    // An outside page in a window the program opened is held to it too.
    t.events->on_document_committed("side", "http://127.0.0.2/side");
    std::size_t from_side = 0;
    std::size_t from_main = 0;
    for (std::size_t n = 0; n < MAX_OPEN_POPUPS; ++n) {
      from_side += t.events->on_new_window("side", "http://127.0.0.2/q", false).has_value() ? 1u : 0u;
      from_main += t.events->on_new_window("main", "app://localhost/own.html", false).has_value() ? 1u : 0u;
    }
    EXPECT_EQ(from_side, 0u);
    EXPECT_EQ(from_main, OUTSIDE_POPUP_RESERVE - 1) << "the program's page takes the reserve, to the bound";
    // Room for one more, in the reserve: for the program's own pages only.
    t.events->on_window_closed("content-" + std::to_string(MAX_OPEN_POPUPS - 1));
    EXPECT_FALSE(t.events->on_new_window("content-0", "http://127.0.0.2/r", false).has_value());
    t.events->on_document_committed("content-0", "app://localhost/own.html");
    EXPECT_TRUE(t.events->on_new_window("content-0", "http://127.0.0.2/r", false).has_value())
        << "a pop-up showing the program's own page is not held to it";
  };
  AppContext ctx = context();
  ctx.windows[0].popup_failed = [&told](const std::string& why) { told.push_back(why); };
  ctx.windows[1].popup_label = [n = 0](const std::string&) mutable -> Result<std::string> {
    return "side-" + std::to_string(n++);
  };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
}

// A window the program opened whose load failed on an address not of the
// program's own says so and links to its start page; Reload loads that page.
// A pop-up, or a failure on the program's own address, tries the address.
TEST(ShellWindowBackend, ReloadAfterAFailureElsewhereLoadsTheStartPage) {
  struct Row {
    const char* what;
    std::string label;
    std::string failed;
    std::string reloads;
  };
  const std::vector<Row> rows = {
      {"main, an outside site", "main", "http://127.0.0.2:9/", "app://localhost/index.html"},
      {"main, a loopback port the rules do not admit", "main", "http://127.0.0.1:9/x",
       "app://localhost/index.html"},
      {"main, its own origin", "main", "app://localhost/other.html", "app://localhost/other.html"},
      {"a pop-up, an outside site", "content-0", "http://127.0.0.2:9/", "http://127.0.0.2:9/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto owned = std::make_unique<FakeToolkit>();
    owned->script = [&](FakeToolkit& t) {
      t.events->on_document_committed("main", "app://localhost/index.html");
      ASSERT_EQ(t.events->on_new_window("main", "app://localhost/p.html", false), "content-0");
      t.drain();
      t.navigated.clear();
      t.events->on_load_failed(row.label, row.failed, "Connection refused");
      t.drain();
      ASSERT_EQ(t.navigated.size(), 1u);
      EXPECT_NE(data_page(t.navigated[0]).find("<a href=\"" + row.reloads + "\">"), std::string::npos)
          << data_page(t.navigated[0]);
      t.events->on_document_committed(row.label, t.navigated[0].substr(row.label.size() + 1));
      t.navigated.clear();
      EXPECT_TRUE(t.events->reload_instead(row.label));
      t.drain();
      EXPECT_EQ(t.navigated, std::vector<std::string>{row.label + " " + row.reloads});
    };
    WindowBackend backend(std::move(owned), std::nullopt);
    ASSERT_TRUE(backend.run(context(), {}, {}));
  }
}

// A pop-up counts among outside pages' pop-ups when an outside page asked for
// it or for any window in its chain of openers, or when a frame of another
// site in an edge page asked for it; the main frame of that edge page says
// when it asks, and keeps the reserve.
TEST(ShellWindowBackend, PopUpsAskedForThroughOutsidePagesCountAmongTheirs) {
  struct Row {
    const char* what;
    std::function<void(ToolkitEvents&)> before;
    std::string opener;
    bool opens;            // while outside pages hold all they may
    bool gesture = false;  // the user's click started the request
  };
  const std::vector<Row> rows = {
      {"an edge page that an outside page opened",
       [](ToolkitEvents& e) { e.on_document_committed("content-1", "app://localhost/own.html"); },
       "content-1", false},
      {"a frame of another site in main's edge page",
       [](ToolkitEvents& e) { e.on_frame("main", "http://127.0.0.3:8080"); }, "main", false},
      {"main's own window.open beside that frame",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_opening("main", true);
       },
       "main", true},
      {"beside that frame, main's window.open that returned without a window leaves no word",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         for (int n = 0; n < 30; ++n) {
           e.on_opening("main", true);
           e.on_opening("main", false);
         }
       },
       "main", false},
      {"beside that frame, one window.open word for one request",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_opening("main", true);
         ASSERT_TRUE(e.on_new_window("main", "app://localhost/first.html", false));
       },
       "main", false},
      {"frames past the bound", [](ToolkitEvents& e) { e.on_frame("main", "null"); }, "main", false},
      {"beside that frame, the link the user clicked in main",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_link_clicked("main", "app://localhost/p.html");
       },
       "main", true, true},
      {"beside that frame, a request for another address than the link's",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_link_clicked("main", "app://localhost/other.html");
       },
       "main", false, true},
      {"beside that frame, the link's address without the user's gesture",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_link_clicked("main", "app://localhost/p.html");
       },
       "main", false},
      {"beside that frame, the link's address once its own request came",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_link_clicked("main", "app://localhost/p.html");
         ASSERT_TRUE(e.on_new_window("main", "app://localhost/p.html", true));
       },
       "main", false, true},
      {"an empty pop-up main's page opened",
       [](ToolkitEvents& e) { ASSERT_TRUE(e.on_new_window("main", "", false)); }, "content-57", true},
      {"a frame of the program's own", [](ToolkitEvents& e) { e.on_frame("main", "app://localhost"); },
       "main", true},
      {"main's page, its frames of another site gone with its last document",
       [](ToolkitEvents& e) {
         e.on_frame("main", "http://127.0.0.3:8080");
         e.on_document_committed("main", "app://localhost/index.html");
       },
       "main", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto owned = std::make_unique<FakeToolkit>();
    owned->script = [&](FakeToolkit& t) {
      t.events->on_document_committed("main", "app://localhost/index.html");
      ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2/", false), "content-0");
      t.events->on_document_committed("content-0", "http://127.0.0.2/");
      // An outside page's pop-up, then as many more as outside pages may hold.
      ASSERT_EQ(t.events->on_new_window("content-0", "app://localhost/own.html", false), "content-1");
      for (std::size_t n = 1; n < MAX_OPEN_POPUPS - OUTSIDE_POPUP_RESERVE; ++n)
        ASSERT_TRUE(t.events->on_new_window("content-0", "http://127.0.0.2/p", false));
      ASSERT_FALSE(t.events->on_new_window("content-0", "http://127.0.0.2/p", false));
      row.before(*t.events);
      EXPECT_EQ(t.events->on_new_window(row.opener, "app://localhost/p.html", row.gesture).has_value(),
                row.opens);
    };
    WindowBackend backend(std::move(owned), std::nullopt);
    ASSERT_TRUE(backend.run(context(), {}, {}));
  }
}

// window.open('') and window.open('about:blank') of the program's own page
// open an empty window its opener writes into: no notice is loaded there.
TEST(ShellWindowBackend, AnEmptyWindowIsLeftEmpty) {
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    ASSERT_EQ(t.events->on_new_window("main", "", false), "content-0");
    ASSERT_EQ(t.events->on_new_window("main", "about:blank", false), "content-1");
    ASSERT_EQ(t.events->on_new_window("main", "x-nowhere:at-all", false), "content-2");
    t.drain();
    EXPECT_EQ(t.navigated.size(), 1u);
    EXPECT_TRUE(t.navigated.front().starts_with("content-2 data:")) << "only the address no window shows";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  ASSERT_TRUE(backend.run(context(), {}, {}));
}

// The engine says when a window's web process left the person's input
// unanswered: the window's not-responding bar names its page's site. Wait
// leaves the process alone; Stop ends it, and then each window of it comes
// back as after a crash, but a pop-up of another site, which closes, and
// nothing is charged for it: the program's own windows are never given up
// for the person's Stop.
TEST(ShellWindowBackend, APageThatStopsRespondingIsTheUsersToStop) {
  auto owned = std::make_unique<FakeToolkit>();
  std::vector<std::string> told;
  owned->script = [&told](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2:8080/spin.html", false), "content-0");
    t.events->on_document_committed("content-0", "http://127.0.0.2:8080/spin.html");
    ASSERT_EQ(t.events->on_new_window("main", "app://localhost/own.html", false), "content-1");
    t.events->on_document_committed("content-1", "app://localhost/own.html");

    t.events->on_input("content-0");
    t.events->on_responding("content-0", false);
    EXPECT_EQ(t.bars["content-0"],
              "This page is not responding: The page in this window (http://127.0.0.2:8080) does not answer. "
              "Wait for it, or stop it: pop-ups of other sites in its web process then close, and its other "
              "windows load their own pages again.");
    t.events->on_not_responding_answer("content-0", NotRespondingAnswer::Wait);
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.3:8080/slow.html", false), "content-2");
    t.events->on_input("content-2");
    t.events->on_responding("content-2", false);
    EXPECT_TRUE(t.bars["content-2"].find("(http://127.0.0.3:8080) does not answer") != std::string::npos)
        << "before its first page commits, the page it opens";
    t.events->on_window_closed("content-2");

    t.events->on_input("main");
    t.events->on_responding("main", false);
    EXPECT_TRUE(t.bars["main"].find("(app://localhost) does not answer. A page of another site open in this "
                                    "program may be what keeps it busy: http://127.0.0.2:8080.") !=
                std::string::npos)
        << t.bars["main"];
    t.events->on_not_responding_answer("main", NotRespondingAnswer::Wait);
    EXPECT_TRUE(t.ended.empty()) << "Wait ends nothing";

    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      t.navigated.clear();
      t.events->on_responding("main", false);
      t.events->on_not_responding_answer("main", NotRespondingAnswer::Stop);
      EXPECT_EQ(t.ended.back(), "main");
      for (const char* label : {"main", "content-0", "content-1"})
        t.events->on_web_process_ended(label, ProcessEnd::Stopped);
      EXPECT_FALSE(t.bars.contains("main")) << "the process it named is gone";
      t.drain();
      EXPECT_EQ(t.navigated, (std::vector<std::string>{"main app://localhost/index.html",
                                                       "content-1 app://localhost/own.html"}));
      t.events->on_document_committed("main", "app://localhost/index.html");
      t.events->on_document_committed("content-1", "app://localhost/own.html");
      if (round == 0) {
        EXPECT_EQ(t.closed, std::vector<std::string>{"content-0"}) << "the pop-up of another site goes";
        ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2:8080/spin.html", false), "content-3");
      }
    }
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ctx.web_process_ended = [&told](const std::string& message) { told.push_back(message); };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.front(),
            "the web process of main, content-1 ended (stopped by the user); loading their pages again");
  EXPECT_EQ(told.size(), 6u) << "never given up";
}

using namespace std::chrono_literals;

// Runs `script` with main on the program's own page and an outside pop-up
// (content-0) open beside it, on the stand-in's clock.
void with_an_outside_popup(const std::function<void(FakeToolkit&)>& script) {
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [&script](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2:8080/spin.html", false), "content-0");
    t.events->on_document_committed("content-0", "http://127.0.0.2:8080/spin.html");
    script(t);
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  ASSERT_TRUE(backend.run(context(), {}, {}));
}

std::size_t asks_of(const FakeToolkit& t, const std::string& label) {
  return std::size_t(std::count(t.asks.begin(), t.asks.end(), label));
}

// The person's input into `label` and the look 3 s later (the view's
// `asks`th), answered at once: no bar, and nothing left running.
void input_answered(FakeToolkit& t, const std::string& label, std::size_t asks) {
  t.events->on_input(label);
  t.pass(3s);
  EXPECT_EQ(asks_of(t, label), asks);
  t.answer(label);
  t.pass(3s);
  EXPECT_FALSE(t.bars.contains(label));
  EXPECT_TRUE(t.later.empty());
}

// The engine never reports a click it could not send on: 3 s after the
// person's input the program looks itself, and shows the bar when the look
// is not answered 3 s later. Input meanwhile starts no second look; an
// answered look ends it, and nothing runs on while nobody gives input.
TEST(ShellNotResponding, InputNobodyAnswersBringsTheBar) {
  with_an_outside_popup([](FakeToolkit& t) {
    EXPECT_TRUE(t.later.empty()) << "no timer before any input";
    t.events->on_input("main");
    t.pass(2900ms);
    EXPECT_EQ(asks_of(t, "main"), 0u) << "the engine has 3 s to report";
    for (int n = 0; n < 5; ++n) t.events->on_input("main");
    t.pass(100ms);
    EXPECT_EQ(asks_of(t, "main"), 1u) << "one look for all the input";
    t.events->on_input("main");
    t.pass(2900ms);
    EXPECT_FALSE(t.bars.contains("main"));
    t.pass(100ms);
    ASSERT_TRUE(t.bars.contains("main")) << "unanswered 3 s after the look";
    EXPECT_EQ(
        t.bars["main"],
        "This page is not responding: The page in this window (app://localhost) does not answer. A page "
        "of another site open in this program may be what keeps it busy: http://127.0.0.2:8080. Wait "
        "for it, or stop it: pop-ups of other sites in its web process then close, and its other "
        "windows load their own pages again.");
    EXPECT_EQ(asks_of(t, "main"), 1u) << "the look still on its way: no second message";
    // A page whose engine reported within its 3 s is not looked at.
    t.events->on_input("content-0");
    t.pass(1s);
    t.events->on_responding("content-0", false);
    EXPECT_TRUE(t.bars.contains("content-0"));
    t.events->on_not_responding_answer("content-0", NotRespondingAnswer::Wait);
    t.bars.erase("content-0");  // as the toolkit hides it on an answer
    t.answer("content-0");
    t.pass(10s);
    EXPECT_EQ(asks_of(t, "content-0"), 1u) << "the bar's own look alone";
    // After Wait the engine's last report stands: the next input brings the
    // bar back 3 s later.
    t.events->on_input("content-0");
    t.pass(3s);
    EXPECT_TRUE(t.bars.contains("content-0"));

    // Stop: the process goes, and with it what was pending for it.
    t.events->on_not_responding_answer("main", NotRespondingAnswer::Stop);
    t.events->on_web_process_ended("main", ProcessEnd::Stopped);
    t.events->on_web_process_ended("content-0", ProcessEnd::Stopped);
    t.drain();
    t.answer("main");
    t.events->on_document_committed("main", "app://localhost/index.html");
    t.pass(60s);
    EXPECT_TRUE(t.later.empty()) << "nothing runs once nobody gives input";

    // The new process answers its look.
    input_answered(t, "main", 2);
  });
}

// The engine also reports a process silent with no input given (a page
// loading on a busy machine): nobody waits then, so the bar waits for the
// person's next input and shows 3 s after it while the engine still says so.
TEST(ShellNotResponding, AReportWithNoInputWaitsForTheNextInput) {
  with_an_outside_popup([](FakeToolkit& t) {
    t.events->on_responding("main", false);
    t.pass(20s);
    EXPECT_FALSE(t.bars.contains("main")) << "no input given";
    EXPECT_TRUE(t.later.empty()) << "nothing runs while nobody gives input";
    t.events->on_input("main");
    t.pass(2900ms);
    EXPECT_FALSE(t.bars.contains("main"));
    t.pass(100ms);
    EXPECT_TRUE(t.bars.contains("main")) << "the engine still says so 3 s after the input";
    EXPECT_EQ(asks_of(t, "main"), 1u) << "the bar's own look alone";

    // Answering again before the input: the input's own look decides.
    t.events->on_responding("content-0", false);
    t.events->on_responding("content-0", true);
    input_answered(t, "content-0", 1);
  });
}

// Once shown, the bar stays until the person answers it or the process
// answered throughout 10 s: a look a second after each answer, each
// answered within the 3 s the engine waits. The engine reporting the
// process answers hides nothing; a page busy all but a moment between its
// spells keeps the bar up.
TEST(ShellNotResponding, TheBarStaysUntilTheProcessAnsweredThroughout10s) {
  with_an_outside_popup([](FakeToolkit& t) {
    auto answer_every_look_for = [&t](std::chrono::milliseconds span) {
      for (auto end = t.now + span; t.now < end;) {
        t.answer("main");
        t.pass(100ms);
      }
    };
    t.events->on_input("main");
    t.events->on_responding("main", false);
    ASSERT_TRUE(t.bars.contains("main"));
    t.events->on_responding("main", true);
    answer_every_look_for(9s);
    EXPECT_TRUE(t.bars.contains("main")) << "answering for 9 s";
    t.pass(3500ms);
    answer_every_look_for(9s);
    EXPECT_TRUE(t.bars.contains("main")) << "a look unanswered for 3 s: the 10 s start again";
    t.events->on_responding("main", false);
    answer_every_look_for(9s);
    EXPECT_TRUE(t.bars.contains("main")) << "the engine's report starts them again too";
    answer_every_look_for(3s);
    EXPECT_FALSE(t.bars.contains("main")) << "answered throughout 10 s";
    t.pass(60s);
    EXPECT_TRUE(t.later.empty()) << "nothing runs once the bar went";
    const auto asked = t.asks.size();

    // Busy 6 s of every 6.05 s: each look is answered only when a spell ends.
    t.events->on_input("main");
    t.events->on_responding("main", false);
    for (int spell = 0; spell < 10; ++spell) {
      t.pass(6s);
      t.answer("main");
      t.pass(50ms);
    }
    EXPECT_TRUE(t.bars.contains("main")) << "a minute of spells";
    EXPECT_LE(t.asks.size() - asked, 20u) << "one look at a time";
  });
}

// The bar names the site of the window's page, and up to three sites of
// other pages open in the program, in windows or frames, each once; the
// program's own pages are never among them.
TEST(ShellNotResponding, TheBarNamesTheSitesThatMayKeepItBusy) {
  with_an_outside_popup([](FakeToolkit& t) {
    auto busy_in = [&t](const std::string& label) {
      t.events->on_input(label);
      t.events->on_responding(label, false);
      std::string text = t.bars[label];
      t.events->on_not_responding_answer(label, NotRespondingAnswer::Wait);
      t.bars.erase(label);  // as the toolkit hides it on an answer
      const std::string said = "may be what keeps it busy: ";
      auto at = text.find(said);
      if (at == std::string::npos) return text.substr(0, text.find(')') + 1);
      return text.substr(at + said.size(), text.find(". Wait") - at - said.size());
    };
    EXPECT_EQ(busy_in("content-0"),
              "This page is not responding: The page in this window (http://127.0.0.2:8080)")
        << "no other site open";
    EXPECT_EQ(busy_in("main"), "http://127.0.0.2:8080");
    t.events->on_frame("main", "app://localhost");
    t.events->on_frame("main", "http://127.0.0.3:8080");
    t.events->on_frame("content-0", "http://127.0.0.2:8080");
    EXPECT_EQ(busy_in("main"), "http://127.0.0.2:8080, http://127.0.0.3:8080");
    EXPECT_EQ(busy_in("content-0"), "http://127.0.0.3:8080") << "its own site is the page's";
    t.events->on_input("main");
    t.events->on_responding("main", false);
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.4/", false), "content-1");
    t.events->on_document_committed("content-1", "http://127.0.0.4/");
    EXPECT_NE(t.bars["main"].find("http://127.0.0.4"), std::string::npos)
        << "said anew once a page committed";
    t.events->on_not_responding_answer("main", NotRespondingAnswer::Wait);
    t.bars.erase("main");
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.5/", false), "content-2");
    t.events->on_document_committed("content-2", "http://127.0.0.5/");
    EXPECT_EQ(busy_in("main"), "http://127.0.0.2:8080, http://127.0.0.4, http://127.0.0.5, and more");
  });
}

// A page of another site that keeps asking for dialogs gets them answered at
// once from its third within 10 s; the program's own pages keep every one.
TEST(ShellWindowBackend, DialogFloodsOfOtherSitesAreAnsweredAtOnce) {
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    ASSERT_EQ(t.events->on_new_window("main", "http://127.0.0.2/alerts.html", false), "content-0");
    t.events->on_document_committed("content-0", "http://127.0.0.2/alerts.html");
    ASSERT_EQ(t.events->on_new_window("main", "about:blank", false), "content-1");
    auto asked = [&t](const std::string& label) {
      std::string out;
      for (int n = 0; n < 4; ++n) out += t.events->on_script_dialog(label, "Again?", "").at_once ? 'a' : 's';
      return out;
    };
    EXPECT_EQ(asked("content-0"), "ssaa");
    EXPECT_EQ(asked("main"), "ssss");
    EXPECT_EQ(asked("content-1"), "ssss") << "an empty window the program's own page opened";
    t.events->on_document_committed("main", "http://127.0.0.2/");
    EXPECT_EQ(asked("main"), "ssaa") << "main sent to another site";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  ASSERT_TRUE(backend.run(context(), {}, {}));
}

// A dialog the program shows names the site of the window's page, bounds the
// page's text, says when frames of other sites may have asked, and from the
// window's second dialog within 10 s offers the box; ticked, the window's
// dialogs are answered at once until it shows another page.
TEST(ShellWindowBackend, ScriptDialogsSayWhoAsksAndTheUserCanSilenceThem) {
  auto owned = std::make_unique<FakeToolkit>();
  owned->script = [](FakeToolkit& t) {
    t.events->on_document_committed("main", "app://localhost/index.html");
    auto first = t.events->on_script_dialog("main", "Delete the photos?", "");
    EXPECT_FALSE(first.at_once);
    EXPECT_EQ(first.title, "app://localhost");
    EXPECT_EQ(first.message, "Delete the photos?");
    EXPECT_EQ(first.note, "");
    EXPECT_EQ(first.silence_box, "") << "the window's first dialog";
    t.events->on_script_dialog_closed("main", false);

    // Characters, not bytes: a two-byte character is never split.
    const std::string long_text = std::string(20'000, 'x') + "\xC3\xA9";
    std::string accents;
    for (int n = 0; n < 10'001; ++n) accents += "\xC3\xA9";
    t.events->on_frame("main", "http://127.0.0.2:8080");
    auto second = t.events->on_script_dialog("main", accents, long_text);
    EXPECT_EQ(second.message, accents.substr(0, 20'000) + "\u2026");
    EXPECT_EQ(second.default_text, std::string(10'000, 'x') + "\u2026");
    EXPECT_EQ(second.note, "This page holds frames of other sites: this message may come from one of them.");
    EXPECT_EQ(second.silence_box, "_Don't let this page show more dialogs");
    t.events->on_script_dialog_closed("main", true);
    EXPECT_TRUE(t.events->on_script_dialog("main", "Again?", "").at_once) << "ticked";

    t.events->on_document_committed("main", "app://localhost/index.html");
    auto again = t.events->on_script_dialog("main", "Again?", "");
    EXPECT_FALSE(again.at_once) << "the next page asks afresh";
    EXPECT_EQ(again.silence_box, "");
    EXPECT_EQ(again.note, "");

    // A page of another site keeps its flood rule beside the box.
    t.events->on_document_committed("main", "http://127.0.0.2:8080/alerts.html");
    std::string out;
    std::vector<std::string> titles;
    for (int n = 0; n < 3; ++n) {
      auto asked = t.events->on_script_dialog("main", "Again?", "");
      out += asked.at_once ? "a" : asked.silence_box.empty() ? "s" : "b";
      titles.push_back(asked.title);
    }
    EXPECT_EQ(out, "sba");
    EXPECT_EQ(titles, (std::vector<std::string>{"http://127.0.0.2:8080", "http://127.0.0.2:8080", ""}));
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  ASSERT_TRUE(backend.run(context(), {}, {}));
}

// The box comes with a window's dialog shown within 10 s of its last one
// shown or closed (a person who reads slowly still gets it on the second):
// "d" a dialog shown ("+" with the box, "-" without), "c" closed, "t" closed
// with the box ticked ("S" once silenced), "+N" N seconds pass.
TEST(ShellDialogSilence, OffersTheBoxWithinTenSecondsOfTheLastDialog) {
  struct Row {
    const char* what;
    std::string script;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"the second within 10 s of the first closing", "d c +9 d c d", "-++"},
      {"a slow answer: measured from the close", "d +30 c +1 d", "-+"},
      {"10 quiet seconds: the first again", "d c +10 d", "--"},
      {"ticked", "d c d t", "-+S"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DialogSilence silence;
    DialogSilence::Clock::time_point now{};
    std::string out;
    std::istringstream words(row.script);
    for (std::string word; words >> word;) {
      if (word == "d")
        out += silence.offer(now) ? '+' : '-';
      else if (word == "c" || word == "t")
        silence.closed(now, word == "t");
      else
        now += std::chrono::seconds(std::stoi(word.substr(1)));
    }
    if (silence.silenced()) out += 'S';
    EXPECT_EQ(out, row.expected);
  }
}

// From the third dialog within 10 s, each is answered at once until 10 s pass
// without one: "s" shown, "a" answered at once, "+N" N seconds pass.
TEST(ShellDialogFlood, AnswersAtOnceFromTheThirdWithinTenSecondsUntilTenQuietSeconds) {
  struct Row {
    const char* what;
    std::string script;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"two, then a third within 10 s", "d +4 d +5 d d", "ssaa"},
      {"one every 6 s: never three within 10 s", "d +6 d +6 d +6 d", "ssss"},
      {"a flood lasts while dialogs come within 10 s of each other", "d d d +9 d +9 d +9 d", "ssaaaa"},
      {"10 quiet seconds end it", "d d d +10 d d +10 d", "ssasss"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DialogFlood flood;
    DialogFlood::Clock::time_point now{};
    std::string out;
    std::istringstream words(row.script);
    for (std::string word; words >> word;) {
      if (word == "d")
        out += flood.answer_at_once(now) ? 'a' : 's';
      else
        now += std::chrono::seconds(std::stoi(word.substr(1)));
    }
    EXPECT_EQ(out, row.expected);
  }
}

TEST(ShellWindowBackend, ExitRequestsEndTheLoopWithTheirStatus) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  WindowBackend backend(std::move(owned), std::nullopt);
  tk.script = [&backend](FakeToolkit& t) {
    std::thread([&backend] { backend.exit(7); }).join();
    t.drain();
    EXPECT_TRUE(t.quit_called);
  };
  auto ctx = context();
  auto ran = backend.run(ctx, {}, {});
  ASSERT_TRUE(ran);
  EXPECT_EQ(*ran, 7);
}

// A pop-up's title taken from what the page asked for is shown to its first
// 1,000 characters.
TEST(ShellWindowBackend, APopUpsTitleFromThePagesRequestIsBounded) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  WindowBackend backend(std::move(owned), std::nullopt);
  const std::string name(8 * 1024 * 1024, 'x');
  tk.script = [&](FakeToolkit& t) {
    ASSERT_EQ(t.events->on_new_window("main", "http://a/report.pdf", false), "p-19");
    ASSERT_EQ(t.events->on_new_window("main", "http://a/" + name, false),
              "p-" + std::to_string(9 + name.size()));
  };
  AppContext ctx = context();
  ctx.windows[0].popup = [](const std::string& url) -> Result<WindowConfig> {
    WindowConfig popup;
    popup.label = "p-" + std::to_string(url.size());
    popup.title = url.substr(url.rfind('/') + 1);
    return popup;
  };
  ASSERT_TRUE(backend.run(ctx, {}, {}));
  EXPECT_EQ(tk.titles["p-19"], "report.pdf");
  EXPECT_EQ(tk.titles["p-" + std::to_string(9 + name.size())], std::string(1000, 'x') + "\u2026");
}

}  // namespace
}  // namespace velmorrane::shell
