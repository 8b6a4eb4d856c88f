// Test tool: the platform toolkit as it is, except that a menu bar whose
// first entry reads FAILS_TO_DRAW fails as a toolkit out of memory does (the
// window is left without a bar and the call gets the error). Memory cannot be
// made to run out at one chosen call, so the driver stands in for it here.
// Never shipped.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "velmorrane/shell/webview.hpp"

namespace velmorrane::testing {

// The match is on the entire text of the first entry, including case. A bar whose entries read
// "File", "Fails to draw" is passed on like any other, because only the front entry is compared.
inline constexpr const char* FAILS_TO_DRAW = "Fails to draw";

// Wraps a real toolkit and stands in for its page hooks as well, so one object sees both kinds of
// call. Window and event loop calls go straight to the wrapped toolkit, while hook calls go to the
// hooks borrowed from it in start. PageHooks is a private base: callers reach those overrides
// through the reference page_hooks() returns, not through a MenuFaults object. A new fault belongs
// in the override of the call that is to fail.
class MenuFaults final : public shell::Toolkit, private shell::PageHooks {
 public:
  // Takes sole ownership of the toolkit. It must not be null, since the forwarding methods use it
  // without a check.
  explicit MenuFaults(std::unique_ptr<shell::Toolkit> inner) : inner_(std::move(inner)) {}

  // Toolkit: everything goes to the platform's.
  Status start(const shell::ToolkitSettings& settings, shell::ToolkitEvents& events) override {
    // Fetched before the inner start, so a hook called while that start is still running already
    // has somewhere to go. The events object is passed through as it is, so events do not come by
    // way of this class.
    hooks_ = &inner_->page_hooks();
    return inner_->start(settings, events);
  }
  void register_scheme(const std::string& scheme) override { inner_->register_scheme(scheme); }
  Status create_window(const shell::WindowConfig& window, const std::string& url,
                       const std::string& opener) override {
    return inner_->create_window(window, url, opener);
  }
  void navigate(const std::string& label, const std::string& url) override { inner_->navigate(label, url); }
  Status show_inspector(const std::string& label) override { return inner_->show_inspector(label); }
  Status focus_window(const std::string& label) override { return inner_->focus_window(label); }
  void set_on_context_menu(shell::ContextMenuObserver observer) override {
    inner_->set_on_context_menu(std::move(observer));
  }
  void evaluate_script(const std::string& label, const std::string& script,
                       std::function<void(Result<std::string>)> done) override {
    inner_->evaluate_script(label, script, std::move(done));
  }
  // Returns this object instead of the inner toolkit's hooks; otherwise menu bar calls would
  // bypass set_window_menu below and never fail. The reference can be taken before start, but its
  // hooks may be called only once start has set hooks_.
  shell::PageHooks& page_hooks() override { return *this; }
  void end_web_process(const std::string& label) override { inner_->end_web_process(label); }
  void show_not_responding(const std::string& label, const shell::NotRespondingText& text) override {
    inner_->show_not_responding(label, text);
  }
  void hide_not_responding(const std::string& label) override { inner_->hide_not_responding(label); }
  void ask_page(const std::string& label, std::function<void()> answered) override {
    inner_->ask_page(label, std::move(answered));
  }
  void close_window(const std::string& label) override { inner_->close_window(label); }
  void set_on_not_responding_shown(shell::NotRespondingObserver observer) override {
    inner_->set_on_not_responding_shown(std::move(observer));
  }
  void dispatch(std::function<void()> task) override { inner_->dispatch(std::move(task)); }
  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    inner_->dispatch_after(delay, std::move(task));
  }
  void run() override { inner_->run(); }
  void quit() override { inner_->quit(); }

 private:
  // PageHooks: the platform's, but for the menu bars that fail.
  std::optional<shell::WindowInfo> window_info(const std::string& label) override {
    return hooks_->window_info(label);
  }
  std::optional<shell::Rect> webview_bounds(const std::string& label) override {
    return hooks_->webview_bounds(label);
  }
  std::vector<shell::MonitorInfo> monitors() override { return hooks_->monitors(); }
  std::optional<shell::Point> cursor_position() override { return hooks_->cursor_position(); }
  void set_maximized(const std::string& label, bool maximized) override {
    hooks_->set_maximized(label, maximized);
  }
  Status toggle_inspector(const std::string& label) override { return hooks_->toggle_inspector(label); }
  void choose_file(const std::string& label, const shell::FileDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) override {
    hooks_->choose_file(label, request, std::move(done));
  }
  void show_message(const std::string& label, const shell::MessageDialogRequest& request,
                    std::function<void(bool)> done) override {
    hooks_->show_message(label, request, std::move(done));
  }
  void deliver(const std::string& label, const std::string& document, const shell::Delivery& delivery,
               std::function<void()> done) override {
    hooks_->deliver(label, document, delivery, std::move(done));
  }
  Status set_window_menu(const std::string& label, const shell::MenuNode* menu) override {
    // The null and empty checks come first because front() needs an entry. A null menu or one
    // without entries therefore goes on to the platform. Nothing is remembered between calls, so a
    // later bar with another first entry is set normally.
    if (menu != nullptr && !menu->children.empty() && menu->children.front().text == FAILS_TO_DRAW) {
      (void)hooks_->set_window_menu(label, nullptr);
      // The bar is already gone by now, and the status of taking it away is dropped so that the
      // caller gets this error whatever that call returned.
      return fail("not enough memory to draw the menu bar");
    }
    return hooks_->set_window_menu(label, menu);
  }
  // Popup menus are passed on even when their first entry has the failing text.
  Status popup_menu(const std::string& label, const shell::MenuNode& menu, shell::Point at) override {
    return hooks_->popup_menu(label, menu, at);
  }
  void update_menu_item(const shell::MenuNode& item) override { hooks_->update_menu_item(item); }
  void when_idle(std::function<void()> task) override { hooks_->when_idle(std::move(task)); }

  std::unique_ptr<shell::Toolkit> inner_;
  // Borrowed from inner_ and not deleted here; null until start runs.
  shell::PageHooks* hooks_ = nullptr;
};

}  // namespace velmorrane::testing
