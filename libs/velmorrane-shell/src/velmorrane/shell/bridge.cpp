#include "velmorrane/shell/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace velmorrane::shell {
BridgeReply reply_from(const Result<Json>& result) {
  if (result) return {.ok = true, .json = to_compact_json(*result)};
  return {.ok = false, .json = to_compact_json(Json(result.error()))};
}

Result<Json> decode_args(std::string_view args_json) {
  if (args_json.empty()) return Json::object();
  // The request reader bounds size and depth and refuses NUL bytes and
  // duplicate keys before anything walks the document.
  auto args = parse_request_json(args_json);
  if (!args) return fail("invalid request: " + args.error());
  if (args->is_null()) return Json::object();
  if (!args->is_object()) return fail("invalid request: the arguments must be an object");
  return Json(std::move(*args));
}

std::uint64_t CommittedDocuments::commit(const std::string& label, std::string url) {
  shown_[label] = {.number = ++last_, .url = std::move(url)};
  return last_;
}

std::optional<CommittedDocument> CommittedDocuments::forget(const std::string& label) {
  auto found = shown_.find(label);
  if (found == shown_.end()) return std::nullopt;
  auto gone = std::move(found->second);
  shown_.erase(found);
  return gone;
}

std::optional<CommittedDocument> CommittedDocuments::find(const std::string& label) const {
  auto found = shown_.find(label);
  if (found == shown_.end()) return std::nullopt;
  return found->second;
}

CallSite CommittedDocuments::site_of(const std::string& label, std::string_view reported_origin) const {
  CallSite site{.window_label = label, .frame_url = {}, .main_frame = true, .document = 0, .token = {}};
  auto found = shown_.find(label);
  if (found == shown_.end() || !has_origin(found->second.url, reported_origin)) return site;
  site.frame_url = found->second.url;
  site.document = found->second.number;
  return site;
}

Bridge::Bridge(const AccessRules& rules, InvokeHandler handler, ShellOperations& operations,
               MainThreadDispatch to_main)
    : rules_(rules), handler_(std::move(handler)), operations_(operations), to_main_(std::move(to_main)) {}

void Bridge::handle(const BridgeCall& call, std::function<void(BridgeReply)> deliver) {
  auto reject = [&](const std::string& message) { deliver(reply_from(fail(message))); };
  if (call.command.empty() || call.command.size() > MAX_COMMAND_BYTES)
    return reject("invalid request: the command name is empty or too long");
  // The name is read whole: a NUL or another control character never lets
  // its text before stand for it.
  if (std::any_of(call.command.begin(), call.command.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return reject("invalid request: the command name holds a control character");
  if (call.site.token.size() > MAX_TOKEN_BYTES)
    return reject("invalid request: the document token is too long");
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
  if (carries(rules_, call.command)) {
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
