#include "velmorrane/shell/webview.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "velmorrane/base/text.hpp"
#include "velmorrane/shell/not_responding.hpp"
#include "velmorrane/shell/operations/page_operations.hpp"
#include "velmorrane/shell/reload_limiter.hpp"
#include "velmorrane/shell/text_bounds.hpp"
#include "velmorrane/shell/url_parts.hpp"
#include "velmorrane/shell/window_records.hpp"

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

// A page that says why a window shows nothing else, with a link to `again`
// when it is set. A data: address has no origin of its own, so no grant
// admits calls from it; the page has no script.
std::string notice_url(const std::string& title, const std::string& text, const std::string& again = {}) {
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_markup_text(title) +
      "</title><style>body{font-family:system-ui;margin:2rem;max-width:40rem;line-height:1.5}</style></head>"
      "<body><h1>" +
      escape_markup_text(title) + "</h1><p>" + escape_markup_text(text) + "</p>";
  if (!again.empty()) {
    std::string href;
    for (char c : escape_markup_text(again)) href += c == '"' ? std::string("&quot;") : std::string(1, c);
    page += "<p><a href=\"" + href + "\">Load the page again</a></p>";
  }
  page += "</body></html>";
  return "data:text/html;charset=utf-8," + percent_encode(page, is_url_unreserved);
}

