#include "velmorrane/shell/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace velmorrane::shell {
BridgeReply reply_from(const Result<Json>& result) {
  if (result) return {.ok = true, .json = to_compact_json(*result)};
  return {.ok = false, .json = to_compact_json(Json(result.error()))};
}

Status check_arguments(const Json& args) {
  if (args.is_null() || args.is_object()) return {};
  return fail("invalid request: the arguments must be an object, not " + json_type_words(args));
}

Result<Json> call_arguments(Json args) {
  if (auto checked = check_arguments(args); !checked) return checked.take_error();
  if (args.is_null()) return Json::object();
  return args;
}

Result<Json> decode_args(std::string_view args_json) {
  if (args_json.empty()) return Json::object();
  // The request reader bounds size and depth and refuses NUL bytes and
  // duplicate keys before anything walks the document. Past the size it
  // answers what the web-process extension answers a call it holds back
  // with (arguments_too_long).
  auto args = parse_request_json(args_json);
  if (!args) return fail("invalid request: " + args.error());
  return call_arguments(Json(std::move(*args)));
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

std::optional<CommittedDocument> CommittedDocuments::site_of(const std::string& label,
                                                             std::string_view reported_origin) const {
  auto found = shown_.find(label);
  if (found == shown_.end() || !has_origin(found->second.url, reported_origin)) return std::nullopt;
  return found->second;
}

Bridge::Bridge(const AccessRules& rules, InvokeHandler handler, ShellOperations& operations,
               MainThreadDispatch to_main)
    : rules_(rules), handler_(std::move(handler)), operations_(operations), to_main_(std::move(to_main)) {}

void Bridge::handle(const BridgeCall& call, std::function<void(BridgeReply)> deliver) {
  auto reject = [&](const std::string& message) { deliver(reply_from(fail(message))); };
  if (call.command.empty() || call.command.size() > MAX_COMMAND_BYTES) return reject(NAME_TOO_LONG);
  // The name is read whole: a NUL or another control character never lets
  // its text before stand for it.
  if (std::any_of(call.command.begin(), call.command.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return reject("invalid request: the command name holds a control character");
  if (call.site.token.size() > MAX_TOKEN_BYTES)
    return reject("invalid request: the document token is too long");
  auto route = judge_call(rules_, call.command, call.site);
  if (!route) return reject(route.error());
  auto args = decode_args(call.args_json);
  if (!args) return reject(args.error());
  // A call is counted with its document's; those let through without one
  // (the program's own commands where it judges none, from a window with
  // nothing committed) count together.
  auto waiting = waiting_for(call.site.document ? call.site.document->number : 0);
  if (waiting->load() >= MAX_CALLS_WAITING)
    return reject("too many calls waiting for an answer (at most " + std::to_string(MAX_CALLS_WAITING) +
                  " per page)");
  ++*waiting;

  // One reply per call, on the main thread, whichever thread answers; a second
  // answer is dropped. A call stops waiting once it is answered.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [answered, waiting, deliver, to_main = to_main_](Result<Json> result) {
    if (answered->exchange(true)) return;
    --*waiting;
    to_main([deliver, reply = reply_from(result)] { deliver(reply); });
  };
  if (*route == CallRoute::Operation) {
    operations_.run(call.command, *args, call.site, respond);
    return;
  }
  Invocation invocation{
      .command = call.command, .args = std::move(*args), .window_label = call.site.window_label};
  if (!handler_ || !handler_(invocation, respond)) respond(fail(command_not_found_message(call.command)));
}

Bridge::Waiting Bridge::waiting_for(std::uint64_t document) {
  // The counts of documents none of whose calls is held any more go, once
  // there are twice as many as after the last sweep.
  if (waiting_.size() >= sweep_at_) {
    std::erase_if(waiting_, [](const auto& entry) { return entry.second.use_count() == 1; });
    sweep_at_ = std::max(MAX_CALLS_WAITING, 2 * waiting_.size());
  }
  auto& waiting = waiting_[document];
  if (!waiting) waiting = std::make_shared<std::atomic<std::size_t>>(0);
  return waiting;
}

}  // namespace velmorrane::shell
