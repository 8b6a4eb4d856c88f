// A small program on the window shell for the bridge's hostile cases (never
// shipped). Its pages come from tests/window/pages on the app origin; its
// windows may also load pages from 127.0.0.1 (the test's own server), but
// its commands are admitted only from the app origin, in "main" and in
// pop-ups ("content-N").
//   echo      answers its arguments
//   whoami    answers the calling window's label
//   record    keeps args.tag;  recorded: the tags kept so far
//   slow      answers args.tag once release is called with the same tag
//   exit_later ends the program with args.status after args.ms milliseconds
// With VELMORRANE_TEST_DEVELOPMENT set it runs as a development build.
#include <cstdlib>
#include <map>
#include <mutex>

#include "velmorrane/shell/operations/table.hpp"
#include "velmorrane/shell/webview.hpp"
#include "window_driver.hpp"

velmorrane::shell::EmbeddedFileTable shell_test_pages();

namespace {

using namespace velmorrane;
using namespace velmorrane::shell;

std::mutex calls_mutex;
std::vector<std::string> recorded;
std::map<std::string, Responder> waiting;
Application* application = nullptr;

bool handle(const Invocation& call, const Responder& respond) {
  std::string tag = call.args.value("tag", "");
  if (call.command == "echo") return respond(call.args), true;
  if (call.command == "exit_later") {
    application->exit_after(call.args.value("status", 0),
                            std::chrono::milliseconds(call.args.value("ms", 0)));
    return respond(Json(nullptr)), true;
  }
  if (call.command == "whoami") return respond(Json{{"label", call.window_label}}), true;
  std::lock_guard lock(calls_mutex);
  if (call.command == "record") {
    recorded.push_back(tag);
    return respond(Json(nullptr)), true;
  }
  if (call.command == "recorded") return respond(Json(recorded)), true;
  if (call.command == "slow") return waiting[tag] = respond, true;
  if (call.command == "release") {
    auto found = waiting.find(tag);
    if (found == waiting.end()) return respond(fail("nothing waits for " + tag)), true;
    found->second(Json(tag));
    waiting.erase(found);
    return respond(Json(nullptr)), true;
  }
  return false;
}

}  // namespace

int main() {
  AppContext ctx;
  ctx.product_name = "Shell Test";
  ctx.version = "0.0.1";
  ctx.identifier = "app.velmorrane.shell-test";
  unsigned next_popup = 0;
  ctx.windows.push_back({.label = "main",
                         .url = "index.html",
                         .title = "Shell Test",
                         .width = 640,
                         .height = 480,
                         .popup_label = [&next_popup](const std::string&) -> Result<std::string> {
                           return "content-" + std::to_string(next_popup++);
                         },
                         .popup = {},
                         .place = {},
                         .popup_failed = {}});
  ctx.files = shell_test_pages();
  AccessGrant app{.origin = OriginPattern::app_origin(), .windows = {"main", "content-*"}};
  ctx.access = grant_operations(dialog_operations(), {app}, {"dialog"});
  ctx.access.own_commands = {app};
  ctx.navigation =
      std::vector<OriginPattern>{OriginPattern::app_origin(), OriginPattern::remote("http://127.0.0.1:*")};
  ctx.persistent_storage = false;
  ctx.development = std::getenv("VELMORRANE_TEST_DEVELOPMENT") != nullptr;

  auto backend = make_window_backend(std::nullopt);
  application = backend.get();
  velmorrane::testing::drive_from_stdin(*backend);
  auto ran = backend->run(ctx, &handle, {});
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return 1;
  }
  return *ran;
}
