// The page operations over a stand-in toolkit: events between pages, what a
// page owns going with it, menus on screen, window readings, and hostile
// arguments answered with an error for every operation.
#include <gtest/gtest.h>

#include "toolkit_stand_in.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/page_operations.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::shell {
namespace {

using testing::FakeToolkit;

struct Fixture {
  FakeToolkit toolkit;
  AppContext context;
  std::vector<std::string> open = {"content-0", "main"};
  PageOperations ops{OperationsHost{.hooks = toolkit,
                                    .context = context,
                                    .window_labels = [this] { return open; },
                                    .resource_dir = std::filesystem::path("/res"),
                                    .environment = [](const char* name) -> std::optional<std::string> {
                                      if (std::string(name) == "HOME") return "/home/u";
                                      return std::nullopt;
                                    }}};

  Fixture() {
    context.product_name = "Test";
    context.identifier = "app.test";
    for (const auto& label : open) ops.page_committed(label);
  }

  Result<Json> call(const std::string& operation, const std::string& args,
                    const std::string& label = "main") {
    std::optional<Result<Json>> reply;
    int replies = 0;
    auto parsed = parse_json(args);
    EXPECT_TRUE(parsed) << args;
    ops.run(operation, parsed ? *parsed : Json::object(),
            CallSite{.window_label = label, .frame_url = "http://127.0.0.1:35480/", .main_frame = true},
            [&](Result<Json> r) {
              ++replies;
              reply.emplace(std::move(r));
            });
    EXPECT_EQ(replies, 1) << operation << " " << args;
    return reply.value_or(fail("no reply"));
  }
  std::uint64_t id(const std::string& operation, const std::string& args, const std::string& label = "main") {
    auto r = call(operation, args, label);
    EXPECT_TRUE(r && r->is_number_unsigned())
        << operation << " " << args << ": " << (r ? to_compact_json(*r) : r.error());
    return r && r->is_number_unsigned() ? r->get<std::uint64_t>() : 0;
  }
};

TEST(ShellOperationsDispatch, EventsReachTheirListenersExactlyAsSent) {
  Fixture f;
  auto main_listener = f.id("event.listen", R"({"event":"greeting"})");
  auto popup_listener = f.id("event.listen", R"({"event":"greeting"})", "content-0");
  f.id("event.listen", R"({"event":"other"})");

  ASSERT_TRUE(f.call("event.emit", R"({"event":"greeting","payload":{"text":"</script>\"\u2028","n":[1]}})",
                     "content-0"));
  ASSERT_TRUE(f.call("event.emit_to", R"({"target":"main","event":"greeting"})", "content-0"));
  auto detail = [](std::uint64_t listener, const std::string& payload) {
    return R"({"id":)" + std::to_string(listener) + R"(,"event":"greeting","payload":)" + payload + "}";
  };
  const std::string payload = R"({"text":"</script>\"\u2028","n":[1]})";
  auto sent = to_compact_json(*parse_json(payload));
  EXPECT_EQ(f.toolkit.delivered,
            (std::vector<std::string>{"main velmorrane:event " + detail(main_listener, sent),
                                      "content-0 velmorrane:event " + detail(popup_listener, sent),
                                      "main velmorrane:event " + detail(main_listener, "null")}));

  f.toolkit.delivered.clear();
  EXPECT_FALSE(f.call("event.unlisten", "{\"id\":" + std::to_string(main_listener) + "}", "content-0"))
      << "only the page that listens may stop it";
  ASSERT_TRUE(f.call("event.unlisten", "{\"id\":" + std::to_string(main_listener) + "}"));
  ASSERT_TRUE(f.call("event.emit", R"({"event":"greeting","payload":3})"));
  EXPECT_EQ(f.toolkit.delivered,
            std::vector<std::string>{"content-0 velmorrane:event " + detail(popup_listener, "3")});

  f.toolkit.delivered.clear();
  f.ops.page_committed("content-0");
  ASSERT_TRUE(f.call("event.emit", R"({"event":"greeting"})"));
  EXPECT_TRUE(f.toolkit.delivered.empty()) << "a page that navigated away listens no more";
  EXPECT_FALSE(f.call("event.emit_to", R"({"target":"gone","event":"greeting"})"));
  auto too_large =
      f.call("event.emit", R"({"event":"greeting","payload":")" + std::string(70000, 'x') + "\"}");
  EXPECT_EQ(too_large ? "" : too_large.error(),
            "invalid args `payload` for command `event.emit`: longer than 65536 bytes as JSON");
}

