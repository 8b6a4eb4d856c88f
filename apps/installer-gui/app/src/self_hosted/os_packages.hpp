// The one system package that can supply the PostgreSQL tools, and the phase
// that installs it through Homebrew when no usable tools are found. Homebrew
// runs as the logged-in user; nothing here asks for administrator rights.
#pragma once

#include <string>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

struct SystemPackageSpec {
  std::string display_name;
  std::string install_command;
  bool requires_admin = false;
};

inline constexpr const char* POSTGRES_FORMULA = "postgresql@16";
inline constexpr const char* HOMEBREW_SITE = "https://brew.sh";

SystemPackageSpec system_package_spec();

// "PostgreSQL tools already available." when a tool check finds them usable;
// otherwise whatever `install_postgresql_packages` answers.
Result<std::string> run_system_package_phase(const SystemPaths& paths);

// brew install postgresql@16, then brew link --force (its outcome ignored),
// then a new tool check. Waits for Homebrew as long as it takes.
Result<std::string> install_postgresql_packages(const SystemPaths& paths);

}  // namespace velmorrane::self_hosted
