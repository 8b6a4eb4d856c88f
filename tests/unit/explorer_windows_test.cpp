// The explorer's windows without a display: the start-up hook's roads over a
// stand-in application, and pop-ups that get no window over the real window
// backend with a stand-in toolkit.
#include "explorer/windows.hpp"

#include <gtest/gtest.h>

#include <set>

#include "explorer/error_page.hpp"
#include "explorer/popup.hpp"
#include "toolkit_stand_in.hpp"

namespace velmorrane::explorer {
namespace {

// Opens, finds and focuses windows as told, and records what it was asked.
class StandInApp : public shell::Application {
 public:
  std::optional<std::string> open_error;
  std::optional<std::string> focus_error;
  bool windows_vanish = false;      // opened, but gone at once
  std::vector<std::string> opened;  // "label url"
  std::vector<std::string> inspected;
  std::vector<std::string> focused;

  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void exit(int /*status*/) override {}
  Status open_window(const shell::WindowConfig& window) override {
    if (open_error) return fail(*open_error);
    opened.push_back(window.label + " " + window.url);
    if (!windows_vanish) open_.insert(window.label);
    return {};
  }
  void show_inspector(const std::string& label) override { inspected.push_back(label); }
  bool has_window(const std::string& label) const override { return open_.contains(label); }
  Status focus_window(const std::string& label) override {
    if (!open_.contains(label)) return fail("no window labelled " + label);
    if (focus_error) return fail(*focus_error);
    focused.push_back(label);
    return {};
  }

