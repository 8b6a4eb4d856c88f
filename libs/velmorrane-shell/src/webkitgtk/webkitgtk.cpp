// The WebKitGTK 4.1 + GTK 3 toolkit: only the toolkit's calls, behind the
// hooks of velmorrane/shell/webview.hpp. The bridge's page side is the
// web-process extension in bridge_extension.cpp; calls arrive here as user
// messages on the calling view, carrying the token of the calling document,
// and are answered through the message's reply. What goes to a page leaves as
// user messages to it (GtkPageHooks::deliver).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmorrane/base/os.hpp"
#include "velmorrane/shell/text_bounds.hpp"
#include "velmorrane/shell/webview.hpp"

#include "gtk_headers.hpp"

#include "bridge_protocol.hpp"
#include "gtk_page_hooks.hpp"
#include "gtk_script_dialog.hpp"

namespace velmorrane::shell {
namespace {

std::filesystem::path program_folder() {
  auto program = base::executable_path();
  return program ? program->parent_path() : std::filesystem::path{};
}

std::filesystem::path user_data_folder() {
  if (const char* xdg = g_getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  return std::filesystem::path(g_get_home_dir()) / ".local" / "share";
}

class GtkToolkit : public Toolkit, private GtkWindows {
 public:
  ~GtkToolkit() override {
    if (icon_ != nullptr) g_object_unref(icon_);
    if (tooltip_probe_ != nullptr) g_object_unref(tooltip_probe_);
  }

  Status start(const ToolkitSettings& settings, ToolkitEvents& events) override {
    settings_ = settings;
    events_ = &events;
    hooks_.start(settings_, events);
    if (!gtk_init_check(nullptr, nullptr))
      return fail("No graphical display is available to show the window.");

    WebKitWebsiteDataManager* data = nullptr;
    if (settings.persistent_storage) {
      auto base = user_data_folder() / settings.identifier;
      auto cache = std::filesystem::path(g_get_user_cache_dir()) / settings.identifier;
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    auto extensions = program_folder() / "webkit-extensions";
    webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    if (!settings.default_icon.pixels.empty()) {
      const auto& icon = settings_.default_icon;
      icon_ = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                       int(icon.height), int(icon.width * 4), nullptr, nullptr);
      gtk_window_set_default_icon(icon_);
    }
    return {};
  }

  void register_scheme(const std::string& scheme) override {
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkToolkit::on_scheme_request, this,
                                           nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  Status create_window(const WindowConfig& window, const std::string& url,
                       const std::string& opener) override {
    if (opener.empty()) {
      auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
      setup_window(window, view);
      gtk_widget_show_all(windows_[window.label].window);
      webkit_web_view_load_uri(view, url.c_str());
      return {};
    }
    // A pop-up: WebKit loads the page into it once the view is handed back,
    // and it is shown once its page's requested geometry is known.
    auto found = windows_.find(opener);
    if (found == windows_.end()) return fail("no window labelled " + opener);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(found->second.view));
    setup_window(window, view);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(&GtkToolkit::on_ready_to_show), this);
    return {};
  }

  void navigate(const std::string& label, const std::string& url) override {
    if (auto found = windows_.find(label); found != windows_.end())
      webkit_web_view_load_uri(found->second.view, url.c_str());
  }

  Status show_inspector(const std::string& label) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail("no web view labelled " + label);
    return inspect(found->second.view, settings_.inspector, false);
  }

  PageHooks& page_hooks() override { return hooks_; }

