// Test tool: runs the real explorer start-up under a display and, once its
// windows exist, plays a list of page scripts against them, printing each
// result as one JSON line. Never shipped.
//
// Usage: explorer-driver STEPS.json
//   STEPS.json: [{"name": ..., "window": label, "script": async function body,
//                 "until": optional async function body,
//                 "within": optional seconds the step waits at least
//                 before it runs without its condition}]
// Every script runs once its page has finished loading and, when the step has
// one, its "until" body answers true. A step {"name": ..., "exit": status}
// ends the program instead (a page that has moved on may not close its window
// itself). A menu bar whose first entry reads "Fails to draw" cannot be drawn
// (menu_faults.hpp). Each time a window's not-responding bar shows or
// hides, a line {"step": "not-responding:LABEL", "result": its text or null}
// is printed too.
#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "explorer/startup.hpp"
#include "menu_faults.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/webview.hpp"

namespace {

using velmorrane::Json;

// True once the window shows a loaded page (not its first, empty document)
// and the step's own condition holds.
std::string ready_script(const Json& step) {
  return "if (location.href === 'about:blank' || document.readyState !== 'complete') return false;"
         "try { return !!(await (async () => {" +
         step.value("until", std::string("return true;")) + "\n})()); } catch (e) { return false; }";
}

struct Player {
  velmorrane::shell::WindowBackend* backend = nullptr;
  Json steps;
  size_t next = 0;

  // Each step waits for its window's page: a script that ran while the
  // first document was being replaced would lose its page.
  // Polled often enough for the benchmark's first-paint figure; after at
  // least 60 s (90 s for a step that waits on its own condition, and at
  // least the step's "within" seconds) the step runs all the same and
  // reports: the bounds only end a run that hangs, so they leave a loaded
  // machine plenty of room.
  using Clock = std::chrono::steady_clock;
  static constexpr int POLL_MS = 5;
  static constexpr int MAX_POLLS = 12000;
  static constexpr int MAX_CONDITION_POLLS = 18000;

  void play() {
    if (next >= steps.size()) return;
    poll(0, Clock::now() + std::chrono::seconds(steps[next].value("within", 0)));
  }

  void poll(int polls, Clock::time_point not_before) {
    if (steps[next].contains("exit")) return backend->exit(steps[next].value("exit", 0));
    const std::string window = steps[next].value("window", "main");
    const int bound = steps[next].contains("until") ? MAX_CONDITION_POLLS : MAX_POLLS;
    backend->evaluate_script(window, ready_script(steps[next]),
                             [this, polls, bound, not_before](velmorrane::Result<std::string> ready) {
                               bool missing = !ready && ready.error().rfind("no window labelled", 0) == 0;
                               bool waits = polls < bound || Clock::now() < not_before;
                               if (!missing && (!ready || *ready != "true") && waits) {
                                 std::thread([this, polls, not_before] {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
                                   poll(polls + 1, not_before);
                                 }).detach();
                                 return;
                               }
                               run_step();
                             });
  }

  void run_step() {
    const Json& step = steps[next];
    std::string name = step.value("name", "");
    std::string window = step.value("window", "main");
    backend->evaluate_script(window, step.value("script", ""),
                             [this, name, window](velmorrane::Result<std::string> result) {
                               ++next;
                               Json line = {{"step", name}, {"window", window}};
                               if (result) {
                                 auto parsed = velmorrane::parse_json(*result);
                                 line["result"] = parsed ? *parsed : Json(*result);
                               } else {
                                 line["error"] = result.error();
                               }
                               std::cout << velmorrane::to_compact_json(line) << std::endl;
                               play();
                             });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: explorer-driver STEPS.json\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  auto steps = velmorrane::parse_json(text.str());
  if (!steps || !steps->is_array()) {
    std::cerr << "explorer-driver: bad steps file\n";
    return 2;
  }
  // The platform's toolkit, with a menu bar that can be made to fail.
  auto backend = std::make_unique<velmorrane::shell::WindowBackend>(
      std::make_unique<velmorrane::testing::MenuFaults>(velmorrane::shell::make_platform_toolkit()),
      std::nullopt);
  Player player{.backend = backend.get(), .steps = std::move(*steps), .next = 0};
  backend->set_on_started([&] { player.play(); });
  backend->set_on_not_responding_shown([](const std::string& label, const std::optional<std::string>& shown) {
    velmorrane::Json line = {{"step", "not-responding:" + label},
                             {"result", shown ? velmorrane::Json(*shown) : nullptr}};
    std::cout << velmorrane::to_compact_json(line) << std::endl;
  });
  return velmorrane::explorer::run_explorer(*backend);
}
