// The web-view application shell: what both programs need of it, whatever the
// operating system. A backend (WebKitGTK here, one more file elsewhere) runs
// the event loop and the windows; everything else lives in this library once.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"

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
  std::string url;  // relative to the app origin, or absolute
  std::string title;
  double width = 800;
  double height = 600;
};

struct EmbeddedFile {
  std::string path;                 // absolute path on the app origin, "/index.html"
  std::string compressed;           // Brotli
  std::string mime_type;
};

// What the program is and shows, fixed when it is built.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<EmbeddedFile> files;
  std::vector<unsigned char> default_icon_rgba;  // 32x32
};

// The running application as the commands see it.
class Application {
 public:
  virtual ~Application() = default;
  // The folder the program's resources are looked up in, when there is one.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // Ends the event loop and the program with this status.
  virtual void exit(int status) = 0;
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
