#include "velmorrane/shell/bridge.hpp"

#include <atomic>
#include <memory>

namespace velmorrane::shell {
namespace {

// Nesting depth of the text, counted before parsing so that a deep document
// never reaches the recursive parser.
bool within_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

BridgeReply reply_from(const Result<Json>& result) {
  if (result) return {.ok = true, .json = to_compact_json(*result)};
  return {.ok = false, .json = to_compact_json(Json(result.error()))};
}

Result<Json> decode_args(std::string_view args_json) {
  if (args_json.empty()) return Json::object();
  if (args_json.size() > MAX_ARGS_BYTES) return fail("invalid request: the arguments are too large");
  if (args_json.find('\0') != std::string_view::npos) return fail("invalid request: the arguments hold a NUL byte");
  if (!within_depth(args_json, MAX_ARGS_DEPTH)) return fail("invalid request: the arguments are nested too deeply");
  auto args = parse_json(args_json, DuplicateKeys::Reject);
  if (!args) return fail("invalid request: " + args.error());
  if (args->is_null()) return Json::object();
  if (!args->is_object()) return fail("invalid request: the arguments must be an object");
  return args;
}

Bridge::Bridge(const AccessRules& rules, InvokeHandler handler, ShellOperations& operations,
               MainThreadDispatch to_main)
    : rules_(rules), handler_(std::move(handler)), operations_(operations), to_main_(std::move(to_main)) {}

void Bridge::handle(const BridgeCall& call, std::function<void(BridgeReply)> deliver) {
  auto reject = [&](const std::string& message) { deliver(reply_from(fail(message))); };
  if (call.command.empty() || call.command.size() > MAX_COMMAND_BYTES)
    return reject("invalid request: the command name is empty or too long");
  if (auto admitted = judge_call(rules_, call.command, call.site); !admitted) return reject(admitted.error());
  auto args = decode_args(call.args_json);
  if (!args) return reject(args.error());

  // One reply per call, on the main thread, whichever thread answers; a second
  // answer is dropped.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [answered, deliver, to_main = to_main_](Result<Json> result) {
    if (answered->exchange(true)) return;
    to_main([deliver, reply = reply_from(result)] { deliver(reply); });
  };
  if (is_shell_operation(call.command)) {
    operations_.run(call.command, *args, call.site, respond);
    return;
  }
  Invocation invocation{.command = call.command,
                        .args = std::move(*args),
                        .window_label = call.site.window_label,
                        .origin = call.site.frame_url};
  if (!handler_ || !handler_(invocation, respond)) respond(fail(command_not_found_message(call.command)));
}

}  // namespace velmorrane::shell
