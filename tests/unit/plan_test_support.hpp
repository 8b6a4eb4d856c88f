// Shared pieces of the install plan, prerequisite and resources tests: a
// machine described as data for the plan's probes, and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "process_test_support.hpp"
#include "self_hosted/install_plan.hpp"

namespace velmorrane::testing {

namespace fs = std::filesystem;

// Creates the file (and its folders) with a little content.
inline void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// What the plan would find on a machine.
struct Machine {
  std::set<std::uint16_t> busy_ports;
  bool brew = true;
  self_hosted::PostgresToolStatus tools;
  bool explorer_staged = true;
  bool launchctl = true;
};

inline self_hosted::PlanProbes probes_for(const Machine& m) {
  self_hosted::PlanProbes p;
  p.port_in_use = [m](std::uint16_t port) { return m.busy_ports.count(port) > 0; };
  p.find_executable = [m](const std::string& name) -> std::optional<fs::path> {
    if (name == "brew" && m.brew) return fs::path("/opt/homebrew/bin/brew");
    return std::nullopt;
  };
  p.postgres_tool_status = [m] { return m.tools; };
  p.explorer_staged = [m](const fs::path&) { return m.explorer_staged; };
  p.launchctl_available = [m] { return m.launchctl; };
  return p;
}

// The action or item with this id in a plan's actions or a report's items.
template <class List>
const typename List::value_type* find_by_id(const List& list, const std::string& id) {
  for (const auto& entry : list)
    if (entry.id == id) return &entry;
  return nullptr;
}

// A resources folder in which every check succeeds.
inline void make_full_resources(const fs::path& res) {
  touch(res / "bin" / "velmorrane-gateway");
  touch(res / "bin" / "caddy");
  touch(res / "web" / "index.html");
}

}  // namespace velmorrane::testing
