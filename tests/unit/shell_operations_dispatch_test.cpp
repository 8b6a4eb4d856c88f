// The page operations over a stand-in toolkit: events between pages (once per
// listening document, bounded while on their way), what a page owns going
// with it, menus on screen, window readings, and hostile arguments answered
// with an error for every operation.
#include <gtest/gtest.h>

#include <algorithm>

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
  WindowRecords windows;
  PageOperations ops{OperationsHost{.hooks = toolkit,
                                    .context = context,
                                    .windows = windows,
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

  // The token of the document each window shows, as its web process would
  // give it ("doc:" and the label unless a test sets another).
  std::map<std::string, std::string> tokens;
  std::string token_of(const std::string& label) const {
    auto found = tokens.find(label);
    return found == tokens.end() ? "doc:" + label : found->second;
  }

  Result<Json> call(const std::string& operation, const std::string& args,
                    const std::string& label = "main") {
    std::optional<Result<Json>> reply;
    int replies = 0;
    auto parsed = parse_json(args);
    EXPECT_TRUE(parsed) << args;
    ops.run(operation, parsed ? *parsed : Json::object(),
            CallSite{.window_label = label,
                     .document = CommittedDocument{.number = 1, .url = "http://127.0.0.1:35480/"},
                     .token = token_of(label)},
            [&](Result<Json> r) {
              ++replies;
              reply.emplace(std::move(r));
            });
    // What waits for the calls handled now (a pop-up menu) runs.
    toolkit.drain();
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

std::string ids_of(const std::vector<std::uint64_t>& ids) {
  std::string out;
  for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return "[" + out + "]";
}

// What the stand-in records for a page event: one line per document.
std::string page_event(const std::string& label, const std::vector<std::uint64_t>& ids,
                       const std::string& payload, const std::string& document = "") {
  return label + " " + (document.empty() ? "doc:" + label : document) + " velmorrane:event " + ids_of(ids) +
         R"( {"event":"greeting","payload":)" + payload + "}";
}

TEST(ShellOperationsDispatch, EventsGoOnceToEachListeningDocumentExactlyAsSent) {
  Fixture f;
  auto main_first = f.id("event.listen", R"({"event":"greeting"})");
  auto popup_listener = f.id("event.listen", R"({"event":"greeting"})", "content-0");
  f.id("event.listen", R"({"event":"other"})");
  auto main_second = f.id("event.listen", R"({"event":"greeting"})");

  ASSERT_TRUE(f.call("event.emit", R"({"event":"greeting","payload":{"text":"</script>\"\u2028","n":[1]}})",
                     "content-0"));
  ASSERT_TRUE(f.call("event.emit_to", R"({"target":"main","event":"greeting"})", "content-0"));
  auto sent = to_compact_json(*parse_json(R"({"text":"</script>\"\u2028","n":[1]})"));
  EXPECT_EQ(f.toolkit.delivered,
            (std::vector<std::string>{page_event("main", {main_first, main_second}, sent),
                                      page_event("content-0", {popup_listener}, sent),
                                      page_event("main", {main_first, main_second}, "null")}));

  // Another document in the same page (its web process named it anew): its
  // listeners hear apart, each delivery names the document that listens.
  f.toolkit.delivered.clear();
  f.tokens["main"] = "doc:main-2";
  auto later = f.id("event.listen", R"({"event":"greeting"})");
  ASSERT_TRUE(f.call("event.emit_to", R"({"target":"main","event":"greeting","payload":1})"));
  EXPECT_EQ(f.toolkit.delivered, (std::vector<std::string>{page_event("main", {main_first, main_second}, "1"),
                                                           page_event("main", {later}, "1", "doc:main-2")}));

  f.toolkit.delivered.clear();
  EXPECT_FALSE(f.call("event.unlisten", "{\"id\":" + std::to_string(main_first) + "}", "content-0"))
      << "only the page that listens may stop it";
  for (auto id : {main_first, main_second, later})
    ASSERT_TRUE(f.call("event.unlisten", "{\"id\":" + std::to_string(id) + "}"));
  ASSERT_TRUE(f.call("event.emit", R"({"event":"greeting","payload":3})"));
  EXPECT_EQ(f.toolkit.delivered, std::vector<std::string>{page_event("content-0", {popup_listener}, "3")});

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

// Five windows of 256 listeners each: one emit is five deliveries, and what
// an emitting page (and all pages) may have unanswered is bounded.
TEST(ShellOperationsDispatch, EmitsInFlightAreBoundedPerPageAndOverAllPages) {
  Fixture f;
  f.open = {"content-0", "content-1", "content-2", "content-3", "content-4", "main"};
  for (const auto& label : f.open) f.ops.page_committed(label);
  for (int w = 0; w < 5; ++w)
    for (std::size_t n = 0; n < MAX_LISTENERS_PER_PAGE; ++n)
      f.id("event.listen", R"({"event":"flood"})", "content-" + std::to_string(w));
  f.toolkit.hold_deliveries = true;
  const std::string big = R"({"event":"flood","payload":")" + std::string(60 * 1024, 'x') + "\"}";
  const std::string page_error =
      "this page's events not yet delivered would pass 4 MiB; emit again once its listeners have received "
      "them";

  // Each emit holds five deliveries of about 62 KiB: the page's bound is met
  // after 13 emits, whatever the listeners.
  int sent = 0;
  Result<Json> last = Json(nullptr);
  while (sent < 100 && (last = f.call("event.emit", big))) ++sent;
  EXPECT_EQ(sent, 13);
  EXPECT_EQ(last ? "" : last.error(), page_error);
  EXPECT_EQ(f.toolkit.delivered.size(), 13u * 5) << "one delivery per listening document";
  EXPECT_NE(f.toolkit.delivered[0].find(" [1,2,3,"), std::string::npos) << "with every listener's id";

  // Another page may still emit; once the first page's deliveries are
  // answered, so may it.
  EXPECT_TRUE(f.call("event.emit", big, "content-0"));
  EXPECT_FALSE(f.call("event.emit", big));
  for (std::size_t n = 0; n < 5; ++n) f.toolkit.unanswered[n]();
  EXPECT_TRUE(f.call("event.emit", big)) << "one emit's deliveries answered make room for one more";

  // Over all pages: main holds 13 emits and content-0 one; 38 more from
  // three other pages make 52 emits of about 310 KiB, just under 16 MiB, and
  // leave no room for one more from any page, though each is within its own.
  for (int n = 0; n < 38; ++n) ASSERT_TRUE(f.call("event.emit", big, "content-" + std::to_string(1 + n % 3)));
  for (const char* label : {"content-3", "content-4"}) {
    auto over_all = f.call("event.emit", big, label);
    EXPECT_EQ(over_all ? "" : over_all.error(),
              "the events of all pages not yet delivered would pass 16 MiB; emit again once their listeners "
              "have received them");
  }

  // A page that navigated away is a new page; its old emits count until
  // answered.
  f.ops.page_committed("main");
  EXPECT_FALSE(f.call("event.emit", big)) << "still over all pages";
  f.toolkit.hold_deliveries = false;
  for (auto& answer : f.toolkit.unanswered) answer();
  f.toolkit.unanswered.clear();
  EXPECT_TRUE(f.call("event.emit", big));
  EXPECT_TRUE(f.call("event.emit", big, "content-4"));

  // An answer that comes after the operations are gone finds nothing to
  // release.
  auto gone = std::make_unique<Fixture>();
  gone->id("event.listen", R"({"event":"flood"})", "content-0");
  gone->toolkit.hold_deliveries = true;
  ASSERT_TRUE(gone->call("event.emit", big));
  auto late = std::move(gone->toolkit.unanswered);
  gone.reset();
  ASSERT_EQ(late.size(), 1u);
  late[0]();
}

