#include "velmorrane/shell/headless.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

namespace velmorrane::shell {

HeadlessBackend::HeadlessBackend(std::istream& in, std::ostream& out,
                                 std::optional<std::filesystem::path> resource_dir)
    : in_(in), out_(out), resource_dir_(std::move(resource_dir)) {}

void HeadlessBackend::exit(int status) {
  out_.flush();
  // Other threads may still be running: no static destructors, but the
  // at_quick_exit handlers (the log's drain) run.
  std::quick_exit(status);
}

std::string HeadlessBackend::handle_line(const std::string& line, const InvokeHandler& handler) {
  auto envelope = [](const Result<Json>& r) {
    Json j = Json::object();
    if (r)
      j["ok"] = *r;
    else
      j["err"] = r.error();
    return to_compact_json(j);
  };
  auto request = parse_json(line, DuplicateKeys::Reject);
  if (!request) return envelope(fail("invalid request: " + request.error()));
  if (!request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string())
    return envelope(fail("invalid request: expected {\"cmd\": string, \"args\": object}"));

  Invocation call;
  call.command = (*request)["cmd"].get<std::string>();
  if (request->contains("args") && !(*request)["args"].is_null()) call.args = (*request)["args"];
  call.window_label = "main";
  call.origin = "app://localhost/";

  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<Json>> reply;
  Responder respond = [&](Result<Json> r) {
    std::lock_guard lock(m);
    reply.emplace(std::move(r));
    cv.notify_all();
  };
  if (!handler(call, respond)) return envelope(fail(command_not_found_message(call.command)));
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return reply.has_value(); });
  return envelope(*reply);
}

Result<int> HeadlessBackend::run(const AppContext& /*context*/, const InvokeHandler& handler,
                                 const std::function<Status(Application&)>& setup) {
  if (setup) {
    if (auto s = setup(*this); !s) return s.take_error();
  }
  std::string line;
  while (std::getline(in_, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    out_ << handle_line(line, handler) << '\n';
    out_.flush();
  }
  return 0;
}

}  // namespace velmorrane::shell