TEST(ShellOperationsDispatch, ApplicationEventsTellOfWindowsOpeningAndClosing) {
  Fixture f;
  auto opened = f.id("app.listen", R"({"event":"window-opened"})");
  auto closed = f.id("app.listen", R"({"event":"window-closed"})");
  f.open.push_back("content-1");
  f.ops.window_opened("content-1");
  f.open.pop_back();
  f.ops.window_closed("content-1");
  EXPECT_EQ(
      f.toolkit.delivered,
      (std::vector<std::string>{"main velmorrane:app {\"id\":" + std::to_string(opened) +
                                    ",\"event\":\"window-opened\",\"payload\":{\"label\":\"content-1\"}}",
                                "main velmorrane:app {\"id\":" + std::to_string(closed) +
                                    ",\"event\":\"window-closed\",\"payload\":{\"label\":\"content-1\"}}"}));
}

TEST(ShellOperationsDispatch, ObjectsAndMenusGoWithThePageThatMadeThem) {
  Fixture f;
  auto bar = f.id("menu.create", R"({"kind":"menu"})");
  auto check = f.id("menu.create", R"({"kind":"check","text":"Check"})");
  ASSERT_TRUE(
      f.call("menu.append", "{\"id\":" + std::to_string(bar) + ",\"item\":" + std::to_string(check) + "}"));
  ASSERT_TRUE(f.call("menu.set_as_app_menu", "{\"id\":" + std::to_string(bar) + "}"));
  EXPECT_EQ(f.toolkit.shown_menus, (std::vector<std::string>{"content-0 bar " + std::to_string(bar),
                                                             "main bar " + std::to_string(bar)}));

  f.ops.menu_item_activated(check, true);
  EXPECT_EQ(*f.call("menu.is_checked", "{\"id\":" + std::to_string(check) + "}"), Json(true));
  EXPECT_EQ(f.toolkit.delivered.back(),
            "main velmorrane:menu {\"id\":" + std::to_string(check) + ",\"checked\":true}");

  f.toolkit.shown_menus.clear();
  f.toolkit.delivered.clear();
  f.ops.page_committed("main");
  EXPECT_EQ(f.toolkit.shown_menus, (std::vector<std::string>{"content-0 none", "main none"}))
      << "the application menu goes with the page that set it";
  f.ops.menu_item_activated(check, false);
  EXPECT_TRUE(f.toolkit.delivered.empty()) << "an item of a page that is gone reaches nobody";
  EXPECT_FALSE(f.call("menu.is_checked", "{\"id\":" + std::to_string(check) + "}"));
}

// What one menu bar or pop-up menu draws is bounded where it is shown and
// while it is shown: a bar of `submenus` submenus that hold the same `items`
// items is shown through `show`, then gets one more item.
TEST(ShellOperationsDispatch, AMenuShowsABoundedNumberOfEntries) {
  struct Row {
    const char* what;
    std::size_t submenus, items;
    std::string show;  // menu.set_as_app_menu, menu.set_as_window_menu, menu.popup or nothing
    bool shown, one_more;
  };
  const std::vector<Row> rows = {
      {"the most a bar draws", 4, 255, "menu.set_as_app_menu", true, false},
      {"the most a window's bar draws", 4, 255, "menu.set_as_window_menu", true, false},
      {"one entry too many for the application menu", 5, 204, "menu.set_as_app_menu", false, true},
      {"one entry too many for a window menu", 5, 204, "menu.set_as_window_menu", false, true},
      {"one entry too many for a pop-up", 5, 204, "menu.popup", false, true},
      {"a pop-up once shown is not redrawn", 4, 255, "menu.popup", true, true},
      {"a menu not shown", 5, 204, "", false, true},
  };
  for (const auto& r : rows) {
    Fixture f;
    auto bar = f.id("menu.create", R"({"kind":"menu"})");
    std::vector<std::uint64_t> items;
    for (std::size_t i = 0; i < r.items; ++i) items.push_back(f.id("menu.create", R"({"kind":"item"})"));
    std::uint64_t submenu = 0;
    auto append = [&](std::uint64_t menu, std::uint64_t item) {
      return f.call("menu.append",
                    "{\"id\":" + std::to_string(menu) + ",\"item\":" + std::to_string(item) + "}");
    };
    for (std::size_t s = 0; s < r.submenus; ++s) {
      submenu = f.id("menu.create", R"({"kind":"submenu"})");
      ASSERT_TRUE(append(bar, submenu));
      for (auto item : items) ASSERT_TRUE(append(submenu, item));
    }
    if (!r.show.empty()) {
      auto shown = f.call(r.show, "{\"id\":" + std::to_string(bar) + "}");
      EXPECT_EQ(shown.ok(), r.shown) << r.what;
      if (!shown) {
        EXPECT_EQ(shown.error(), "invalid args `id` for command `" + r.show +
                                     "`: a menu bar or pop-up menu shows at most 1024 entries over all its "
                                     "submenus (an item in two submenus counts twice)")
            << r.what;
      }
    }
    const std::size_t drawn = f.toolkit.shown_menus.size();
    EXPECT_EQ(drawn > 0, r.shown) << r.what;
    auto spare = f.id("menu.create", R"({"kind":"item"})");
    EXPECT_EQ(append(submenu, spare).ok(), r.one_more) << r.what;
    EXPECT_EQ(f.toolkit.shown_menus.size(), drawn) << r.what << ": a refused change draws nothing";
    EXPECT_EQ(f.call("menu.items", "{\"id\":" + std::to_string(submenu) + "}")->size(),
              r.items + (r.one_more ? 1 : 0))
        << r.what;
  }
}