TEST(ShellOperationsDispatch, ApplicationEventsTellOfWindowsOpeningAndClosing) {
  Fixture f;
  auto opened = f.id("app.listen", R"({"event":"window-opened"})");
  auto closed = f.id("app.listen", R"({"event":"window-closed"})");
  f.open.push_back("content-1");
  f.windows.open("content-1", "main");
  f.ops.window_opened("content-1");
  f.open.pop_back();
  f.ops.window_closed("content-1");
  EXPECT_EQ(f.toolkit.delivered,
            (std::vector<std::string>{"main doc:main velmorrane:app " + ids_of({opened}) +
                                          R"( {"event":"window-opened","payload":{"label":"content-1"}})",
                                      "main doc:main velmorrane:app " + ids_of({closed}) +
                                          R"( {"event":"window-closed","payload":{"label":"content-1"}})"}));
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
            "main doc:main velmorrane:menu " + ids_of({check}) + R"( {"checked":true})");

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

// Pop-up menus asked for faster than they can be shown: one request waits
// for the whole program, since one pop-up menu shows at a time. The newest,
// from whichever window, shows once the calls waiting are handled; the ones
// it replaced are answered as dismissed (null) without being shown, and a
// request whose page went first shows nothing.
TEST(ShellOperationsDispatch, APopUpMenuReplacedBeforeItIsShownIsNeverShown) {
  struct Request {
    std::string caller;
    std::string window;  // the window argument; empty: the caller's
  };
  struct Row {
    const char* what;
    std::vector<Request> requests;
    bool main_moves_on;  // main commits another document before the menus show
    std::vector<std::string> shown;
    std::vector<std::string> answers;  // in the order they come
  };
  const std::vector<Row> rows = {
      {"one request", {{"main", ""}}, false, {"main popup"}, {"0 null"}},
      {"three in one window",
       {{"main", ""}, {"main", ""}, {"main", ""}},
       false,
       {"main popup"},
       {"0 null", "1 null", "2 null"}},
      {"two windows: the older request is replaced",
       {{"main", ""}, {"content-0", ""}},
       false,
       {"content-0 popup"},
       {"0 null", "1 null"}},
      {"two windows taking turns",
       {{"main", ""}, {"content-0", ""}, {"main", ""}},
       false,
       {"main popup"},
       {"0 null", "1 null", "2 null"}},
      {"another window's page asks for main's",
       {{"main", ""}, {"content-0", "main"}},
       false,
       {"main popup"},
       {"0 null", "1 null"}},
      {"the asking page went", {{"main", ""}}, true, {}, {"0 null"}},
      {"a newer request replaced one whose page went",
       {{"main", ""}, {"content-0", "main"}},
       true,
       {"main popup"},
       {"0 null", "1 null"}},
  };
  for (const auto& r : rows) {
    Fixture f;
    std::map<std::string, std::uint64_t> menus;
    for (const auto& label : f.open) {
      menus[label] = f.id("menu.create", R"({"kind":"menu"})", label);
      auto item = f.id("menu.create", R"({"kind":"item","text":"x"})", label);
      ASSERT_TRUE(f.call(
          "menu.append",
          "{\"id\":" + std::to_string(menus[label]) + ",\"item\":" + std::to_string(item) + "}", label));
    }
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < r.requests.size(); ++i) {
      const auto& q = r.requests[i];
      Json args{{"id", menus[q.caller]}};
      if (!q.window.empty()) args["window"] = q.window;
      f.ops.run(
          "menu.popup", args,
          CallSite{.window_label = q.caller,
                   .document = CommittedDocument{.number = 1, .url = "http://127.0.0.1:35480/"},
                   .token = f.token_of(q.caller)},
          [&answers, i](Result<Json> reply) {
            answers.push_back(std::to_string(i) + " " + (reply ? to_compact_json(*reply) : reply.error()));
          });
    }
    EXPECT_TRUE(f.toolkit.shown_menus.empty()) << r.what << ": nothing shows while calls are handled";
    if (r.main_moves_on) f.ops.page_committed("main");
    f.toolkit.drain();
    std::vector<std::string> shown;
    for (const auto& line : f.toolkit.shown_menus) shown.push_back(line.substr(0, line.rfind(' ')));
    EXPECT_EQ(shown, r.shown) << r.what;
    EXPECT_EQ(answers, r.answers) << r.what;
  }
}