// A page the notice of a given-up window links back to: one of the program's
// own or an ordinary web page, never another data: page.
bool linkable(const std::string& url) {
  constexpr std::size_t LONGEST_NOTICE_LINK = 4096;
  if (url.size() > LONGEST_NOTICE_LINK) return false;
  auto parts = split_url(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https" || parts->scheme == APP_SCHEME);
}

// The site the not-responding bar names: the page's scheme, host and port
// as its address gives them; empty for a page without one (an empty window,
// a data: page).
std::string site_of(const std::string& url) {
  constexpr std::size_t LONGEST_SITE = 255;
  auto parts = split_url(url);
  if (!parts || !parts->has_authority || parts->host.empty()) return {};
  std::string site = parts->scheme + "://" + parts->host + (parts->port.empty() ? "" : ":" + parts->port);
  return site.size() > LONGEST_SITE ? to_valid_utf8(site.substr(0, LONGEST_SITE)) + "..." : site;
}

// What the not-responding bar says: the site of the window's page, the
// sites of other pages open in the program that may keep its process busy
// (the first few: `more` when there are others), and what Stop does.
NotRespondingText not_responding_text(const std::string& site, const std::vector<std::string>& others,
                                      bool more) {
  std::string detail = site.empty() ? "The page in this window does not answer."
                                    : "The page in this window (" + site + ") does not answer.";
  if (!others.empty()) {
    detail += " A page of another site open in this program may be what keeps it busy: ";
    for (std::size_t i = 0; i < others.size(); ++i) detail += (i == 0 ? "" : ", ") + others[i];
    detail += more ? ", and more." : ".";
  }
  detail +=
      " Wait for it, or stop it: pop-ups of other sites in its web process then close, and its other "
      "windows load their own pages again.";
  return {.title = "This page is not responding", .detail = detail};
}

// What a page's script dialog says, in the program's own dialog: titled with
// the site of the window's page, not as the program's own question, and
// never more of the page's text than a dialog can lay out at once.
ScriptDialog shown_dialog(const std::string& page, std::string_view message, std::string_view default_text,
                          bool frames_of_other_sites, bool offer_silence) {
  return {.title = site_of(page),
          .message = bounded_text(message, LONGEST_DIALOG_TEXT),
          .default_text = bounded_text(default_text, LONGEST_DIALOG_TEXT),
          .note = frames_of_other_sites
                      ? "This page holds frames of other sites: this message may come from one of them."
                      : "",
          .silence_box = offer_silence ? "_Don't let this page show more dialogs" : ""};
}

// How many sites of other pages the not-responding bar names.
constexpr std::size_t NAMED_SITES = 3;

std::string ended_why(ProcessEnd end) {
  switch (end) {
    case ProcessEnd::Crashed: return "crashed";
    case ProcessEnd::OutOfMemory: return "out of memory";
    case ProcessEnd::Stopped: break;
  }
  return "stopped by the user";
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
                                                        .windows = records_,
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

  bool has_window(const std::string& label) const { return records_.contains(label); }

  Status focus_window(const std::string& label) {
    if (!records_.contains(label)) return fail("no window labelled " + label);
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
      if (!records_.contains(label)) return done(fail("no window labelled " + label));
      toolkit_->evaluate_script(label, script, done);
    });
  }

  void set_on_started(std::function<void()> on_started) { on_started_ = std::move(on_started); }
  void set_on_context_menu(ContextMenuObserver observer) {
    toolkit_->set_on_context_menu(std::move(observer));
  }
  void set_on_not_responding_shown(NotRespondingObserver observer) {
    toolkit_->set_on_not_responding_shown(std::move(observer));
  }

  // ToolkitEvents
  void on_call(BridgeCall call, std::function<void(BridgeReply)> deliver) override {
    call.site.document = documents_.site_of(call.site.window_label, call.reported_origin);
    bridge_->handle(call, std::move(deliver));
  }

  void on_document_committed(const std::string& label, const std::string& url) override {
    auto* window = records_.find(label);
    if (window == nullptr) return;
    documents_.commit(label, url);
    window->document = url;
    window->foreign_frames = false;
    window->frame_sites.clear();
    window->opening = false;
    window->clicked.clear();
    window->dialogs = {};
    window->silence = {};
    window->refusal_told = false;
    operations_->page_committed(label);
    limiter_.committed(label, url);
    not_responding_.pages_changed();
    // Any page but the notice of a failed load: Reload is the page's own.
    if (window->notice != url) window->failed.clear();
  }

  void on_frame(const std::string& label, const std::string& origin) override {
    auto* window = records_.find(label);
    if (window == nullptr || own_page(origin)) return;
    window->foreign_frames = true;
    // A few are named; the extension tells each origin once per document.
    if (auto site = site_of(origin); !site.empty() && window->frame_sites.size() < NAMED_SITES)
      window->frame_sites.push_back(site);
  }

  void on_opening(const std::string& label, bool opening) override {
    if (auto* window = records_.find(label)) window->opening = opening;
  }

  void on_link_clicked(const std::string& label, const std::string& url) override {
    constexpr std::size_t LONGEST_CLICKED_LINK = 8192;
    if (auto* window = records_.find(label))
      window->clicked = url.size() <= LONGEST_CLICKED_LINK ? url : std::string();
  }

  // A failed load leaves nothing admitted: the document shown before is
  // forgotten, and the window says why instead of the engine's own page.
  // Reload, or the notice's link, tries the address again (the edge may
  // still have been starting); in a window the program opened, only an
  // address of the program's own: anywhere else it loads its start page, so
  // an outside page cannot have Reload take the window there.
  void on_load_failed(const std::string& label, const std::string& url, const std::string& why) override {
    auto* window = records_.find(label);
    if (window == nullptr) return;
    forget_document(*window);
    std::string again = linkable(url) ? url : std::string();
    if (window->program && !own_page(url)) again = limiter_.page(label).value_or("");
    window->failed = again;
    show_notice(label, load_failed_text(why), again);
  }

  void on_loading(const std::string& label, bool loading) override {
    if (!records_.contains(label)) return;
    load(limiter_.loading(label, loading));
  }

  void on_web_process_ended(const std::string& label, ProcessEnd end) override {
    auto* window = records_.find(label);
    if (window == nullptr) return;
    not_responding_.ended(label);
    const bool stopped = end == ProcessEnd::Stopped;
    // The user stopped it: a pop-up of another site's page goes, the rest
    // come back as after a crash.
    const bool close = stopped && !window->program && !own_document(*window);
    forget_document(*window);
    operations_->page_committed(label);
    if (close) {
      toolkit_->dispatch([this, label] {
        if (records_.contains(label)) toolkit_->close_window(label);
      });
      return;
    }
    // The windows of one web process are told one after the other: they are
    // charged, loaded again, and reported in one message, once the main loop
    // runs on.
    if (limiter_.ended(label, ended_why(end), stopped)) toolkit_->dispatch([this] { reload_ended(); });
  }

  // Whether to wait for a page that stopped answering is the person's to
  // say: the program cannot tell which pages share its web process or what
  // they are doing, so it ends none for being silent.
  void on_responding(const std::string& label, bool responding) override {
    if (records_.contains(label)) not_responding_.engine_reports(label, responding);
  }

  void on_input(const std::string& label) override {
    if (records_.contains(label)) not_responding_.input(label);
  }

  void on_not_responding_answer(const std::string& label, NotRespondingAnswer answer) override {
    if (!records_.contains(label)) return;
    if (answer == NotRespondingAnswer::Wait) return not_responding_.answered(label);
    // The process goes: nothing of it is looked at again, not even the key
    // that pressed Stop, which may reach the page before the process ends.
    not_responding_.ended(label);
    toolkit_->end_web_process(label);
  }

  // The program's own pages keep every dialog, for as long as the user
  // takes, unless the user ticked the box; a page of another site that keeps
  // asking is answered at once.
  ScriptDialog on_script_dialog(const std::string& label, std::string_view message,
                                std::string_view default_text) override {
    auto* window = records_.find(label);
    ScriptDialog at_once;
    at_once.at_once = true;
    if (window == nullptr || window->silence.silenced()) return at_once;
    const auto now = DialogFlood::Clock::now();
    if (!own_document(*window) && window->dialogs.answer_at_once(now)) return at_once;
    // Before its first page commits, the window names the page it opens.
    const std::string page = window->document.empty() ? limiter_.page(label).value_or("") : window->document;
    return shown_dialog(page, message, default_text, window->foreign_frames, window->silence.offer(now));
  }

  void on_script_dialog_closed(const std::string& label, bool silenced) override {
    if (auto* window = records_.find(label)) window->silence.closed(DialogFlood::Clock::now(), silenced);
  }

  // Every window's pages, the program's own too: a page that keeps asking
  // to print while the user keeps closing the dialog unprinted is answered
  // at once for a growing span.
  bool on_print(const std::string& label) override {
    auto* window = records_.find(label);
    return window != nullptr && window->prints.hold_back(PrintHold::Clock::now());
  }

  void on_print_closed(const std::string& label, bool printed) override {
    if (auto* window = records_.find(label)) window->prints.closed(printed, PrintHold::Clock::now());
  }

  bool reload_instead(const std::string& label) override {
    auto* window = records_.find(label);
    if (window == nullptr) return false;
    auto page = limiter_.bring_back(label);
    if (!page && !window->failed.empty()) page = window->failed;
    if (!page) return false;
    window->notice.clear();
    window->failed.clear();
    toolkit_->dispatch([this, label, url = *page] {
      if (records_.contains(label)) toolkit_->navigate(label, url);
    });
    return true;
  }

  HttpResponse on_app_request(const std::string& path) override {
    return serve_embedded(context_->files, path, context_->serving);
  }

  bool allow_navigation(const std::string& label, const std::string& url) override {
    if (!showable(url)) {
      // A window that would be left empty says why instead; a page already
      // shown stays (the toolkit does not say which frame asks).
      if (records_.contains(label) && !limiter_.shown(label)) show_notice(label, cannot_open(url));
      return false;
    }
    auto* window = records_.find(label);
    if (window != nullptr && !window->notice.empty() && url == window->notice) return true;
    // The link in a given-up window's notice: the window comes back.
    if (window != nullptr && limiter_.given_up(label) && url == limiter_.page(label)) {
      limiter_.bring_back(label);
      window->notice.clear();
    }
    if (!context_->navigation) return true;
    const auto& allowed = *context_->navigation;
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const OriginPattern& o) { return origin_admits(o, url); });
  }

  std::optional<std::string> on_new_window(const std::string& opener, const std::string& url,
                                           bool user_gesture) override {
    auto* from_window = records_.find(opener);
    if (from_window == nullptr) return std::nullopt;
    // Held: building the pop-up changes the registry.
    const auto from = from_window->config;
    // Pages not of the program's own together leave a reserve for its own:
    // a pop-up counts among theirs when an outside page asked for it or for
    // any window in its chain of openers, or when a frame asked for it whose
    // origin is not the program's own. The main frame says it asks: its
    // window.open while it runs (one request each), or the link the user
    // just clicked in it.
    bool from_main_frame = std::exchange(from_window->opening, false);
    if (!from_main_frame && user_gesture && !from_window->clicked.empty() && from_window->clicked == url) {
      from_main_frame = true;
      from_window->clicked.clear();
    }
    const bool outside = from_window->outside || !own_document(*from_window) ||
                         (from_window->foreign_frames && !from_main_frame);
    auto refuse = [&](const std::string& why) -> std::optional<std::string> {
      if (from->popup_failed) from->popup_failed(why);
      return std::nullopt;
    };
    // A page that keeps asking past the bound is told once per document, not
    // per request.
    auto bounded = [&](const std::string& why) -> std::optional<std::string> {
      if (auto* asking = records_.find(opener);
          asking != nullptr && !std::exchange(asking->refusal_told, true))
        return refuse(why);
      return std::nullopt;
    };
    if (records_.popups() >= MAX_OPEN_POPUPS)
      return bounded("at most " + std::to_string(MAX_OPEN_POPUPS) + " pop-up windows may be open at once");
    if (outside && records_.popups(true) >= MAX_OPEN_POPUPS - OUTSIDE_POPUP_RESERVE)
      return bounded("pages from other sites may open at most " +
                     std::to_string(MAX_OPEN_POPUPS - OUTSIDE_POPUP_RESERVE) + " pop-up windows at once");
    auto popup = popup_config(*from, url);
    if (!popup) return refuse(popup.error());
    popup->url = url;
    // A title taken from the page's request is the page's text.
    popup->title = bounded_text(popup->title, LONGEST_WINDOW_TITLE);
    if (auto created = create(*popup, url, opener, outside); !created) return refuse(created.error());
    // The engine may drop such an address before the pop-up is asked. An
    // empty window is left empty, for its opener to write into.
    if (!empty_window(url) && !showable(url)) show_notice(popup->label, cannot_open(url));
    return popup->label;
  }

  std::optional<Placement> place_popup(const std::string& label, const Placement& requested,
                                       const std::vector<ScreenArea>& screens) override {
    const auto* window = records_.find(label);
    if (window == nullptr || !window->config->place) return std::nullopt;
    return window->config->place(requested, screens);
  }

  void show_inspector(const std::string& label) {
    if (records_.contains(label)) (void)toolkit_->show_inspector(label);
  }

  void on_menu_item_activated(std::uint64_t id, std::optional<bool> checked) override {
    operations_->menu_item_activated(id, checked);
  }

  void on_window_closed(const std::string& label) override {
    if (!records_.contains(label)) return;
    documents_.forget(label);
    not_responding_.closed(label);
    operations_->window_closed(label);
    records_.close(label);
    not_responding_.pages_changed();
    load(limiter_.closed(label));
    if (records_.empty()) toolkit_->quit();
  }

 private:
  // Registers the window and has the toolkit build it; nothing stays
  // registered when it cannot.
  Status create(const WindowConfig& window, const std::string& url, const std::string& opener,
                bool outside = false) {
    if (records_.contains(window.label))
      return fail("a window labelled " + window.label + " is already open");
    auto stored = std::make_shared<WindowConfig>(window);
    if (window.popup_label) {
      // The window's pop-ups (and theirs) share this one handler and its state.
      auto shared =
          std::make_shared<std::function<Result<std::string>(const std::string&)>>(window.popup_label);
      stored->popup_label = [shared](const std::string& u) { return (*shared)(u); };
    }
    records_.open(window.label, opener, outside).config = std::move(stored);
    // A window the program opened comes back with its own page; a pop-up
    // with the last page it showed.
    limiter_.opened(window.label, url);
    if (auto created = toolkit_->create_window(window, url, opener); !created) {
      records_.close(window.label);
      load(limiter_.closed(window.label));
      return created;
    }
    operations_->window_opened(window.label);
    return {};
  }

  void forget_document(WindowRecord& window) {
    documents_.forget(window.label);
    window.document.clear();
  }

  // A page of the program's own: of the origin of a start page of the
  // program's windows, or of an origin the access rules admit calls from.
  bool own_page(const std::string& url) const {
    if (url.empty()) return false;
    for (const auto& label : records_.labels())
      if (records_.program(label))
        if (auto start = limiter_.page(label); start && same_origin(*start, url)) return true;
    auto admits = [&](const std::vector<AccessGrant>& grants) {
      return std::any_of(grants.begin(), grants.end(),
                         [&](const AccessGrant& g) { return origin_admits(g.origin, url); });
    };
    const auto& rules = context_->access;
    return admits(rules.own_commands) || std::any_of(rules.allowed.begin(), rules.allowed.end(),
                                                     [&](const auto& op) { return admits(op.second); });
  }

  static bool empty_window(const std::string& url) { return url.empty() || url == "about:blank"; }

  // Whether the window shows a document of the program's own: its page, its
  // notice, or an empty document in a pop-up the program's own pages asked
  // for (its opener writes into it).
  bool own_document(const WindowRecord& window) const {
    if (empty_window(window.document)) return !window.program && !window.outside;
    return window.document == window.notice || own_page(window.document);
  }

  // Loads `label` with a page that says `text`, once the toolkit is done
  // with the current navigation.
  void show_notice(const std::string& label, const std::string& text, const std::string& again = {}) {
    auto* window = records_.find(label);
    if (window == nullptr) return;
    auto url = window->notice = notice_url(context_->product_name, text, linkable(again) ? again : "");
    toolkit_->dispatch([this, label, url] {
      if (records_.contains(label)) toolkit_->navigate(label, url);
    });
  }

  // The program cannot tell which pages share the window's web process:
  // every page of another site open in it, in a window or a frame, may be
  // the one that keeps that process busy.
  NotRespondingText bar_text(const std::string& label) const {
    const auto* window = records_.find(label);
    if (window == nullptr) return not_responding_text("", {}, false);
    // Before its first page commits, the window names the page it opens.
    const std::string page = window->document.empty() ? limiter_.page(label).value_or("") : window->document;
    const std::string site = site_of(page);
    std::vector<std::string> others;
    bool more = false;
    auto note = [&](const std::string& other) {
      if (other.empty() || other == site || std::find(others.begin(), others.end(), other) != others.end())
        return;
      if (others.size() < NAMED_SITES)
        others.push_back(other);
      else
        more = true;
    };
    for (const auto& open : records_.labels()) {
      const auto* record = records_.find(open);
      if (!own_document(*record)) note(site_of(record->document));
      for (const auto& frame : record->frame_sites) note(frame);
    }
    return not_responding_text(site, others, more);
  }

  void load(const std::vector<ReloadLimiter::Load>& loads) {
    for (const auto& [label, url] : loads) toolkit_->navigate(label, url);
  }

  void reload_ended() {
    auto outcome = limiter_.settle(ReloadLimiter::Clock::now());
    load(outcome.loads);
    for (const auto& label : outcome.notices_again)
      if (auto* window = records_.find(label); window != nullptr && !window->notice.empty())
        toolkit_->navigate(label, window->notice);
    for (const auto& [label, reason] : outcome.given_up)
      show_notice(label, "This page was not loaded again: its web process ended " + reason + ".",
                  limiter_.page(label).value_or(""));
    if (!outcome.message.empty() && context_->web_process_ended) context_->web_process_ended(outcome.message);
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

  std::vector<std::string> labels() const { return records_.labels(); }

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
  WindowRecords records_;  // the open windows (main thread)
  ReloadLimiter limiter_{records_};
  NotRespondingWatch not_responding_{*toolkit_, [this](const std::string& label) { return bar_text(label); }};
  CommittedDocuments documents_;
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

void WindowBackend::set_on_not_responding_shown(NotRespondingObserver observer) {
  impl_->set_on_not_responding_shown(std::move(observer));
}

void WindowBackend::set_on_started(std::function<void()> on_started) {
  impl_->set_on_started(std::move(on_started));
}

}  // namespace velmorrane::shell