 private:
  std::set<std::string> open_;
};

TEST(ExplorerWindows, TheStartUpHookTakesOneRoadAndFocusesMain) {
  const std::string edge = "http://127.0.0.1:35480/";
  const std::string reason = "HOME not set";
  const std::string loading = "Velmorrane: loading http://127.0.0.1:35480/\n";
  struct Row {
    const char* what;
    bool edge_road;
    std::optional<std::string> devtools;
    std::optional<std::string> open_error;
    bool vanish;
    std::optional<std::string> focus_error;
    std::optional<std::string> failure;
    std::string stderr_text;
    std::vector<std::string> inspected;
    std::vector<std::string> focused;
  };
  const std::vector<Row> rows = {
      {"edge", true, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, loading, {}, {"main"}},
      {"edge, empty VELMORRANE_DEVTOOLS",
       true,
       "",
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt,
       loading,
       {},
       {"main"}},
      {"edge, VELMORRANE_DEVTOOLS=0",
       true,
       "0",
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt,
       loading,
       {"main"},
       {"main"}},
      {"edge, VELMORRANE_DEVTOOLS not UTF-8",
       true,
       "\xff",
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt,
       loading,
       {"main"},
       {"main"}},
      {"edge, open fails",
       true,
       "1",
       "no display",
       false,
       std::nullopt,
       "Failed to open Velmorrane: no display",
       loading,
       {},
       {}},
      {"edge, focus fails",
       true,
       std::nullopt,
       std::nullopt,
       false,
       "hidden",
       "Failed to focus window: hidden",
       loading,
       {},
       {}},
      {"edge, window gone",
       true,
       std::nullopt,
       std::nullopt,
       true,
       std::nullopt,
       "Failed to focus window: no window labelled main",
       loading,
       {},
       {}},
      {"error page", false, "1", std::nullopt, false, std::nullopt, std::nullopt, "", {}, {"main"}},
      {"error page, open fails",
       false,
       std::nullopt,
       "no display",
       false,
       std::nullopt,
       "Failed to open Velmorrane: no display",
       "",
       {},
       {}},
      {"error page, focus fails",
       false,
       std::nullopt,
       std::nullopt,
       false,
       "hidden",
       "Failed to focus window: hidden",
       "",
       {},
       {}},
      {"error page, window gone",
       false,
       std::nullopt,
       std::nullopt,
       true,
       std::nullopt,
       "Failed to open Velmorrane error window.",
       "",
       {},
       {}},
  };
  for (const auto& row : rows) {
    StandInApp app;
    app.open_error = row.open_error;
    app.windows_vanish = row.vanish;
    app.focus_error = row.focus_error;
    Result<std::string> edge_url =
        row.edge_road ? Result<std::string>(edge) : Result<std::string>(fail(reason));
    ::testing::internal::CaptureStderr();
    auto done = open_start_window(app, edge_url, row.devtools);
    std::string written = ::testing::internal::GetCapturedStderr();
    if (row.failure) {
      EXPECT_FALSE(done) << row.what;
      if (!done) {
        EXPECT_EQ(done.error(), *row.failure) << row.what;
      }
    } else {
      EXPECT_TRUE(done) << row.what << ": " << (done ? "" : done.error());
    }
    EXPECT_EQ(written, row.stderr_text) << row.what;
    EXPECT_EQ(app.inspected, row.inspected) << row.what;
    EXPECT_EQ(app.focused, row.focused) << row.what;
    if (!row.open_error) {
      auto url = row.edge_road ? edge : error_page_url(reason);
      EXPECT_EQ(app.opened, std::vector<std::string>{"main " + url}) << row.what;
    }
  }
}

// The explorer's windows over the real window backend: every pop-up that
// cannot be built writes one line from its opener's handler, the page gets no
// window, nothing stays registered, and the next request is served.
TEST(ExplorerWindows, APopUpThatCannotBeBuiltWritesOneLine) {
  auto owned = std::make_unique<testing::FakeToolkit>();
  auto& tk = *owned;
  shell::WindowBackend backend(std::move(owned), std::nullopt);
  const std::string page = "http://127.0.0.1:35480/docs/report.pdf";
  auto label = [](std::uint32_t n) { return "content-" + std::to_string(n); };
  tk.script = [&](testing::FakeToolkit& t) {
    const std::uint32_t first = CONTENT_WINDOW_COUNTER.load();
    struct Row {
      const char* what;
      std::string opener;
      std::optional<std::string> toolkit_error;
      std::optional<std::uint32_t> rewind_counter_to;  // as after a wrap
      std::optional<std::uint32_t> built;              // offset from `first`
      std::string line;
    };
    const std::vector<Row> rows = {
        {"served from main", "main", std::nullopt, std::nullopt, 0, ""},
        {"main, the toolkit fails", "main", "no room", std::nullopt, std::nullopt,
         "Velmorrane: failed to open file window: no room\n"},
        {"main, the next request", "main", std::nullopt, std::nullopt, 2, ""},
        {"content window, the toolkit fails", label(first), "no room", std::nullopt, std::nullopt,
         "Velmorrane: failed to open nested window: no room\n"},
        {"content window, the next request", label(first), std::nullopt, std::nullopt, 4, ""},
        {"main, the label is taken", "main", std::nullopt, first, std::nullopt,
         "Velmorrane: failed to open file window: a window labelled " + label(first) + " is already open\n"},
        {"content window, the label is taken", label(first + 2), std::nullopt, first + 4, std::nullopt,
         "Velmorrane: failed to open nested window: a window labelled " + label(first + 4) +
             " is already open\n"},
    };
    for (const auto& row : rows) {
      if (row.rewind_counter_to) CONTENT_WINDOW_COUNTER = *row.rewind_counter_to;
      const std::uint32_t number = CONTENT_WINDOW_COUNTER.load();
      t.fail_next_window = row.toolkit_error;
      ::testing::internal::CaptureStderr();
      auto built = t.events->on_new_window(row.opener, page, false);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.line) << row.what;
      EXPECT_EQ(CONTENT_WINDOW_COUNTER.load(), number + 1) << row.what << ": its number is used up";
      if (row.built) {
        EXPECT_EQ(built, label(first + *row.built)) << row.what;
      } else {
        EXPECT_EQ(built, std::nullopt) << row.what;
        if (row.toolkit_error) {
          EXPECT_FALSE(backend.has_window(label(number))) << row.what << ": left registered";
        }
      }
    }
    EXPECT_EQ(t.created, (std::vector<std::string>{"main " + page + " ", label(first) + " " + page + " main",
                                                   label(first + 2) + " " + page + " main",
                                                   label(first + 4) + " " + page + " " + label(first)}));
    EXPECT_TRUE(backend.has_window("main"));
    EXPECT_EQ(t.focused, std::vector<std::string>{"main"}) << "start-up ends by focusing main";
  };
  shell::AppContext context;
  auto ran = backend.run(context, {}, [&](shell::Application& app) {
    ::testing::internal::CaptureStderr();
    auto done = open_start_window(app, page, std::nullopt);
    ::testing::internal::GetCapturedStderr();
    return done;
  });
  ASSERT_TRUE(ran) << ran.error();
}

}  // namespace
}  // namespace velmorrane::explorer
