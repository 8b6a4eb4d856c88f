// Test tool: runs the real explorer start-up under a display and, once its
// windows exist, plays a list of page scripts against them, printing each
// result as one JSON line. Never shipped.
//
// Usage: explorer-driver STEPS.json
//   STEPS.json: [{"name": ..., "window": label, "script": async function body}]
// Every script runs once its page has finished loading.
#include <chrono>
#include <fstream>
#include <thread>
#include <iostream>
#include <sstream>

#include "explorer/startup.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/webview.hpp"

namespace {

using velmorrane::Json;

// True while the window still shows its first, empty document or is loading.
constexpr const char* STILL_LOADING =
    "return location.href === 'about:blank' || document.readyState !== 'complete';";

struct Player {
  velmorrane::shell::WindowBackend* backend = nullptr;
  Json steps;
  size_t next = 0;

  // Each step waits for its window's page: a script that ran while the
  // first document was being replaced would lose its page.
  // Polled often enough for the benchmark's first-paint figure; after 10 s
  // the step runs all the same and reports.
  static constexpr int POLL_MS = 5;
  static constexpr int MAX_POLLS = 2000;

  void play(int polls = 0) {
    if (next >= steps.size()) return;
    const std::string window = steps[next].value("window", "main");
    backend->evaluate_script(window, STILL_LOADING, [this, polls](velmorrane::Result<std::string> loading) {
      bool missing = !loading && loading.error().rfind("no window labelled", 0) == 0;
      if (!missing && (!loading || *loading != "false") && polls < MAX_POLLS) {
        std::thread([this, polls] {
          std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
          play(polls + 1);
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
    backend->evaluate_script(window, step.value("script", ""), [this, name, window](velmorrane::Result<std::string> result) {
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
  auto backend = velmorrane::shell::make_window_backend(std::nullopt);
  Player player{.backend = backend.get(), .steps = std::move(*steps), .next = 0};
  backend->set_on_started([&] { player.play(); });
  return velmorrane::explorer::run_explorer(*backend);
}
