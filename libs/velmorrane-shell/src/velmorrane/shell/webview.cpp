#include "velmorrane/shell/webview.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>

#include "velmorrane/base/text.hpp"
#include "velmorrane/shell/operations/page_operations.hpp"
#include "velmorrane/shell/url_parts.hpp"

namespace velmorrane::shell {
namespace {

// What a window can show. Anything else (file:, schemes handed to other
// programs) is refused before the engine follows it.
bool showable(const std::string& url) {
  static constexpr std::array<std::string_view, 6> SCHEMES = {"http",  "https", APP_SCHEME,
                                                              "about", "data",  "blob"};
  auto parts = split_url(url);
  return parts && std::find(SCHEMES.begin(), SCHEMES.end(), parts->scheme) != SCHEMES.end();
}

std::string cannot_open(const std::string& url) {
  constexpr std::size_t LONGEST_SCHEME = 32;
  auto parts = split_url(url);
  if (!parts || parts->scheme.size() > LONGEST_SCHEME) return "This window cannot open this kind of address.";
  return "This window cannot open " + parts->scheme + ": addresses.";
}

// A page that says why a window shows nothing else. A data: address has no
// origin of its own, so no grant admits calls from it.
std::string notice_url(const std::string& title, const std::string& text) {
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_markup_text(title) +
      "</title><style>body{font-family:system-ui;margin:2rem;max-width:40rem;line-height:1.5}</style></head>"
      "<body><h1>" +
      escape_markup_text(title) + "</h1><p>" + escape_markup_text(text) + "</p></body></html>";
  return "data:text/html;charset=utf-8," + percent_encode(page, is_url_unreserved);
}

// What a window whose page could not be loaded says; the engine's sentence
// may quote the address, so only its start is kept.
std::string load_failed_text(const std::string& why) {
  constexpr std::size_t LONGEST_REASON = 240;
  std::string reason =
      why.size() > LONGEST_REASON ? to_valid_utf8(why.substr(0, LONGEST_REASON)) + "..." : why;
  if (reason.empty()) return "This page could not be loaded.";
  return "This page could not be loaded: " + reason + (reason.ends_with('.') ? "" : ".");
}

}  // namespace

// What every window backend does the same way, over the toolkit's hooks.
class WindowBackend::Impl : public ToolkitEvents {
 public:
  Impl(std::unique_ptr<Toolkit> toolkit, std::optional<std::filesystem::path> resource_dir)
      : toolkit_(std::move(toolkit)), resource_dir_(std::move(resource_dir)) {}

  Result<int> run(WindowBackend& app, const AppContext& context, const InvokeHandler& handler,
                  const std::function<Status(Application&)>& setup) {
    context_ = &context;
    ToolkitSettings settings{.identifier = context.identifier,
                             .inspector = context.development || context.inspector,
                             .navigation_menu = context.development || context.navigation_menu,
                             .scripts_open_windows = context.scripts_open_windows,
                             .persistent_storage = context.persistent_storage,
                             .default_icon = context.default_icon};
    if (auto started = toolkit_->start(settings, *this); !started) return started.take_error();
    toolkit_->register_scheme(std::string(APP_SCHEME));
    operations_ =
        std::make_unique<PageOperations>(OperationsHost{.hooks = toolkit_->page_hooks(),
                                                        .context = context,
                                                        .window_labels = [this] { return labels(); },
                                                        .resource_dir = resource_dir_});
    bridge_ =
        std::make_unique<Bridge>(context.access, handler, *operations_,
                                 [this](std::function<void()> task) { toolkit_->dispatch(std::move(task)); });
    running_ = true;
    if (setup) {
      if (auto s = setup(app); !s) return s.take_error();
    }
    for (const auto& window : context.windows) {
      if (auto opened = open_window(window); !opened) return opened.take_error();
    }
    if (on_started_) on_started_();
    if (!quit_requested_) toolkit_->run();
    running_ = false;
    return exit_status_.load();
  }

  Status open_window(const WindowConfig& window) { return create(window, resolve_url(window.url), ""); }

  bool has_window(const std::string& label) const { return configs_.contains(label); }

  Status focus_window(const std::string& label) {
    if (!configs_.contains(label)) return fail("no window labelled " + label);
    return toolkit_->focus_window(label);
  }

  void exit(int status) {
    exit_status_ = status;
    toolkit_->dispatch([this] {
      quit_requested_ = true;
      if (running_) toolkit_->quit();
    });
  }

  void evaluate_script(const std::string& label, const std::string& script,
                       std::function<void(Result<std::string>)> done) {
    toolkit_->dispatch([this, label, script, done = std::move(done)] {
      if (!configs_.contains(label)) return done(fail("no window labelled " + label));
      toolkit_->evaluate_script(label, script, done);
    });
  }