// A menu bar the toolkit cannot draw answers the call with its error; the
// bar set before stays set and is drawn again where it was.
TEST(ShellOperationsDispatch, AMenuBarThatCannotBeDrawnLeavesTheOneBefore) {
  struct Row {
    std::string operation;
    std::vector<std::string> windows;  // that show the bar
  };
  const std::vector<Row> rows = {{"menu.set_as_app_menu", {"content-0", "main"}},
                                 {"menu.set_as_window_menu", {"main"}}};
  for (const auto& r : rows) {
    Fixture f;
    auto id_of = [](std::uint64_t id) { return "{\"id\":" + std::to_string(id) + "}"; };
    auto before = f.id("menu.create", R"({"kind":"menu"})");
    auto next = f.id("menu.create", R"({"kind":"menu"})");
    ASSERT_TRUE(f.call(r.operation, id_of(before)));
    f.toolkit.cannot_draw.insert(next);
    f.toolkit.shown_menus.clear();
    auto set = f.call(r.operation, id_of(next));
    EXPECT_EQ(set ? "" : set.error(), "not enough memory to draw the menu bar") << r.operation;
    for (const auto& label : r.windows) {
      auto last = std::find_if(f.toolkit.shown_menus.rbegin(), f.toolkit.shown_menus.rend(),
                               [&](const std::string& s) { return s.starts_with(label + " "); });
      ASSERT_NE(last, f.toolkit.shown_menus.rend()) << r.operation << " " << label;
      EXPECT_EQ(*last, label + " bar " + std::to_string(before)) << r.operation;
    }
    // Still the bar: a change to it is drawn.
    f.toolkit.shown_menus.clear();
    auto item = f.id("menu.create", R"({"kind":"item","text":"Later"})");
    ASSERT_TRUE(f.call("menu.append",
                       "{\"id\":" + std::to_string(before) + ",\"item\":" + std::to_string(item) + "}"));
    EXPECT_EQ(f.toolkit.shown_menus.size(), r.windows.size()) << r.operation;
  }
}

