// The web-view application shell: what both programs need of it, whatever the
// operating system. A backend (WebKitGTK here: a toolkit file and its page
// hooks; another pair of files elsewhere) runs the event loop and the
// windows; everything else lives in this library once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/shell/access.hpp"
#include "velmorrane/shell/embedded.hpp"
#include "velmorrane/shell/geometry.hpp"
#include "velmorrane/shell/package.hpp"

namespace velmorrane::shell {

// One admitted call of the page into the core: a command name and one JSON
// object of named arguments, from the window with this label.
struct Invocation {
  std::string command;
  Json args = Json::object();
  std::string window_label;
};

// Sends the one reply of a call: a JSON value, or a message that rejects it.
// Safe to call from any thread, exactly once.
using Responder = std::function<void(Result<Json>)>;

// Returns false when the command is not one of the program's; the shell then
// rejects the call with its not-found message.
using InvokeHandler = std::function<bool(const Invocation&, Responder)>;

std::string command_not_found_message(const std::string& command);
std::string invalid_args_message(const std::string& command, const std::string& key,
                                 const std::string& error);

// A window's place and inner size in logical pixels; each part optional.
struct Placement {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
};

// Pop-up windows open at once, over every page: a page's request for one more
// gets no window, and its opener's popup_failed is told why (past these
// bounds, once per document of the opener). The pop-ups asked for by pages not of the
// program's own (neither of its windows' start origins nor admitted by its
// access rules) stay OUTSIDE_POPUP_RESERVE below that, so the program's own
// pages can always open some.
inline constexpr std::size_t MAX_OPEN_POPUPS = 64;
inline constexpr std::size_t OUTSIDE_POPUP_RESERVE = 8;

struct WindowConfig;
// The settings of a pop-up a page asks for on `url`, or a message refusing it.
using PopupHandler = std::function<Result<WindowConfig>(const std::string& url)>;

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the app origin ("index.html"), or absolute
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  // Called on the main thread when the window's page asks for a new window:
  // the new window's label, or a message that refuses the request. Unset:
  // every new window is refused. A pop-up shares its opener's web context
  // and gets the same handler.
  std::function<Result<std::string>(const std::string& url)> popup_label;
  // Takes precedence over popup_label: the pop-up's own settings (label,
  // title, its own handlers) instead of a copy of its opener's.
  PopupHandler popup;
  // For a pop-up: where it goes, given the place and size its page asked for
  // and the screens' work areas. Unset: the toolkit's defaults.
  std::function<Placement(const Placement& requested, const std::vector<ScreenArea>& screens)> place;
  // Told why when a new window this window's page asked for gets none: the
  // pop-up handler refused it, MAX_OPEN_POPUPS are open, its label is taken,
  // or the toolkit could not build it. The page gets no window either way.
  std::function<void(const std::string& why)> popup_failed;
};

// What the program is and shows, fixed when it is built.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS; names the persistent storage folder
  PackageInformation package;
  // The icon files of the packaged application, in order, relative to the
  // folder of the program's configuration.
  std::vector<std::string> bundle_icons;
  // Opened and shown at start, in this order.
  std::vector<WindowConfig> windows;
  EmbeddedFileTable files;
  ServePolicy serving;
  // Given to every window that sets no icon of its own.
  RgbaImage default_icon;
  AccessRules access;
  // Main-frame documents may only come from these origins; a navigation
  // elsewhere is refused. Unset: navigation is not filtered.
  std::optional<std::vector<OriginPattern>> navigation;
  // Development builds keep Reload and Back in the context menu and the
  // inspector.
  bool development = false;
  // The web inspector can be opened, and the context menu keeps the web
  // engine's navigation items (Back, Forward, Stop, Reload), outside
  // development builds too.
  bool inspector = false;
  bool navigation_menu = false;
  // A page's own script may open windows (on load, from a timer), not only
  // in answer to the user.
  bool scripts_open_windows = false;
  // Web storage (local storage, IndexedDB) survives a restart, in a folder
  // named after `identifier` under the user's data folder.
  bool persistent_storage = true;
  // Told once each time the web process under one or more windows ends
  // (it crashed, or the system ended it), in one sentence that names the
  // windows and what becomes of them: each loads its page again (a window
  // opened by the program its configured URL, a pop-up the last page it
  // showed). Unset: nothing is told.
  std::function<void(const std::string& message)> web_process_ended;
};

// The running application as the commands see it.
class Application {
 public:
  virtual ~Application() = default;
  // The folder the program's resources are looked up in, when there is one.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // Ends the event loop and the program with this status. Safe from any
  // thread.
  virtual void exit(int status) = 0;
  // Ends the program with this status once `delay` has passed. Safe from any
  // thread; returns at once.
  virtual void exit_after(int status, std::chrono::milliseconds delay);
  // Opens one more window (main thread only, e.g. from the set-up hook).
  virtual Status open_window(const WindowConfig& window);
  // Shows the web inspector of the window's web view, when the inspector is
  // enabled (main thread only).
  virtual void show_inspector(const std::string& label);
  // Whether a window with this label is open (main thread only).
  virtual bool has_window(const std::string& label) const;
  // Brings a visible window to the front with the keyboard focus; a hidden or
  // minimised one stays so (main thread only).
  virtual Status focus_window(const std::string& label);
};

// Runs the event loop until the last window closes (or exit is called).
// Returns the status to end the program with, or the backend's error.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<int> run(const AppContext& context, const InvokeHandler& handler,
                          const std::function<Status(Application&)>& setup) = 0;
  virtual Application& application() = 0;
};

}  // namespace velmorrane::shell