  Status focus_window(const std::string& label) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail("no window labelled " + label);
    GtkWidget* window = found->second.window;
    if (!gtk_widget_get_visible(window)) return {};
    GdkWindow* shown = gtk_widget_get_window(window);
    if (shown != nullptr && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) != 0) return {};
    gtk_window_present(GTK_WINDOW(window));
    return {};
  }

  void evaluate_script(const std::string& label, const std::string& script,
                       std::function<void(Result<std::string>)> done) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return done(fail("no window labelled " + label));
    auto* pending = new std::function<void(Result<std::string>)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        found->second.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Result<std::string>)>> finish(
              static_cast<std::function<void(Result<std::string>)>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value == nullptr) {
            std::string message = error != nullptr ? error->message : "script failed";
            if (error != nullptr) g_error_free(error);
            return (*finish)(fail(message));
          }
          std::string json = "null";
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            if (text != nullptr) json = text;
            g_free(text);
          }
          g_object_unref(value);
          (*finish)(json);
        },
        pending);
  }

  void end_web_process(const std::string& label) override {
    if (auto found = windows_.find(label); found != windows_.end())
      webkit_web_view_terminate_web_process(found->second.view);
  }

  void dispatch(std::function<void()> task) override { run_idle(G_PRIORITY_DEFAULT, std::move(task)); }

  void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    if (delay.count() <= 0) return run_idle(G_PRIORITY_DEFAULT, std::move(task));
    auto run = [](gpointer data) -> gboolean {
      (*static_cast<std::function<void()>*>(data))();
      return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), run,
                       new std::function<void()>(std::move(task)), drop);
  }

  void run() override { gtk_main(); }
  void quit() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void show_not_responding(const std::string& label, const NotRespondingText& text) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return;
    GtkWindowParts& parts = found->second;
    char* markup = g_markup_printf_escaped("<b>%s</b>\n%s", text.title.c_str(), text.detail.c_str());
    gtk_label_set_markup(GTK_LABEL(parts.not_responding_text), markup);
    g_free(markup);
    gtk_widget_show(parts.not_responding_bar);
    if (on_not_responding_shown_) on_not_responding_shown_(label, text.title + "\n" + text.detail);
  }

  void hide_not_responding(const std::string& label) override {
    auto found = windows_.find(label);
    if (found == windows_.end() || !gtk_widget_get_visible(found->second.not_responding_bar)) return;
    gtk_widget_hide(found->second.not_responding_bar);
    if (on_not_responding_shown_) on_not_responding_shown_(label, std::nullopt);
  }

  // The page's process answers from its main thread, where the page's
  // scripts run. While a dialog the engine draws is on screen in any window,
  // a process may be waiting for the person's answer (a pop-up's dialog
  // holds its opener's process too): that is no silence.
  void ask_page(const std::string& label, std::function<void()> answered) override {
    auto found = windows_.find(label);
    // A process that waits for the person's answer to a dialog (the
    // program's own, or one the engine draws) is not silent.
    if (found == windows_.end() || !script_dialogs_.empty() || shows_engine_dialog())
      return dispatch(std::move(answered));
    webkit_web_view_send_message_to_page(
        found->second.view, webkit_user_message_new(protocol::PING_MESSAGE, nullptr), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void()>> finish(static_cast<std::function<void()>*>(data));
          // An error too: the process or the page went, and a new one answers for itself.
          if (WebKitUserMessage* reply =
                  webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
            g_object_unref(reply);
          (*finish)();
        },
        new std::function<void()>(std::move(answered)));
  }

  // The engine draws a script dialog inside the web view, as an internal
  // child (not one gtk_container_get_children lists).
  bool shows_engine_dialog() {
    bool shown = false;
    for (const auto& [label, parts] : windows_)
      gtk_container_forall(
          GTK_CONTAINER(parts.view),
          [](GtkWidget* child, gpointer data) {
            if (std::string_view(G_OBJECT_TYPE_NAME(child)).find("Dialog") != std::string_view::npos)
              *static_cast<bool*>(data) = true;
          },
          &shown);
    return shown;
  }

  void close_window(const std::string& label) override {
    if (auto found = windows_.find(label); found != windows_.end()) gtk_widget_destroy(found->second.window);
  }

  void set_on_not_responding_shown(NotRespondingObserver observer) override {
    on_not_responding_shown_ = std::move(observer);
  }

 private:
  std::optional<GtkWindowParts> window_parts(const std::string& label) override {
    auto found = windows_.find(label);
    if (found == windows_.end()) return std::nullopt;
    return found->second;
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }

  enum BarResponse { BAR_WAIT = 1, BAR_STOP = 2 };

  // The not-responding bar sits between the menu bar and the page, drawn by
  // the program: nothing the page draws can look like it or cover it. Its
  // buttons take no focus when clicked and none is the default, so a Return
  // meant for the page never answers it; Alt+W and Alt+S do, as their
  // mnemonics say.
  void add_not_responding_bar(GtkWindowParts& parts) {
    GtkWidget* bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* text = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_widget_show(text);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
    for (auto [mnemonic, response] : {std::pair{"_Wait", BAR_WAIT}, std::pair{"_Stop", BAR_STOP}})
      gtk_widget_set_focus_on_click(gtk_info_bar_add_button(GTK_INFO_BAR(bar), mnemonic, response), FALSE);
    g_signal_connect(bar, "response", G_CALLBACK(&GtkToolkit::on_bar_response), this);
    // Shown only while it has something to say, whatever shows the window.
    gtk_widget_set_no_show_all(bar, TRUE);
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(parts.view));
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    parts.not_responding_bar = bar;
    parts.not_responding_text = text;
  }

  static void on_bar_response(GtkInfoBar* bar, gint response, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    for (auto& [label, parts] : toolkit->windows_) {
      if (parts.not_responding_bar != GTK_WIDGET(bar)) continue;
      // Copied: the answer may close the window.
      const std::string answered = label;
      WebKitWebView* view = parts.view;
      toolkit->hide_not_responding(answered);
      gtk_widget_grab_focus(GTK_WIDGET(view));
      if (response == BAR_WAIT || response == BAR_STOP)
        toolkit->events_->on_not_responding_answer(
            answered, response == BAR_STOP ? NotRespondingAnswer::Stop : NotRespondingAnswer::Wait);
      return;
    }
  }

  static void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    toolkit->events_->on_responding(toolkit->label_of(view),
                                    webkit_web_view_get_is_web_process_responsive(view) != FALSE);
  }

  // The engine times only input it could send on: the backend looks itself
  // after the person's input.
  static gboolean on_view_input(GtkWidget* view, GdkEvent*, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    toolkit->events_->on_input(toolkit->label_of(WEBKIT_WEB_VIEW(view)));
    return FALSE;
  }

  // The page's dialog is shown in the program's own, as the backend says
  // (the engine's own dialog lays out all of a page's text, and is titled
  // with the page's address), or answered at once, as the user dismissing
  // it would: false for confirm, null for prompt. A dialog before leaving a
  // page is always the engine's.
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    const std::string label = toolkit->label_of(view);
    const char* message = webkit_script_dialog_get_message(dialog);
    const char* default_text =
        type == WEBKIT_SCRIPT_DIALOG_PROMPT ? webkit_script_dialog_prompt_get_default_text(dialog) : nullptr;
    auto shown = toolkit->events_->on_script_dialog(label, message != nullptr ? message : "",
                                                    default_text != nullptr ? default_text : "");
    auto found = toolkit->windows_.find(label);
    if (shown.at_once || found == toolkit->windows_.end() || toolkit->script_dialogs_.contains(label)) {
      if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      return TRUE;
    }
    GtkWidget* asking = show_script_dialog(
        GTK_WINDOW(found->second.window), dialog, shown,
        [toolkit, label](bool silenced) { toolkit->events_->on_script_dialog_closed(label, silenced); });
    toolkit->script_dialogs_[label] = asking;
    g_signal_connect(asking, "destroy", G_CALLBACK(&GtkToolkit::on_script_dialog_gone), toolkit);
    return TRUE;
  }

  // The engine's own print dialog prints the frame that asked; it runs once
  // this returns FALSE. The engine keeps the operation while it prints and
  // drops it when the dialog closes unprinted or printing has finished: the
  // dialog's outcome is known then.
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    const std::string label = toolkit->label_of(view);
    if (toolkit->events_->on_print(label)) return TRUE;
    struct Printing {
      GtkToolkit* toolkit;
      std::string label;
      bool finished = false;
      bool failed = false;
    };
    auto* printing = new Printing{.toolkit = toolkit, .label = label};
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer data) {
                       static_cast<Printing*>(data)->failed = true;
                     }),
                     printing);
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                       static_cast<Printing*>(data)->finished = true;
                     }),
                     printing);
    g_object_weak_ref(
        G_OBJECT(operation),
        [](gpointer data, GObject*) {
          std::unique_ptr<Printing> done(static_cast<Printing*>(data));
          done->toolkit->events_->on_print_closed(done->label, done->finished && !done->failed);
        },
        printing);
    return FALSE;
  }

  // The engine would lay out the whole of a page's tooltip (a title
  // attribute of any length) in this process. Its own handler puts the text
  // into the tooltip's label; it is read back beside a probe packed next to
  // that label, and only its start is put back, before anything lays it out.
  // Each pointer motion asks again, while the engine's text changes only when
  // the engine says so (outside any event of the view): what was read is kept
  // for the motions until then, or until the pointer leaves or enters.
  static gboolean on_query_tooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                   gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    GdkEvent* current = gtk_get_current_event();
    const bool motion = current != nullptr;
    if (current != nullptr) gdk_event_free(current);
    const auto* kept = static_cast<const char*>(g_object_get_data(G_OBJECT(view), TOOLTIP_READ));
    std::string shown;
    if (motion && kept != nullptr && !keyboard) {
      shown = kept;
    } else {
      shown = toolkit->engine_tooltip(view, x, y, keyboard, tooltip);
      g_object_set_data_full(G_OBJECT(view), TOOLTIP_READ, g_strdup(shown.c_str()), g_free);
    }
    // Handled here either way: the engine's handler never runs again.
    if (shown.empty()) {
      g_signal_stop_emission_by_name(view, "query-tooltip");
      return FALSE;
    }
    gtk_tooltip_set_text(tooltip, shown.c_str());
    return TRUE;
  }

  static gboolean on_crossing(GtkWidget* view, GdkEvent*, gpointer) {
    g_object_set_data(G_OBJECT(view), TOOLTIP_READ, nullptr);
    return FALSE;
  }

  static constexpr const char* TOOLTIP_READ = "velmorrane-tooltip";

  // The start of the tooltip the engine's own handler gives, or nothing.
  std::string engine_tooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip) {
    auto query = GTK_WIDGET_GET_CLASS(view)->query_tooltip;
    if (query == nullptr || !query(view, x, y, keyboard, tooltip)) return {};
    if (tooltip_probe_ == nullptr) tooltip_probe_ = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
    gtk_tooltip_set_custom(tooltip, tooltip_probe_);
    struct Reading {
      GtkWidget* probe;
      std::string shown;
    } reading{tooltip_probe_, {}};
    if (GtkWidget* box = gtk_widget_get_parent(tooltip_probe_); GTK_IS_CONTAINER(box))
      gtk_container_foreach(
          GTK_CONTAINER(box),
          [](GtkWidget* child, gpointer data) {
            auto* read = static_cast<Reading*>(data);
            if (child == read->probe || !GTK_IS_LABEL(child) || !read->shown.empty()) return;
            read->shown = bounded_text(gtk_label_get_text(GTK_LABEL(child)), LONGEST_TOOLTIP);
          },
          &reading);
    gtk_tooltip_set_custom(tooltip, nullptr);
    return reading.shown;
  }

  static void on_script_dialog_gone(GtkWidget* gone, gpointer self) {
    std::erase_if(static_cast<GtkToolkit*>(self)->script_dialogs_,
                  [gone](const auto& entry) { return entry.second == gone; });
  }

  // A dialog whose page is gone has nothing left to answer.
  void close_script_dialog(const std::string& label) {
    if (auto found = script_dialogs_.find(label); found != script_dialogs_.end())
      gtk_widget_destroy(found->second);
  }

  std::string label_of(WebKitWebView* view) {
    for (const auto& [label, w] : windows_)
      if (w.view == view) return label;
    return {};
  }

  void setup_window(const WindowConfig& config, WebKitWebView* view) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), int(config.width), int(config.height));
    // A modal dialog holds the windows of its group alone: each window has
    // one of its own.
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(window));
    g_object_unref(group);
    hooks_.attach_view(config.label, window, view);
    add_not_responding_bar(windows_[config.label] = {.window = window, .view = view});

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, settings_.inspector);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, settings_.scripts_open_windows);

    g_object_set_data_full(G_OBJECT(window), "velmorrane-label", g_strdup(config.label.c_str()), g_free);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       auto* toolkit = static_cast<GtkToolkit*>(self);
                       std::string label =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(w), "velmorrane-label"));
                       toolkit->windows_.erase(label);
                       toolkit->events_->on_window_closed(label);
                     }),
                     this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(&GtkToolkit::on_script_dialog), this);
    g_signal_connect(view, "print", G_CALLBACK(&GtkToolkit::on_print), this);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(&GtkToolkit::on_query_tooltip), this);
    for (const char* crossing : {"enter-notify-event", "leave-notify-event"})
      g_signal_connect(view, crossing, G_CALLBACK(&GtkToolkit::on_crossing), nullptr);
    for (const char* input : {"button-press-event", "key-press-event", "scroll-event"})
      g_signal_connect(view, input, G_CALLBACK(&GtkToolkit::on_view_input), this);
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(&GtkToolkit::on_responsive_changed), this);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                     }),
                     nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(&GtkToolkit::on_user_message), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkToolkit::on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&GtkToolkit::on_load_failed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&GtkToolkit::on_web_process_terminated),
                     this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkToolkit::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&GtkToolkit::on_create), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&GtkToolkit::on_context_menu), this);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    HttpResponse answer = toolkit->events_->on_app_request(path != nullptr ? path : "/");
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, guint(answer.status), answer.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    const char* name = webkit_user_message_get_name(message);
    GVariant* params = webkit_user_message_get_parameters(message);
    if (g_strcmp0(name, protocol::OPENING_MESSAGE) == 0) {
      if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::OPENING_SIGNATURE)))
        toolkit->events_->on_opening(toolkit->label_of(view), g_variant_get_boolean(params) != FALSE);
      return TRUE;
    }
    if (g_strcmp0(name, protocol::CLICK_MESSAGE) == 0) {
      if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::CLICK_SIGNATURE)))
        toolkit->events_->on_link_clicked(toolkit->label_of(view), g_variant_get_string(params, nullptr));
      return TRUE;
    }
    if (g_strcmp0(name, protocol::FRAME_MESSAGE) == 0) {
      if (params != nullptr && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::FRAME_SIGNATURE)))
        toolkit->events_->on_frame(toolkit->label_of(view), g_variant_get_string(params, nullptr));
      return TRUE;
    }
    if (g_strcmp0(name, protocol::INVOKE_MESSAGE) != 0) return FALSE;
    if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::INVOKE_SIGNATURE)))
      return FALSE;
    // The backend admits the call only as the document this view has
    // committed, and only when `origin` is its origin. `token` names the
    // calling document: what is sent to the page for this call goes to it
    // alone.
    // Filled member by member: GCC 12 reads the nested designated
    // initializer as leaving the strings uninitialised in a release build.
    BridgeCall call;
    call.site.window_label = toolkit->label_of(view);
    call.reported_origin = protocol::string_at(params, 0);
    call.site.token = protocol::string_at(params, 1);
    call.command = protocol::string_at(params, 2);
    call.args_json = protocol::string_at(params, 3);
    g_object_ref(message);
    toolkit->events_->on_call(std::move(call), [message](BridgeReply reply) {
      auto* answer = webkit_user_message_new(reply.ok ? protocol::REPLY_OK : protocol::REPLY_ERR,
                                             g_variant_new_string(reply.json.c_str()));
      webkit_user_message_send_reply(message, answer);
      g_object_unref(message);
    });
    return TRUE;
  }

  // The document a view shows is known here, in the UI process; the web
  // process's view of its own frame follows navigations that have only
  // started.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_FINISHED)
      toolkit->events_->on_loading(toolkit->label_of(view), event == WEBKIT_LOAD_STARTED);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    toolkit->events_->on_document_committed(toolkit->label_of(view), uri != nullptr ? uri : "");
  }

  // The engine's own page for a failed load would stand at the address that
  // failed as a document of another origin (its opener's, or none): it is
  // never shown. Loads the engine leaves without a page of its own pass on.
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error,
                                 gpointer self) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
      return FALSE;
    auto* toolkit = static_cast<GtkToolkit*>(self);
    toolkit->events_->on_load_failed(toolkit->label_of(view), failing_uri != nullptr ? failing_uri : "",
                                     error != nullptr ? error->message : "");
    return TRUE;
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    toolkit->close_script_dialog(toolkit->label_of(view));
    // The program ends a web process only when the user says Stop.
    const ProcessEnd end = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? ProcessEnd::Crashed
                           : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? ProcessEnd::OutOfMemory
                                                                                : ProcessEnd::Stopped;
    toolkit->events_->on_web_process_ended(toolkit->label_of(view), end);
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD &&
        toolkit->events_->reload_instead(toolkit->label_of(view))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (!toolkit->events_->allow_navigation(toolkit->label_of(view), uri != nullptr ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Built through create_window, or refused with the opener told why.
    auto label = toolkit->events_->on_new_window(toolkit->label_of(view), uri != nullptr ? uri : "",
                                                 webkit_navigation_action_is_user_gesture(action) != FALSE);
    if (!label) return nullptr;
    auto found = toolkit->windows_.find(*label);
    return found == toolkit->windows_.end() ? nullptr : GTK_WIDGET(found->second.view);
  }

  // The page's requested geometry is known only now. WebKit leaves what the
  // page did not ask for at 0.
  static void on_ready_to_show(WebKitWebView* view, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    Placement requested;
    if (geometry.x != 0 || geometry.y != 0) {
      requested.x = geometry.x;
      requested.y = geometry.y;
    }
    if (geometry.width > 0 && geometry.height > 0) {
      requested.width = geometry.width;
      requested.height = geometry.height;
    }
    std::vector<ScreenArea> screens;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
      screens.push_back({double(area.x), double(area.y), double(area.width), double(area.height)});
    }
    std::string label = toolkit->label_of(view);
    auto placed = toolkit->events_->place_popup(label, requested, screens);
    auto* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    // Placed before it is first shown, so its page never draws at the
    // default size.
    if (placed && placed->width && placed->height)
      gtk_window_set_default_size(window, int(*placed->width), int(*placed->height));
    if (placed && placed->x && placed->y) gtk_window_move(window, int(*placed->x), int(*placed->y));
    gtk_widget_show_all(GTK_WIDGET(window));
  }

  void set_on_context_menu(ContextMenuObserver observer) override { on_context_menu_ = std::move(observer); }

  // Unless the application keeps them, the menu offers no navigation and no
  // inspector: the page is the whole application.
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    std::vector<std::string> left;
    for (GList* i = items; i != nullptr; i = i->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
      const char* name = nullptr;
      auto action = webkit_context_menu_item_get_stock_action(item);
      switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: name = "back"; break;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: name = "forward"; break;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP: name = "stop"; break;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: name = "reload"; break;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: name = "inspect"; break;
        default: break;
      }
      bool kept = action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT ? toolkit->settings_.inspector
                                                                       : toolkit->settings_.navigation_menu;
      if (name != nullptr && !kept) {
        webkit_context_menu_remove(menu, item);
        continue;
      }
      left.push_back(name != nullptr ? std::string(name) : "action-" + std::to_string(int(action)));
    }
    g_list_free(items);
    if (toolkit->on_context_menu_) toolkit->on_context_menu_(toolkit->label_of(view), left);
    return FALSE;
  }

  ToolkitSettings settings_;
  ToolkitEvents* events_ = nullptr;
  ContextMenuObserver on_context_menu_;
  NotRespondingObserver on_not_responding_shown_;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  GtkWidget* tooltip_probe_ = nullptr;  // packed beside the tooltip's own label while it is read
  std::map<std::string, GtkWindowParts> windows_;
  std::map<std::string, GtkWidget*> script_dialogs_;  // the page's dialog each window shows
  GtkPageHooks hooks_{*this};
};

}  // namespace

std::unique_ptr<Toolkit> make_platform_toolkit() { return std::make_unique<GtkToolkit>(); }

std::unique_ptr<WindowBackend> make_window_backend(std::optional<std::filesystem::path> resource_dir) {
  return std::make_unique<WindowBackend>(make_platform_toolkit(), std::move(resource_dir));
}

}  // namespace velmorrane::shell
