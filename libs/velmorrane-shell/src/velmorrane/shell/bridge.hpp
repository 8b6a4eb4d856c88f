// The page-to-core command bridge, the same for every backend: the page calls
// invoke(name, args) and gets a promise; the backend hands the call here with
// where it came from, and gets back exactly one reply, on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/access.hpp"
#include "velmorrane/shell/app.hpp"

namespace velmorrane::shell {

// One call as it crosses from the page's process: the command name and the
// argument object as JSON text.
struct BridgeCall {
  CallSite site;
  std::string command;
  std::string args_json;
};

// The promise resolves with `json` (one JSON value) when ok, else rejects
// with `json`, a JSON string holding the message itself.
struct BridgeReply {
  bool ok = false;
  std::string json;
};

BridgeReply reply_from(const Result<Json>& result);

// Bounds of what a page may send.
inline constexpr std::size_t MAX_ARGS_BYTES = 4 * 1024 * 1024;
inline constexpr std::size_t MAX_ARGS_DEPTH = 64;
inline constexpr std::size_t MAX_COMMAND_BYTES = 256;

// The argument object of a call: empty text or null mean {}; anything else
// must be a JSON object within the bounds above.
Result<Json> decode_args(std::string_view args_json);

// The shell's own operations ("dialog.open", ...) that a backend carries.
class ShellOperations {
 public:
  virtual ~ShellOperations() = default;
  // Runs an admitted operation and answers through `respond` exactly once.
  virtual void run(const std::string& operation, const Json& args, const CallSite& site,
                   Responder respond) = 0;
};

// Runs `task` on the main thread, from any thread.
using MainThreadDispatch = std::function<void(std::function<void()>)>;

class Bridge {
 public:
  Bridge(const AccessRules& rules, InvokeHandler handler, ShellOperations& operations,
         MainThreadDispatch to_main);

  // Judges and runs one call (main thread). `deliver` runs on the main
  // thread exactly once, whichever thread answers. The bridge never logs a
  // call's arguments or reply.
  void handle(const BridgeCall& call, std::function<void(BridgeReply)> deliver);

 private:
  const AccessRules& rules_;
  InvokeHandler handler_;
  ShellOperations& operations_;
  MainThreadDispatch to_main_;
};

}  // namespace velmorrane::shell