TEST(ShellOperationsDispatch, WindowReadingsAndTheDragMaximizeToggle) {
  Fixture f;
  WindowInfo info;
  info.inner = {{10, 20}, {1200, 800}};
  info.title = "Title";
  info.resizable = true;
  info.monitor = 1;
  f.toolkit.windows["main"] = info;
  info.resizable = false;
  f.toolkit.windows["content-0"] = info;
  f.toolkit.screens = {MonitorInfo{.name = "left",
                                   .bounds = {{0, 0}, {1000, 800}},
                                   .work_area = {},
                                   .scale_factor = 1,
                                   .primary = false},
                       MonitorInfo{.name = "right",
                                   .bounds = {{1000, 0}, {800, 600}},
                                   .work_area = {},
                                   .scale_factor = 2,
                                   .primary = true}};

  EXPECT_EQ(to_compact_json(*f.call("window.inner_size", "{}")), R"({"width":1200.0,"height":800.0})");
  EXPECT_EQ(*f.call("window.title", R"({"label":"content-0"})"), Json("Title"));
  EXPECT_EQ((*f.call("window.current_monitor", "{}"))["name"], Json("right"));
  EXPECT_EQ((*f.call("window.primary_monitor", "{}"))["name"], Json("right"));
  EXPECT_EQ((*f.call("window.monitor_from_point", R"({"x":999.5,"y":10})"))["name"], Json("left"));
  EXPECT_EQ(*f.call("window.monitor_from_point", R"({"x":1000,"y":700})"), Json(nullptr));

  ASSERT_TRUE(f.call("window.toggle_maximize_from_drag", "{}"));
  f.toolkit.windows["main"].maximized = true;
  ASSERT_TRUE(f.call("window.toggle_maximize_from_drag", R"({"label":"main"})", "content-0"));
  ASSERT_TRUE(f.call("window.toggle_maximize_from_drag", R"({"label":"content-0"})"));
  EXPECT_EQ(f.toolkit.maximized, (std::vector<std::string>{"main true", "main false"}))
      << "a window that cannot be resized stays as it is";
}

// Every operation, every argument name given values of every JSON type, and
// the arguments object replaced by other types: one reply each, never a
// crash.
TEST(ShellOperationsDispatch, HostileArgumentsGetAnErrorNeverACrash) {
  Fixture f;
  const std::vector<std::string> keys = {
      "id",      "item",        "event",    "target",    "payload",  "label",   "window", "x",    "y",
      "kind",    "text",        "rgba",     "width",     "height",   "path",    "paths",  "icon", "checked",
      "enabled", "accelerator", "position", "directory", "multiple", "message", "buttons"};
  const std::vector<std::string> values = {
      "null", "true",  "-1", "1e308",          "1.5", "18446744073709551615",
      "\"\"", "\"x\"", "[]", "[1,\"a\",null]", "{}",  "{\"a\":{\"b\":[]}}"};
  for (const auto& row : operation_table()) {
    const std::string& op = row.name;
    for (const auto& key : keys)
      for (const auto& value : values) (void)f.call(op, "{\"" + key + "\":" + value + "}");
    for (const auto& whole : {"[]", "\"text\"", "7", "null"}) {
      Json args = *parse_json(whole);
      std::optional<Result<Json>> reply;
      f.ops.run(op, args, CallSite{.window_label = "main", .frame_url = "", .main_frame = true},
                [&](Result<Json> r) { reply.emplace(std::move(r)); });
      ASSERT_TRUE(reply) << op;
    }
  }
  // Paths with a NUL are refused as the core's path arguments are.
  const std::string nul = "invalid value: a path containing a NUL character, expected a path without one";
  EXPECT_EQ(f.call("path.join", R"({"paths":["a","b\u0000c"]})").error(),
            "invalid args `paths` for command `path.join`: " + nul);
  EXPECT_EQ(f.call("path.normalize", R"({"path":"/a\u0000/b"})").error(),
            "invalid args `path` for command `path.normalize`: " + nul);
  EXPECT_EQ(f.call("path.resolve_directory", R"({"directory":"home","path":"x\u0000"})").error(),
            "invalid args `path` for command `path.resolve_directory`: " + nul);
  EXPECT_EQ(
      f.call("image.from_rgba", R"({"rgba":[1,2,3],"width":1,"height":1})").error(),
      "invalid args `rgba` for command `image.from_rgba`: width * height * 4 is 4 but 3 bytes were given");
}

}  // namespace
}  // namespace velmorrane::shell
