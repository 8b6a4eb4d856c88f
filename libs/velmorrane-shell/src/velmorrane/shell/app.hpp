// The web-view application shell: what both programs need of it, whatever the
// operating system. A backend (WebKitGTK here, one more file elsewhere) runs
// the event loop and the windows; everything else lives in this library once.
#pragma once

#include <chrono>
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

namespace velmorrane::shell {

// One call of the page into the core: a command name and one JSON object of
// named arguments, from a window with a label and a page URL.
struct Invocation {
  std::string command;
  Json args = Json::object();
  std::string window_label;
  std::string origin;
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

struct WindowConfig {
  std::string label;
  std::string url;  // relative to the app origin ("index.html"), or absolute
  std::string title;
  double width = 800;   // inner size, logical pixels
  double height = 600;
  // Called on the main thread when the window's page asks for a new window:
  // the new window's label, or a message that refuses the request. Unset:
  // every new window is refused. A pop-up shares its opener's web context
  // and gets the same handler.
  std::function<Result<std::string>(const std::string& url)> popup_label;
};

// What the program is and shows, fixed when it is built.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS; names the persistent storage folder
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
  // Web storage (local storage, IndexedDB) survives a restart, in a folder
  // named after `identifier` under the user's data folder.
  bool persistent_storage = true;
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