  void set_on_started(std::function<void()> on_started) { on_started_ = std::move(on_started); }
  void set_on_context_menu(ContextMenuObserver observer) {
    toolkit_->set_on_context_menu(std::move(observer));
  }

  // ToolkitEvents
  void on_call(BridgeCall call, std::function<void(BridgeReply)> deliver) override {
    bool main_frame = call.site.main_frame;
    auto token = std::move(call.site.token);
    call.site = documents_.site_of(call.site.window_label, call.site.frame_url);
    call.site.main_frame = main_frame;
    call.site.token = std::move(token);
    bridge_->handle(call, std::move(deliver));
  }

  void on_document_committed(const std::string& label, const std::string& url) override {
    auto window = reloads_.find(label);
    if (window == reloads_.end()) return;
    documents_.commit(label, url);
    operations_->page_committed(label);
    window->second.shown = true;
    if (!window->second.fixed) window->second.url = url;
  }

  // A failed load leaves nothing admitted: the document shown before is
  // forgotten, and the window says why instead of the engine's own page.
  void on_load_failed(const std::string& label, const std::string& why) override {
    if (!configs_.contains(label)) return;
    documents_.forget(label);
    show_notice(label, load_failed_text(why));
  }

  void on_loading(const std::string& label, bool loading) override {
    auto window = reloads_.find(label);
    if (window == reloads_.end()) return;
    window->second.loading = loading;
    if (!loading) reload_waiting_popups();
  }

  void on_web_process_ended(const std::string& label, const std::string& why) override {
    auto window = reloads_.find(label);
    if (window == reloads_.end()) return;
    documents_.forget(label);
    operations_->page_committed(label);
    // The windows of one web process are told one after the other: they are
    // charged, loaded again, and reported in one message, once the main loop
    // runs on.
    if (ended_.empty()) toolkit_->dispatch([this] { reload_ended(); });
    ended_.push_back({.label = label,
                      .why = why,
                      .given_up = window->second.given_up,
                      .loading = window->second.loading,
                      .reason = {}});
    window->second.loading = false;
  }

  HttpResponse on_app_request(const std::string& path) override {
    return serve_embedded(context_->files, path, context_->serving);
  }

