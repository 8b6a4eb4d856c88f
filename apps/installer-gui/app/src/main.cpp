// velmorrane-installer-gui
#include <iostream>
#include <optional>
#include <system_error>

#include "startup.hpp"
#include "velmorrane/shell/webview.hpp"

namespace {

// The program's resource folder: "Resources" beside the program's folder in
// an application bundle, else "resources" beside the program (a build tree).
std::optional<std::filesystem::path> program_resource_dir() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const auto folder = program.parent_path();
  for (const auto& candidate : {folder.parent_path() / "Resources", folder / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

int main() {
  auto backend = velmorrane::shell::make_window_backend(program_resource_dir());
  return velmorrane::installer::run_installer(*backend, &velmorrane::installer::application_context_builder);
}
