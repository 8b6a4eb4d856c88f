/*
 * Drives commands from a text stream, one request at a time. The loop reads a bounded line, has it
 * parsed and handed to the handler, waits for the answer even if another thread gives it, and
 * writes one reply before it reads on. Replies therefore keep the order of the requests. Bad
 * requests get an error reply and do not end the loop; the end of the input does.
 */
#include "velmorrane/shell/headless.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>

#include "velmorrane/shell/bridge.hpp"

namespace velmorrane::shell {
namespace {

enum class LineRead { Line, TooLong, End };

// One line without its end. A line past the request bound is consumed to its
// end but not kept.
LineRead read_request_line(std::istream& in, std::string& line) {
  line.clear();
  bool too_long = false;
  // Reading goes straight to the stream's buffer, which leaves the stream's state alone, so the
  // end of input is set by hand below.
  std::streambuf* buffer = in.rdbuf();
  while (true) {
    const auto c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (too_long) return LineRead::TooLong;
      // A last line without a newline still counts: "abc" and then the end gives Line, and the
      // next call gives End.
      return line.empty() ? LineRead::End : LineRead::Line;
    }
    if (c == '\n') return too_long ? LineRead::TooLong : LineRead::Line;
    if (too_long) continue;
    // A line of exactly MAX_REQUEST_BYTES is kept; one more byte before the newline makes it too
    // long.
    if (line.size() == MAX_REQUEST_BYTES) {
      too_long = true;
      line.clear();
      continue;
    }
    line.push_back(std::char_traits<char>::to_char_type(c));
  }
}

}  // namespace

HeadlessBackend::HeadlessBackend(std::istream& in, std::ostream& out,
                                 std::optional<std::filesystem::path> resource_dir)
    : in_(in), out_(out), resource_dir_(std::move(resource_dir)) {}

void HeadlessBackend::exit(int status) {
  // quick_exit does not flush C++ streams, so a buffered reply would be lost without this.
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
  auto request = parse_request_json(line);
  if (!request) return envelope(fail("invalid request: " + request.error()));
  if (!request->is_object())
    return envelope(fail("invalid request: expected {\"cmd\": string, \"args\": object}"));
  auto cmd = request->find("cmd");
  if (cmd == request->end() || !cmd->is_string())
    return envelope(fail("invalid request: `cmd` must be a string naming the command"));
  // Only the value of "args" is moved out, so cmd can still be read below. Missing arguments are
  // passed on as null.
  auto found = request->find("args");
  // The ordered form is built from the parsed members in one pass.
  auto args = call_arguments(found != request->end() ? Json(std::move(*found)) : Json(nullptr));
  if (!args) return envelope(args.take_error());

  Invocation call;
  call.command = cmd->get<std::string>();
  call.args = std::move(*args);
  call.window_label = "main";

  // The responder refers to these locals, so this call must not return before an accepted request
  // is answered. Notifying with the mutex held keeps the waiting side from leaving, and destroying
  // cv, in the middle of the notification.
  std::mutex m;
  std::condition_variable cv;
  std::optional<Result<Json>> reply;
  Responder respond = [&](Result<Json> r) {
    std::lock_guard lock(m);
    reply.emplace(std::move(r));
    cv.notify_all();
  };
  // The handler runs without the lock, so it may answer at once on this thread; the wait then
  // finds the reply already there.
  if (!handler(call, respond)) return envelope(fail(command_not_found_message(call.command)));
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return reply.has_value(); });
  return envelope(*reply);
}

Result<int> HeadlessBackend::run(const AppContext& /*context*/, const InvokeHandler& handler,
                                 const std::function<Status(Application&)>& setup) {
  // Setup runs before any line is read, and its failure ends the run without a reply.
  if (setup) {
    if (auto s = setup(*this); !s) return s.take_error();
  }
  std::string line;
  while (true) {
    const auto read = read_request_line(in_, line);
    if (read == LineRead::End) break;
    if (read == LineRead::TooLong) {
      out_ << to_compact_json(Json{
                  {"err", "invalid request: longer than " + std::to_string(MAX_REQUEST_BYTES) + " bytes"}})
           << '\n';
      out_.flush();
      continue;
    }
    // Blank lines get no reply; "\r" is in the set for input with Windows line ends.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    out_ << handle_line(line, handler) << '\n';
    out_.flush();
  }
  return 0;
}

}  // namespace velmorrane::shell