  bool allow_navigation(const std::string& label, const std::string& url) override {
    auto window = reloads_.find(label);
    if (!showable(url)) {
      // A window that would be left empty says why instead; a page already
      // shown stays (the toolkit does not say which frame asks).
      if (window != reloads_.end() && !window->second.shown) show_notice(label, cannot_open(url));
      return false;
    }
    if (window != reloads_.end() && !window->second.notice.empty() && url == window->second.notice)
      return true;
    if (!context_->navigation) return true;
    const auto& allowed = *context_->navigation;
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const OriginPattern& o) { return origin_admits(o, url); });
  }

  std::optional<std::string> on_new_window(const std::string& opener, const std::string& url) override {
    auto found = configs_.find(opener);
    if (found == configs_.end()) return std::nullopt;
    // Copied: building the pop-up changes the registry.
    const WindowConfig from = found->second;
    auto refuse = [&](const std::string& why) -> std::optional<std::string> {
      if (from.popup_failed) from.popup_failed(why);
      return std::nullopt;
    };
    auto popup = popup_config(from, url);
    if (!popup) return refuse(popup.error());
    popup->url = url;
    if (auto created = create(*popup, url, opener); !created) return refuse(created.error());
    // The engine may drop such an address before the pop-up is asked.
    if (!showable(url)) show_notice(popup->label, cannot_open(url));
    return popup->label;
  }

  std::optional<Placement> place_popup(const std::string& label, const Placement& requested,
                                       const std::vector<ScreenArea>& screens) override {
    auto found = configs_.find(label);
    if (found == configs_.end() || !found->second.place) return std::nullopt;
    return found->second.place(requested, screens);
  }

  void show_inspector(const std::string& label) {
    if (configs_.contains(label)) (void)toolkit_->show_inspector(label);
  }

  void on_menu_item_activated(std::uint64_t id, std::optional<bool> checked) override {
    operations_->menu_item_activated(id, checked);
  }

  void on_window_closed(const std::string& label) override {
    configs_.erase(label);
    reloads_.erase(label);
    documents_.forget(label);
    operations_->window_closed(label);
    reload_waiting_popups();
    if (configs_.empty()) toolkit_->quit();
  }

 private:
  // A window charged with more ends than this within the period is given up,
  // and so is one whose web process ended more than END_LIMIT times.
  static constexpr std::size_t RELOAD_LIMIT = 3;
  static constexpr std::size_t END_LIMIT = 10;
  static constexpr std::chrono::minutes RELOAD_PERIOD{1};

  // What each open window loads when its web process ends.
  struct Reload {
    bool fixed = false;  // its configured page, else the last one it showed
    std::string url;
    bool shown = false;    // a document committed since it opened or its web process last ended
    bool loading = false;  // its main frame is loading a page
    std::deque<std::chrono::steady_clock::time_point> charged;
    std::deque<std::chrono::steady_clock::time_point> ends;
    std::string notice;     // the message page it was last given, admitted past the navigation filter
    bool given_up = false;  // shows its notice from then on
  };
  struct Ended {
    std::string label;
    std::string why;
    bool given_up = false;  // before this end
    bool loading = false;   // it was loading a page when the process ended
    std::string reason;     // why it is given up now; empty: loaded again
  };

  // Registers the window and has the toolkit build it; nothing stays
  // registered when it cannot.
  Status create(const WindowConfig& window, const std::string& url, const std::string& opener) {
    if (configs_.contains(window.label))
      return fail("a window labelled " + window.label + " is already open");
    auto& stored = configs_[window.label] = window;
    if (window.popup_label) {
      // The window's pop-ups (and theirs) share this one handler and its state.
      auto shared =
          std::make_shared<std::function<Result<std::string>(const std::string&)>>(window.popup_label);
      stored.popup_label = [shared](const std::string& u) { return (*shared)(u); };
    }
    // A window the program opened comes back with its own page; a pop-up
    // with the last page it showed.
    Reload& reload = reloads_[window.label] = Reload{};
    reload.fixed = opener.empty();
    reload.url = url;
    if (auto created = toolkit_->create_window(window, url, opener); !created) {
      configs_.erase(window.label);
      reloads_.erase(window.label);
      return created;
    }
    operations_->window_opened(window.label);
    return {};
  }

  // Charges an end to the window: why it is given up, or nothing when it is
  // loaded again. When some windows of the web process were loading a page as
  // it ended, the end is theirs: only they are charged. Otherwise a window
  // the program opened is charged only when it was showing a document (not
  // while loading its page again), a pop-up for every end. Every window is
  // charged every end toward a higher bound.
  std::string count_end(Reload& window, bool suspect) {
    auto now = std::chrono::steady_clock::now();
    auto record = [now](std::deque<std::chrono::steady_clock::time_point>& ends) {
      while (!ends.empty() && now - ends.front() > RELOAD_PERIOD) ends.pop_front();
      ends.push_back(now);
    };
    if (suspect) record(window.charged);
    record(window.ends);
    window.shown = false;
    const std::string within = " times within a minute";
    if (window.ends.size() > END_LIMIT) return "more than " + std::to_string(END_LIMIT) + within;
    if (window.charged.size() > RELOAD_LIMIT)
      return "more than " + std::to_string(RELOAD_LIMIT) + within +
             (window.fixed ? " while its page was shown" : "");
    return {};
  }

  // Loads `label` with a page that says `text`, once the toolkit is done
  // with the current navigation.
  void show_notice(const std::string& label, const std::string& text) {
    auto window = reloads_.find(label);
    if (window == reloads_.end()) return;
    window->second.notice = notice_url(context_->product_name, text);
    toolkit_->dispatch([this, label, url = window->second.notice] {
      if (reloads_.contains(label)) toolkit_->navigate(label, url);
    });
  }

  void reload_ended() {
    const bool loading_ended =
        std::any_of(ended_.begin(), ended_.end(), [](const Ended& e) { return e.loading; });
    for (auto& ended : ended_) {
      auto window = reloads_.find(ended.label);
      if (window == reloads_.end() || ended.given_up) continue;
      const Reload& w = window->second;
      ended.reason = count_end(window->second, loading_ended ? ended.loading : !w.fixed || w.shown);
    }
    std::vector<std::string> named;  // every window told of here, in order
    std::vector<std::string> reloaded;
    std::vector<std::string> stopped;  // a sentence for each window given up now
    for (const auto& ended : ended_) {
      auto window = reloads_.find(ended.label);
      if (window == reloads_.end()) continue;
      if (ended.given_up) {
        // It said why already, in the window and to the program.
        toolkit_->navigate(ended.label, window->second.notice);
        continue;
      }
      named.push_back(ended.label);
      if (ended.reason.empty()) {
        reloaded.push_back(ended.label);
        // The windows the program opened first; pop-ups once those have
        // loaded, so a pop-up whose page ends the web process again finds
        // them shown and idle, and the end is the pop-up's alone.
        if (window->second.fixed) {
          window->second.loading = true;
          toolkit_->navigate(ended.label, window->second.url);
        } else {
          waiting_popups_.push_back(ended.label);
        }
        continue;
      }
      window->second.given_up = true;
      show_notice(ended.label, "This page was not loaded again: its web process ended " + ended.reason + ".");
      stopped.push_back("not loading " + ended.label + " again: its web process ended " + ended.reason);
    }
    std::string why = ended_.empty() ? std::string() : ended_.front().why;
    ended_.clear();
    reload_waiting_popups();
    if (named.empty()) return;
    auto join = [](const std::vector<std::string>& parts, const std::string& between) {
      std::string out;
      for (const auto& part : parts) out += (out.empty() ? "" : between) + part;
      return out;
    };
    std::string message = "the web process of " + join(named, ", ") + " ended (" + why + ")";
    if (stopped.empty())
      message += reloaded.size() == 1 ? "; loading its page again" : "; loading their pages again";
    else if (!reloaded.empty())
      message += "; loading " + join(reloaded, ", ") + " again";
    if (!stopped.empty()) message += "; " + join(stopped, "; ");
    if (context_->web_process_ended) context_->web_process_ended(message);
  }

  // Pop-ups waiting to be loaded again, once no window the program opened is
  // loading.
  void reload_waiting_popups() {
    if (waiting_popups_.empty()) return;
    for (const auto& [label, window] : reloads_)
      if (window.fixed && window.loading) return;
    auto waiting = std::move(waiting_popups_);
    waiting_popups_.clear();
    for (const auto& label : waiting) {
      auto window = reloads_.find(label);
      if (window == reloads_.end() || window->second.given_up) continue;
      window->second.loading = true;
      toolkit_->navigate(label, window->second.url);
    }
  }

  // The settings of the pop-up `opener`'s page asks for on `url`: from its
  // pop-up handler, else a copy of the opener's under the label it gives.
  static Result<WindowConfig> popup_config(const WindowConfig& opener, const std::string& url) {
    if (opener.popup) return opener.popup(url);
    if (!opener.popup_label) return fail("the window " + opener.label + " opens no new windows");
    auto label = opener.popup_label(url);
    if (!label) return label.take_error();
    WindowConfig popup = opener;
    popup.label = *label;
    return popup;
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& [label, window] : configs_) out.push_back(label);
    return out;
  }

  static std::string resolve_url(const std::string& url) {
    if (url.find(':') != std::string::npos) return url;
    auto relative = url.starts_with('/') ? url.substr(1) : url;
    return std::string(APP_ORIGIN) + "/" + relative;
  }

  std::unique_ptr<Toolkit> toolkit_;
  const AppContext* context_ = nullptr;
  std::optional<std::filesystem::path> resource_dir_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<PageOperations> operations_;
  std::map<std::string, WindowConfig> configs_;  // open windows by label (main thread)
  std::map<std::string, Reload> reloads_;        // by label, as configs_
  CommittedDocuments documents_;
  std::vector<Ended> ended_;  // web processes ended since the main loop last ran
  std::vector<std::string> waiting_popups_;
  std::atomic<int> exit_status_{0};
  bool running_ = false;
  bool quit_requested_ = false;
  std::function<void()> on_started_;
};

