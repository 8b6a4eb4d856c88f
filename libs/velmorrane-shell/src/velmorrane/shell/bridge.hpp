// The page-to-core command bridge, the same for every backend: the page calls
// invoke(name, args) and gets a promise; the backend hands the call here with
// where it came from, and gets back exactly one reply, on the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/access.hpp"
#include "velmorrane/shell/app.hpp"
#include "velmorrane/shell/call_bounds.hpp"

namespace velmorrane::shell {

// One call as it crosses from the page's process. The toolkit fills in the
// calling window, what the page's process says of the calling document (its
// security origin and token), the command name and the argument object as
// JSON text; the backend places the call in the document the window shows
// (site.document, from CommittedDocuments::site_of) before it is judged.
struct BridgeCall {
  CallSite site;
  // The calling document's security origin as its web process read it from
  // the document itself ("null" when opaque). Read by site_of alone.
  std::string reported_origin;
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

// Bounds of what a page may send besides those of call_bounds.hpp: a calling
// document's token (CallSite::token), as its web process gave it.
inline constexpr std::size_t MAX_TOKEN_BYTES = 128;

// Whether `args` may stand for a call's argument object: an object, or null
// for none. The one check of it: every backend reads a call's arguments
// through call_arguments, and the operations check what they are handed.
Status check_arguments(const Json& args);
// The argument object of a call: null means {}.
Result<Json> call_arguments(Json args);
// The same, from JSON text (empty text means {}) within the request reader's
// bounds.
Result<Json> decode_args(std::string_view args_json);

// The shell's own operations ("dialog.open", ...): the operations of the
// feature groups the access rules carry.
class ShellOperations {
 public:
  virtual ~ShellOperations() = default;
  // Runs an admitted operation on its argument object and answers through
  // `respond` exactly once.
  virtual void run(const std::string& operation, const Json& args, const CallSite& site,
                   Responder respond) = 0;
};

// The document each window shows, from the toolkit's reports of committed
// main-frame loads. Calls are judged by it, never by the URL of a navigation
// that has only started, nor by what the page's process says of itself.
class CommittedDocuments {
 public:
  // Window `label` shows a new document at `url`; the one before is gone.
  // Returns the new document's number.
  std::uint64_t commit(const std::string& label, std::string url);
  // The window shows no document any more (its web process ended, or it
  // closed); returns the one it showed.
  std::optional<CommittedDocument> forget(const std::string& label);
  std::optional<CommittedDocument> find(const std::string& label) const;
  // The document a call from window `label` comes from, given the security
  // origin the page's process read from the calling document: the committed
  // document when that is its origin, else none (a call that crossed a
  // commit, a document whose origin is not its address's, such as one that
  // inherited its opener's, or a window that shows nothing yet). Every call,
  // whatever it names, is placed here.
  std::optional<CommittedDocument> site_of(const std::string& label, std::string_view reported_origin) const;

 private:
  std::map<std::string, CommittedDocument, std::less<>> shown_;
  std::uint64_t last_ = 0;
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
  // The calls of a document not answered yet; shared with their responders,
  // which count down from any thread.
  using Waiting = std::shared_ptr<std::atomic<std::size_t>>;
  Waiting waiting_for(std::uint64_t document);

  const AccessRules& rules_;
  InvokeHandler handler_;
  ShellOperations& operations_;
  MainThreadDispatch to_main_;
  std::map<std::uint64_t, Waiting> waiting_;  // by document number
  std::size_t sweep_at_ = MAX_CALLS_WAITING;
};

}  // namespace velmorrane::shell
