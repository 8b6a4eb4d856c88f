// Stand-ins for the PostgreSQL program search and cluster set-up until the
// engine's own modules for them are in this tree; the service operations
// reach them only through these two defaults.
#include <system_error>

#include "self_hosted/platform_macos.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;

FindPostgresProgram default_find_postgres_program() {
  return [](const std::string& name) -> std::optional<fs::path> {
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    while (start <= path->size()) {
      std::size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      fs::path dir = path->substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;
      bool complete = true;
      for (const std::string& program : {std::string("postgres"), std::string("initdb"),
                                         std::string("pg_ctl"), name}) {
        std::error_code ec;
        complete = complete && fs::is_regular_file(dir / program, ec);
      }
      if (complete) return dir / name;
    }
    return std::nullopt;
  };
}

EnsureCluster default_ensure_cluster() {
  return [](const fs::path&, std::uint16_t) -> Status {
    return fail("PostgreSQL cluster set-up is not available in this build.");
  };
}

}  // namespace velmorrane::self_hosted
