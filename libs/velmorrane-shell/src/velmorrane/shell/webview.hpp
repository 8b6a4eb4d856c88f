// The window backend: one OS-independent application (window registry, the
// bridge, embedded-file serving, navigation and pop-up policy, exit requests)
// over a small set of toolkit hooks. A toolkit implements `Toolkit` and, for
// the page operations, `PageHooks` (operations/hooks.hpp); here that is
// webkitgtk.cpp with gtk_page_hooks.cpp and gtk_menus.cpp, and a Cocoa
// backend would be its own files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/shell/app.hpp"
#include "velmorrane/shell/bridge.hpp"
#include "velmorrane/shell/embedded.hpp"
#include "velmorrane/shell/operations/hooks.hpp"

namespace velmorrane::shell {

// Why a web process ended.
enum class ProcessEnd { Crashed, OutOfMemory, Stopped };

// The person's answers to a window's not-responding bar.
enum class NotRespondingAnswer { Wait, Stop };

// What that bar says: the page's site, sites of other pages that may keep
// it busy, and what Wait and Stop do.
struct NotRespondingText {
  std::string title;  // "This page is not responding"
  std::string detail;
};

// How a page's script dialog (alert, confirm, prompt) is answered: at once
// as dismissed, or in a dialog of the program's own, modal to its window
// alone, that says what follows (plain text, the page's parts bounded).
struct ScriptDialog {
  bool at_once = false;      // an alert closed, confirm false, prompt null; nothing shown
  std::string title;         // the site of the window's page
  std::string message;       // the page's message
  std::string default_text;  // a prompt's default value
  // Said below the message, or empty: the page holds frames of other sites.
  std::string note;
  // The label of a check box that, ticked, has the window's later dialogs
  // answered at once until it shows another page; empty: none is offered.
  std::string silence_box;
};

// What the toolkit reports back. All calls arrive on the main thread.
class ToolkitEvents {
 public:
  virtual ~ToolkitEvents() = default;
  // A call of the page's invoke() from a main frame, with the window, the
  // token and the reported origin of the calling document filled in and
  // call.site.document left for the backend to place.
  virtual void on_call(BridgeCall call, std::function<void(BridgeReply)> deliver) = 0;
  // The main frame of window `label` committed a new document at `url`.
  // Calls are judged by this document until the next one; every earlier
  // document of the window is gone (its calls are refused, and whatever was
  // kept for it may be released). A document also goes when its web process
  // ends and when its window closes.
  virtual void on_document_committed(const std::string& label, const std::string& url) = 0;
  // The main frame of window `label` started (true) or finished (false)
  // loading a page, a failed load included.
  virtual void on_loading(const std::string& label, bool loading) = 0;
  // The main frame of window `label` could not load `url`; `why` is the
  // engine's sentence. A load that was cancelled, or that ended in a refused
  // navigation or a download, is no failure. The engine shows no page of its
  // own for it: whatever it would show carries no address of its own.
  virtual void on_load_failed(const std::string& label, const std::string& url, const std::string& why) = 0;
  // The web process that rendered window `label` ended, taking its document
  // with it. Related windows share one web process: each of them is told,
  // one after the other, before the main loop runs on.
  virtual void on_web_process_ended(const std::string& label, ProcessEnd end) = 0;
  // The engine reports whether the web process of window `label` answers
  // the person's input (a key, a scroll; a click only when the pointer's
  // motion before it was answered): false once it left such input
  // unanswered for a few seconds (or, on a busy machine, a load with no
  // input given), true again once it answers.
  virtual void on_responding(const std::string& label, bool responding) = 0;
  // The person gave input into the web view of window `label`: a button
  // press, a key, a scroll.
  virtual void on_input(const std::string& label) = 0;
  // The person answered the not-responding bar of window `label`.
  virtual void on_not_responding_answer(const std::string& label, NotRespondingAnswer answer) = 0;
  // The page of window `label` asks for a script dialog (alert, confirm,
  // prompt) saying `message` (a prompt's default value: `default_text`):
  // how it is answered. A dialog before leaving a page is the engine's.
  virtual ScriptDialog on_script_dialog(const std::string& label, std::string_view message,
                                        std::string_view default_text) = 0;
  // The user closed the dialog that on_script_dialog had shown for window
  // `label`, with its check box ticked (`silenced`) or not.
  virtual void on_script_dialog_closed(const std::string& label, bool silenced) = 0;
  // The page of window `label` asks to print. True: it is answered at once
  // as if the user cancelled the print dialog, and no dialog shows.
  virtual bool on_print(const std::string& label) = 0;
  // The print dialog of window `label` closed; `printed` when the user
  // printed (false where the toolkit cannot tell).
  virtual void on_print_closed(const std::string& label, bool printed) = 0;
  // The page of window `label` holds a frame whose document's origin is not
  // its main document's: that origin, or the origin of the address of an
  // opaque-origin frame loaded from one; `"null"` stands for origins past the
  // bound. A frame the page made itself (data:, about:, blob:, srcdoc) is not
  // told. Told once per origin and main document, from the frame's script
  // environment on, so before anything that frame's scripts ask for.
  virtual void on_frame(const std::string& label, const std::string& origin) = 0;
  // The main frame of window `label` starts (true) or ends (false) a call of
  // its window.open: a request for a new window that comes between the two
  // is that call's. Frames never tell this.
  virtual void on_opening(const std::string& label, bool opening) = 0;
  // The user clicked a link to `url` in the main frame of window `label`: a
  // request for a new window on `url` that the user's gesture started is
  // that link's. An empty `url` takes the word back: the page handled the
  // click itself.
  // Frames never tell this.
  virtual void on_link_clicked(const std::string& label, const std::string& url) = 0;
  // The user asked window `label` for its page again (Reload). True when the
  // backend loads a page itself instead (a given-up window comes back with
  // its page, a notice of a failed load tries the address again); the
  // toolkit then drops the reload.
  virtual bool reload_instead(const std::string& label) = 0;
  // A request for the app-private origin.
  virtual HttpResponse on_app_request(const std::string& path) = 0;
  // May a frame of window `label` load `url`? (The toolkit does not say
  // which frame asks.)
  virtual bool allow_navigation(const std::string& label, const std::string& url) = 0;
  // The page of `opener` asks for a new window on `url` (empty: a new empty
  // window), `user_gesture` when the user's click or key started it. The
  // window is built through create_window (with `opener`) before this
  // returns: its label, or nothing when the request is refused.
  virtual std::optional<std::string> on_new_window(const std::string& opener, const std::string& url,
                                                   bool user_gesture) = 0;
  virtual void on_window_closed(const std::string& label) = 0;
  // A menu item a page made was activated; `checked` is a check item's state
  // after it.
  virtual void on_menu_item_activated(std::uint64_t id, std::optional<bool> checked) = 0;
  // Where the pop-up `label` goes, once the place and size its page asked for
  // are known.
  virtual std::optional<Placement> place_popup(const std::string& label, const Placement& requested,
                                               const std::vector<ScreenArea>& screens) = 0;
};

// Settings every window of the application shares.
struct ToolkitSettings {
  std::string identifier;
  bool inspector = false;
  bool navigation_menu = false;
  bool scripts_open_windows = false;
  bool persistent_storage = true;
  RgbaImage default_icon;
};

using ContextMenuObserver =
    std::function<void(const std::string& label, const std::vector<std::string>& actions)>;
// Test tools only: the text of a window's not-responding bar once it is on
// screen, or nothing once it is hidden.
using NotRespondingObserver =
    std::function<void(const std::string& label, const std::optional<std::string>& text)>;

// The toolkit's hooks. Everything runs on the main thread except dispatch.
class Toolkit {
 public:
  virtual ~Toolkit() = default;
  // Connects to the display; fails with one plain sentence when there is none.
  virtual Status start(const ToolkitSettings& settings, ToolkitEvents& events) = 0;
  // Serves `scheme` (secure, CORS-enabled) through on_app_request.
  virtual void register_scheme(const std::string& scheme) = 0;
  // Creates and shows a window whose web view loads `url`; `opener` names
  // the window whose page asked for it (a pop-up, whose web view is related
  // to the opener's and loads what the page asked for itself), else empty.
  virtual Status create_window(const WindowConfig& window, const std::string& url,
                               const std::string& opener) = 0;
  virtual void navigate(const std::string& label, const std::string& url) = 0;
  // Shows the web inspector of the window's web view; fails when the
  // inspector is not enabled.
  virtual Status show_inspector(const std::string& /*label*/) {
    return fail("the web inspector is not enabled");
  }
  // Brings the window to the front with the keyboard focus if it is shown
  // and not minimised; fails when it cannot.
  virtual Status focus_window(const std::string& label) = 0;
  // Test tools only: called with the window's label and the stock actions
  // ("back", "forward", "stop", "reload", "inspect", or "action-N") a
  // context menu still offers once it is filtered, just before it shows.
  virtual void set_on_context_menu(ContextMenuObserver /*observer*/) {}
  // Test tools only: told whenever a not-responding bar shows or hides.
  virtual void set_on_not_responding_shown(NotRespondingObserver /*observer*/) {}
  // Runs a script in the main frame of `label` and awaits a promise it
  // returns; the result is JSON text, or the error's message.
  virtual void evaluate_script(const std::string& label, const std::string& script,
                               std::function<void(Result<std::string>)> done) = 0;
  // What the page operations read, show and ask through this toolkit.
  virtual PageHooks& page_hooks() = 0;
  // Ends the web process under window `label` (and so every window of it);
  // each is told through on_web_process_ended, as ProcessEnd::Stopped.
  virtual void end_web_process(const std::string& label) = 0;
  // Shows, outside the page of window `label` (never inside its web
  // content), a bar that says its page is not responding, with Wait and
  // Stop, both reachable by keyboard and neither the default; nothing hides
  // the bar when it shows already. The person's answer comes through
  // on_not_responding_answer; the bar hides itself on either answer.
  virtual void show_not_responding(const std::string& label, const NotRespondingText& text) = 0;
  virtual void hide_not_responding(const std::string& label) = 0;
  // Sends one message to the page of window `label` that its web process
  // answers from its main thread; `answered` runs on the main thread once it
  // did, or once the message cannot reach it (its process or page went).
  // While the page's process waits for the person (a dialog the engine
  // shows), it counts as answered.
  virtual void ask_page(const std::string& label, std::function<void()> answered) = 0;
  // Closes window `label` as its page's window.close() would.
  virtual void close_window(const std::string& label) = 0;
  // Safe from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Runs `task` on the main thread once `delay` has passed.
  virtual void dispatch_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
};

// The window backend for this operating system (WebKitGTK on Linux).
std::unique_ptr<Toolkit> make_platform_toolkit();

// A Backend and Application over any toolkit.
class WindowBackend : public Backend, public Application {
 public:
  WindowBackend(std::unique_ptr<Toolkit> toolkit, std::optional<std::filesystem::path> resource_dir);
  ~WindowBackend() override;

  Result<int> run(const AppContext& context, const InvokeHandler& handler,
                  const std::function<Status(Application&)>& setup) override;
  Application& application() override { return *this; }

  std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
  void exit(int status) override;
  void exit_after(int status, std::chrono::milliseconds delay) override;
  Status open_window(const WindowConfig& window) override;
  void show_inspector(const std::string& label) override;
  bool has_window(const std::string& label) const override;
  Status focus_window(const std::string& label) override;

  // Test tools only: runs `script` in the main frame of window `label`
  // (from any thread; `done` runs on the main thread). Called once the
  // windows exist, `on_started` runs on the main thread.
  void evaluate_script(const std::string& label, const std::string& script,
                       std::function<void(Result<std::string>)> done);
  void set_on_started(std::function<void()> on_started);
  // Test tools only: see Toolkit::set_on_context_menu and
  // set_on_not_responding_shown (call before run).
  void set_on_context_menu(ContextMenuObserver observer);
  void set_on_not_responding_shown(NotRespondingObserver observer);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<std::filesystem::path> resource_dir_;
};

// The window backend of this operating system.
std::unique_ptr<WindowBackend> make_window_backend(std::optional<std::filesystem::path> resource_dir);

}  // namespace velmorrane::shell
