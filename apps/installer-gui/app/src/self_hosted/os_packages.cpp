/*
 * Gets the PostgreSQL tools onto the machine through Homebrew. A tool check runs before anything
 * is installed and again once brew has finished, so success is reported from what is found, not
 * from brew's exit status alone. The checks and the search for brew work from the same
 * SystemPaths.
 */
#include "self_hosted/os_packages.hpp"

#include "self_hosted/postgres.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
SystemPackageSpec system_package_spec() {
  return {.display_name = "PostgreSQL 16 (Homebrew)",
          .install_command = std::string("brew install ") + POSTGRES_FORMULA,
          .requires_admin = false};
}

Result<std::string> run_system_package_phase(const SystemPaths& paths) {
  if (is_usable(postgres_tool_status(paths))) return std::string("PostgreSQL tools already available.");
  return install_postgresql_packages(paths);
}

Result<std::string> install_postgresql_packages(const SystemPaths& paths) {
  auto brew = find_executable("brew", paths);
  if (!brew)
    return fail(std::string("Homebrew is required to install PostgreSQL. Install from ") + HOMEBREW_SITE +
                " or place PostgreSQL 16+ on PATH.");
  // A brew that cannot be started passes on the process error; one that runs and exits with a
  // failure gives only the fixed sentence below.
  auto installed = run_process_quiet(program_call(*brew, {"install", POSTGRES_FORMULA}));
  if (!installed) return fail("brew install failed to start: " + installed.error());
  if (!installed->success()) return fail("Homebrew PostgreSQL install failed.");
  (void)run_process_quiet(program_call(*brew, {"link", POSTGRES_FORMULA, "--force"}));
  if (is_usable(postgres_tool_status(paths))) return std::string("PostgreSQL 16 installed via Homebrew.");
  return fail(
      "Homebrew install finished but initdb/pg_ctl were not found. Add Homebrew PostgreSQL to PATH "
      "and refresh the plan.");
}

}  // namespace velmorrane::self_hosted
