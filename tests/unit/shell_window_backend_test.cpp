// The window backend's own logic over a stand-in toolkit: the window
// registry, pop-ups, navigation, the app origin, dialogs and exit requests.
#include <gtest/gtest.h>

#include <deque>

#include "velmorrane/shell/webview.hpp"

namespace velmorrane::shell {
namespace {

// Records what the backend asks of the toolkit; `run` plays a script of
// toolkit events on the "main thread" and then drains dispatched tasks.
struct FakeToolkit : Toolkit {
  ToolkitEvents* events = nullptr;
  std::vector<std::string> created;  // "label url opener"
  std::vector<std::string> messages;
  std::function<void(FakeToolkit&)> script;
  std::deque<std::function<void()>> tasks;
  std::mutex m;
  bool quit_called = false;

  Status start(const ToolkitSettings&, ToolkitEvents& e) override {
    events = &e;
    return {};
  }
  void register_scheme(const std::string&) override {}
  Status create_window(const WindowConfig& w, const std::string& url, const std::string& opener) override {
    created.push_back(w.label + " " + url + " " + opener);
    return {};
  }
  void navigate(const std::string&, const std::string&) override {}
  void evaluate_script(const std::string&, const std::string&, std::function<void(Result<std::string>)> done) override {
    done(std::string("1"));
  }
  void choose_file(const std::string&, const FileDialogRequest& r, std::function<void(std::optional<std::string>)> done) override {
    messages.push_back("choose " + r.title + (r.directory ? " folder" : " file"));
    done(std::string("/chosen"));
  }
  void show_message(const std::string& label, const MessageDialogRequest& r, std::function<void(bool)> done) override {
    messages.push_back("ask " + label + " " + r.title + ": " + r.message);
    done(r.buttons == MessageButtons::YesNo);
  }
  void dispatch(std::function<void()> task) override {
    std::lock_guard lock(m);
    tasks.push_back(std::move(task));
  }
  void drain() {
    for (;;) {
      std::function<void()> t;
      {
        std::lock_guard lock(m);
        if (tasks.empty()) return;
        t = std::move(tasks.front());
        tasks.pop_front();
      }
      t();
    }
  }
  void run() override {
    if (script) script(*this);
    drain();
  }
  void quit() override { quit_called = true; }
};

AppContext context() {
  AppContext ctx;
  ctx.product_name = "Test";
  ctx.identifier = "app.test";
  unsigned n = 0;
  ctx.windows.push_back({.label = "main", .url = "index.html", .title = "T", .width = 800, .height = 600,
                         .popup_label = [n](const std::string&) mutable -> Result<std::string> {
                           return "content-" + std::to_string(n++);
                         }});
  ctx.windows.push_back({.label = "side", .url = "data:text/html,x", .title = "S", .width = 1, .height = 1,
                         .popup_label = {}});
  ctx.files = EmbeddedFileTable(std::vector<EmbeddedFile>{{"/index.html", brotli_compress("<p>")}});
  AccessGrant app{.origin = OriginPattern::app_origin(), .windows = {"main"}};
  ctx.access = grant_operations(dialog_operations(), {app});
  ctx.navigation = std::vector<OriginPattern>{OriginPattern::app_origin()};
  return ctx;
}

BridgeReply call(FakeToolkit& tk, const std::string& command, const std::string& args,
                 const std::string& label = "main") {
  std::optional<BridgeReply> reply;
  tk.events->on_call({.site = {.window_label = label, .frame_url = "app://localhost/index.html", .main_frame = true},
                      .command = command,
                      .args_json = args},
                     [&](BridgeReply r) { reply = r; });
  tk.drain();
  EXPECT_TRUE(reply.has_value()) << command;
  return reply.value_or(BridgeReply{});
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
  EXPECT_EQ(tk.created, (std::vector<std::string>{"main app://localhost/index.html ", "side data:text/html,x "}));
}

TEST(ShellWindowBackend, PopUpsNavigationAndTheAppOrigin) {
  auto owned = std::make_unique<FakeToolkit>();
  auto& tk = *owned;
  tk.script = [](FakeToolkit& t) {
    auto first = t.events->on_new_window("main", "app://localhost/a.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->label, "content-0");
    auto second = t.events->on_new_window("main", "x");
    auto nested = t.events->on_new_window("content-0", "x");
    ASSERT_TRUE(second && nested) << "a pop-up's pop-ups are pop-ups";
    EXPECT_EQ(second->label, "content-1");
    EXPECT_EQ(nested->label, "content-2") << "one counter for the window and its pop-ups";
    EXPECT_FALSE(t.events->on_new_window("side", "app://localhost/")) << "no pop-up handler: refused";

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
        {"dialog.message", R"({"message":"%s%n <b>x</b>","title":"Q","kind":"warning","buttons":"YesNo"})", true,
         "true"},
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
    EXPECT_EQ(t.messages, (std::vector<std::string>{"choose Pick folder", "ask main Q: %s%n <b>x</b>", "ask main : done"}))
        << "texts reach the toolkit unchanged";
    EXPECT_FALSE(call(t, "dialog.open", "{}", "side").ok) << "the rules name the window";
  };
  WindowBackend backend(std::move(owned), std::nullopt);
  auto ctx = context();
  ASSERT_TRUE(backend.run(ctx, {}, {}));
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

}  // namespace
}  // namespace velmorrane::shell
