// The home server's three services as per-user launchd agents: their
// records, the one plist writer, and the service operations that lay out,
// start and stop them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::string_view POSTGRES_AGENT_LABEL = "app.velmorrane.postgres";
inline constexpr std::string_view GATEWAY_AGENT_LABEL = "app.velmorrane.gateway";
inline constexpr std::string_view EDGE_AGENT_LABEL = "app.velmorrane.edge";

// The order in which the agents are written, loaded and removed.
inline constexpr std::array<std::string_view, 3> AGENT_LABELS = {POSTGRES_AGENT_LABEL, GATEWAY_AGENT_LABEL,
                                                                 EDGE_AGENT_LABEL};

// The port the PostgreSQL agent always serves on, whatever the caller holds.
inline constexpr std::string_view AGENT_POSTGRES_PORT = "35432";

// How the plist lays out the program arguments. The three agents' files
// have been shipped with three different layouts; keeping them byte for
// byte means an unchanged install rewrites identical files.
enum class ArgumentLayout {
  // "<key>ProgramArguments</key><array>...</array>" on one line.
  SameLine,
  // The key on one line, the whole array on the next.
  ArrayLine,
  // The key, "<array>", one line per row of `argument_rows`, "</array>".
  Rows,
};

// One background service as data. Nothing but `render_launch_agent_plist`
// knows the plist format.
struct LaunchAgentSpec {
  std::string label;
  std::vector<std::string> program_arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  std::optional<std::string> working_directory;
  std::string standard_out_path;
  std::string standard_error_path;
  bool run_at_load = true;
  bool keep_alive = true;

  ArgumentLayout argument_layout = ArgumentLayout::SameLine;
  // With ArgumentLayout::Rows: how many arguments go on each line.
  std::vector<std::size_t> argument_rows;
  // Whether the two log paths come before RunAtLoad and KeepAlive.
  bool logs_before_flags = false;
};

// The three agents of an installation, in AGENT_LABELS order. `pg_bin` is
// the folder of the pg_ctl found, which also holds the server program.
std::array<LaunchAgentSpec, 3> launch_agent_specs(const std::filesystem::path& install_root,
                                                  const std::filesystem::path& pg_bin);

// The exact bytes of the agent's plist: UTF-8, "\n" between lines, none
// after the last.
std::string render_launch_agent_plist(const LaunchAgentSpec& agent);

// HOME joined with "Library/LaunchAgents", or "HOME not set".
Result<std::filesystem::path> launch_agents_dir();

// The plist of `label` in `agents_dir`.
std::filesystem::path agent_plist_path(const std::filesystem::path& agents_dir, std::string_view label);

// Unloads (outcome ignored) and loads the agent's plist, which starts or
// restarts its program. Fails only when launchctl cannot be started.
Status load_agent(const std::filesystem::path& agents_dir, std::string_view label, const SystemPaths& paths);

// The per-platform service operations.
class PlatformInstaller {
 public:
  virtual ~PlatformInstaller() = default;
  // Creates the folders the services need.
  virtual Status ensure_layout(const std::filesystem::path& install_root) const = 0;
  // Stops the services and removes the three agents.
  virtual Status stop_services(const std::filesystem::path& install_root) const = 0;
  // Writes the three agents' plists and loads them.
  virtual Status start_services(const std::filesystem::path& install_root) const = 0;
  // Creates or updates the PostgreSQL cluster.
  virtual Status ensure_postgres(const std::filesystem::path& data_dir, std::uint16_t port) const = 0;
};

// The search for a PostgreSQL program by file name (a folder that also holds
// the server, initdb and pg_ctl).
using FindPostgresProgram = std::function<std::optional<std::filesystem::path>(const std::string& name)>;
// The cluster set-up: data folder and port.
using EnsureCluster = std::function<Status(const std::filesystem::path& data_dir, std::uint16_t port)>;

class MacOsInstaller final : public PlatformInstaller {
 public:
  // Enough to start and stop the services; creating a cluster needs the
  // local database password.
  explicit MacOsInstaller(SystemPaths paths);
  // The cluster's application role gets `local_database_password`.
  MacOsInstaller(SystemPaths paths, std::string local_database_password);
  // With other programs and cluster set-up (tests).
  MacOsInstaller(SystemPaths paths, FindPostgresProgram find_postgres, EnsureCluster ensure_cluster);

  Status ensure_layout(const std::filesystem::path& install_root) const override;
  Status stop_services(const std::filesystem::path& install_root) const override;
  Status start_services(const std::filesystem::path& install_root) const override;
  Status ensure_postgres(const std::filesystem::path& data_dir, std::uint16_t port) const override;

 private:
  SystemPaths paths_;
  FindPostgresProgram find_postgres_;
  EnsureCluster ensure_cluster_;
};

}  // namespace velmorrane::self_hosted
