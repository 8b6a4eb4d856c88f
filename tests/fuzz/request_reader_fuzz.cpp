// The windowless backend's request line: any line gets exactly one reply line
// ({"ok": ...} or {"err": ...}), and a command sees the arguments it was sent.
#include <sstream>

#include "fuzz_support.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/headless.hpp"

using namespace velmorrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in;
  std::ostringstream out;
  shell::HeadlessBackend backend(in, out, std::nullopt);
  // "echo" answers with its arguments; every other command is unknown.
  shell::InvokeHandler handler = [](const shell::Invocation& call, shell::Responder respond) {
    if (call.command != "echo") return false;
    fuzz::require(call.args.is_object(), "a command's arguments are an object");
    respond(call.args);
    return true;
  };
  std::string reply = backend.handle_line(std::string(fuzz::as_text(data, size)), handler);
  fuzz::require(reply.find('\n') == std::string::npos, "a reply is one line");
  auto envelope = parse_json(reply);
  fuzz::require(static_cast<bool>(envelope), "a reply is JSON");
  fuzz::require(
      envelope->is_object() && envelope->size() == 1 &&
          (envelope->contains("ok") || (envelope->contains("err") && (*envelope)["err"].is_string())),
      "a reply is {\"ok\": value} or {\"err\": message}");
  return 0;
}
