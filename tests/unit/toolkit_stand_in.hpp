// A stand-in toolkit for the window backend: records what the backend asks of
// it, fails to build a window on demand, and plays a script of toolkit events
// on the "main thread" before it drains dispatched tasks.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "task_queue_stand_in.hpp"
#include "velmorrane/shell/webview.hpp"

namespace velmorrane::testing {

struct FakeToolkit : shell::Toolkit {
  shell::ToolkitEvents* events = nullptr;
  std::vector<std::string> created;  // "label url opener"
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
  Status create_window(const shell::WindowConfig& w, const std::string& url, const std::string& opener) override {
    if (fail_next_window) {
      auto why = std::move(*fail_next_window);
      fail_next_window.reset();
      return fail(why);
    }
    created.push_back(w.label + " " + url + " " + opener);
    return {};
  }
  void navigate(const std::string& label, const std::string& url) override { navigated.push_back(label + " " + url); }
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
  void dispatch(std::function<void()> task) override { tasks.push(std::move(task)); }
  void drain() { tasks.drain(); }
  void run() override {
    if (script) script(*this);
    drain();
  }
  void quit() override { quit_called = true; }
};

}  // namespace velmorrane::testing
