// A stand-in toolkit for the window backend: records what the backend asks of
// it, fails to build a window on demand, and plays a script of toolkit events
// on the "main thread" before it drains dispatched tasks.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "task_queue_stand_in.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::testing {

struct FakeToolkit : shell::Toolkit, shell::PageHooks {
  shell::ToolkitEvents* events = nullptr;
  std::vector<std::string> created;           // "label url opener"
  std::map<std::string, std::string> titles;  // by label
  std::vector<std::string> focused;
  std::vector<std::string> navigated;  // "label url"
  std::vector<std::string> messages;
  // The next window built fails with this text (once).
  std::optional<std::string> fail_next_window;
  std::function<void(FakeToolkit&)> script;
  TaskQueue tasks;
  bool quit_called = false;

  Status start(const shell::ToolkitSettings&, shell::ToolkitEvents& e) override {
    events = &e;
    return {};
  }
  void register_scheme(const std::string&) override {}
  Status create_window(const shell::WindowConfig& w, const std::string& url,
                       const std::string& opener) override {
    if (fail_next_window) {
      auto why = std::move(*fail_next_window);
      fail_next_window.reset();
      return fail(why);
    }
    created.push_back(w.label + " " + url + " " + opener);
    titles[w.label] = w.title;
    return {};
  }
  // A page the backend loads has loaded once the main loop runs on, unless
  // the test finishes loads itself.
  bool hold_loads = false;
  void navigate(const std::string& label, const std::string& url) override {
    navigated.push_back(label + " " + url);
    if (!hold_loads) dispatch([this, label] { events->on_loading(label, false); });
  }
  Status focus_window(const std::string& label) override {
    focused.push_back(label);
    return {};
  }
  void evaluate_script(const std::string&, const std::string&,
                       std::function<void(Result<std::string>)> done) override {
    done(std::string("1"));
  }
  void choose_file(const std::string&, const shell::FileDialogRequest& r,
                   std::function<void(std::optional<std::string>)> done) override {
    messages.push_back("choose " + r.title + (r.directory ? " folder" : " file"));
    done(std::string("/chosen"));
  }
  void show_message(const std::string& label, const shell::MessageDialogRequest& r,
                    std::function<void(bool)> done) override {
    messages.push_back("ask " + label + " " + r.title + ": " + r.message);
    done(r.buttons == shell::MessageButtons::YesNo);
  }
  // Page operations: readings it gives and what was shown or fired.
  std::map<std::string, shell::WindowInfo> windows;
  std::vector<shell::MonitorInfo> screens;
  std::vector<std::string> delivered;    // "label document name [ids] fields"
  std::vector<std::string> shown_menus;  // "label bar|popup|none id"
  std::vector<std::string> maximized;    // "label true|false"
  shell::PageHooks& page_hooks() override { return *this; }
  std::optional<shell::WindowInfo> window_info(const std::string& label) override {
    auto found = windows.find(label);
    return found == windows.end() ? std::nullopt : std::optional<shell::WindowInfo>(found->second);
  }
  std::vector<shell::MonitorInfo> monitors() override { return screens; }
  std::optional<shell::Rect> webview_bounds(const std::string&) override { return std::nullopt; }
  std::optional<shell::Point> cursor_position() override { return std::nullopt; }
  Status toggle_inspector(const std::string&) override { return fail("the web inspector is not enabled"); }
  void update_menu_item(const shell::MenuNode&) override {}
  void set_maximized(const std::string& label, bool on) override {
    maximized.push_back(label + (on ? " true" : " false"));
  }
  void deliver(const std::string& label, const std::string& document, const shell::Delivery& d,
               std::function<void()> done) override {
    std::string ids;
    for (auto id : d.ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
    delivered.push_back(label + " " + document + " " + std::string(d.name) + " [" + ids + "] " +
                        std::string(d.fields_json));
    if (hold_deliveries)
      unanswered.push_back(std::move(done));
    else
      done();
  }
  // The page's process answers every delivery at once, unless the test holds
  // the answers back to give them itself.
  bool hold_deliveries = false;
  std::vector<std::function<void()>> unanswered;
  // Menus (by id) drawn as a bar fail as a toolkit out of memory does: the
  // window is left without a bar.
  std::set<std::uint64_t> cannot_draw;
  Status set_window_menu(const std::string& label, const shell::MenuNode* menu) override {
    if (menu && cannot_draw.contains(menu->id)) {
      shown_menus.push_back(label + " none");
      return fail("not enough memory to draw the menu bar");
    }
    shown_menus.push_back(label + (menu ? " bar " + std::to_string(menu->id) : " none"));
    return {};
  }
  Status popup_menu(const std::string& label, const shell::MenuNode& menu, shell::Point) override {
    shown_menus.push_back(label + " popup " + std::to_string(menu.id));
    return {};
  }
  void dispatch(std::function<void()> task) override { tasks.push(std::move(task)); }
  void when_idle(std::function<void()> task) override { tasks.push(std::move(task)); }
  // Ended web processes by the window asked.
  std::vector<std::string> ended;
  void end_web_process(const std::string& label) override { ended.push_back(label); }
  // Windows whose not-responding bar shows, with its text; windows closed as
  // their page's window.close() would.
  std::map<std::string, std::string> bars;
  std::vector<std::string> closed;
  void show_not_responding(const std::string& label, const shell::NotRespondingText& text) override {
    bars[label] = text.title + ": " + text.detail;
  }
  void hide_not_responding(const std::string& label) override { bars.erase(label); }
  // Pages asked whether their process answers: every ask, and by window the
  // answers not given yet (answer gives them).
  std::vector<std::string> asks;
  std::map<std::string, std::vector<std::function<void()>>> unanswered_asks;
  void ask_page(const std::string& label, std::function<void()> answered) override {
    asks.push_back(label);
    unanswered_asks[label].push_back(std::move(answered));
  }
  void answer(const std::string& label) {
    for (auto& answered : std::exchange(unanswered_asks[label], {})) answered();
    drain();
  }
  void close_window(const std::string& label) override {
    closed.push_back(label);
    dispatch([this, label] { events->on_window_closed(label); });
  }
  // The test's clock, and the tasks for later by when they are due.
  std::chrono::milliseconds now{0};
  std::multimap<std::chrono::milliseconds, std::function<void()>> later;
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    later.emplace(now + delay, std::move(task));
  }
  // Lets `span` pass: the tasks due run in turn, each with what it
  // dispatches.
  void pass(std::chrono::milliseconds span) {
    const auto until = now + span;
    while (!later.empty() && later.begin()->first <= until) {
      auto first = later.begin();
      now = first->first;
      auto task = std::move(first->second);
      later.erase(first);
      task();
      drain();
    }
    now = until;
  }
  void drain() { tasks.drain(); }
  void run() override {
    if (script) script(*this);
    drain();
  }
  void quit() override { quit_called = true; }
};

}  // namespace velmorrane::testing