// The program's window "main" keeps its share while pop-ups take all they
// may: its own calls that make objects still succeed.
TEST(ShellOperationsDispatch, TheProgramsWindowWorksWhilePopUpsHoldTheirTotals) {
  Fixture f;
  f.open = {"content-0", "content-1", "content-2", "content-3", "main"};
  f.windows.open("main", "");
  f.ops.window_opened("main");
  for (int p = 0; p < 4; ++p) {
    const auto label = "content-" + std::to_string(p);
    f.windows.open(label, "main");
    f.ops.window_opened(label);
    f.ops.page_committed(label);
  }
  std::size_t made = 0;
  for (int p = 0; p < 4; ++p)
    for (std::size_t n = 0; n < MAX_OBJECTS_PER_PAGE; ++n)
      made += f.call("menu.create", R"({"kind":"item"})", "content-" + std::to_string(p)).ok() ? 1u : 0u;
  EXPECT_EQ(made, MAX_OBJECTS - MAX_OBJECTS_PER_PAGE);
  EXPECT_TRUE(f.call("menu.create", R"({"kind":"menu"})"));
  EXPECT_TRUE(f.call("image.from_rgba", R"({"rgba":[1,2,3,4],"width":1,"height":1})"));
  EXPECT_TRUE(f.call("menu.create_default", "{}"));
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
      f.ops.run(op, args, CallSite{.window_label = "main", .document = {}, .token = "t"},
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