WindowBackend::WindowBackend(std::unique_ptr<Toolkit> toolkit,
                             std::optional<std::filesystem::path> resource_dir)
    : impl_(std::make_unique<Impl>(std::move(toolkit), resource_dir)),
      resource_dir_(std::move(resource_dir)) {}

WindowBackend::~WindowBackend() = default;

Result<int> WindowBackend::run(const AppContext& context, const InvokeHandler& handler,
                               const std::function<Status(Application&)>& setup) {
  return impl_->run(*this, context, handler, setup);
}

void WindowBackend::exit(int status) { impl_->exit(status); }

void WindowBackend::exit_after(int status, std::chrono::milliseconds delay) {
  Application::exit_after(status, delay);
}

Status WindowBackend::open_window(const WindowConfig& window) { return impl_->open_window(window); }

void WindowBackend::show_inspector(const std::string& label) { impl_->show_inspector(label); }

bool WindowBackend::has_window(const std::string& label) const { return impl_->has_window(label); }

Status WindowBackend::focus_window(const std::string& label) { return impl_->focus_window(label); }

void WindowBackend::evaluate_script(const std::string& label, const std::string& script,
                                    std::function<void(Result<std::string>)> done) {
  impl_->evaluate_script(label, script, std::move(done));
}

void WindowBackend::set_on_context_menu(ContextMenuObserver observer) {
  impl_->set_on_context_menu(std::move(observer));
}

void WindowBackend::set_on_started(std::function<void()> on_started) {
  impl_->set_on_started(std::move(on_started));
}

}  // namespace velmorrane::shell
