// velmorrane-core-cli: the installer's start-up without a window. Reads
// {"cmd": "...", "args": {...}} lines on standard input and answers each with
// one line, {"ok": value} or {"err": "message"}.
//
//   velmorrane-core-cli [--resources DIR] [--system-root DIR]
//                       [--readiness-limits POSTGRES_SECONDS,EDGE_SECONDS]
//
// --resources names the folder the installer's bundled files are taken from;
// --system-root puts every fixed system path (/etc/hosts, /opt/homebrew, ...)
// under DIR; --readiness-limits shortens the installation's waits for the
// services (tests of a service that never answers).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "commands/commands.hpp"
#include "self_hosted/environment.hpp"
#include "startup.hpp"
#include "velmorrane/shell/headless.hpp"

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> resources;
  velmorrane::self_hosted::EngineEnvironment engine;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else if (arg == "--system-root" && i + 1 < argc) {
      engine.paths = velmorrane::self_hosted::SystemPaths::under(argv[++i]);
    } else if (arg == "--readiness-limits" && i + 1 < argc) {
      auto& limits = engine.readiness;
      if (std::sscanf(argv[++i], "%" SCNu64 ",%" SCNu64, &limits.postgres_seconds, &limits.edge_seconds) !=
          2) {
        std::cerr << "--readiness-limits takes two numbers of seconds, such as 5,5\n";
        return 2;
      }
    } else if (arg == "--fail-context") {
      // Exercises the start-up failure path.
      velmorrane::shell::HeadlessBackend backend(std::cin, std::cout, resources);
      return velmorrane::installer::run_installer(
          backend, []() -> velmorrane::shell::AppContext { throw std::runtime_error("broken context"); },
          &velmorrane::installer::command_handler);
    } else {
      std::cerr << "usage: velmorrane-core-cli [--resources DIR] [--system-root DIR] [--readiness-limits "
                   "P,E] [--fail-context]\n";
      return 2;
    }
  }
  velmorrane::shell::HeadlessBackend backend(std::cin, std::cout, resources);
  return velmorrane::installer::run_installer(backend, &velmorrane::installer::application_context_builder,
                                              &velmorrane::installer::command_handler, std::move(engine));
}
