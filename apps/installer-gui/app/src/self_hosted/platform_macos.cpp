#include "self_hosted/platform_macos.hpp"

#include <system_error>

#include "self_hosted/platform.hpp"
#include "self_hosted/postgres.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/plist.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;

namespace {

constexpr mode_t PLIST_MODE = 0644;

std::string strings(const std::vector<std::string>& values, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end && i < values.size(); ++i) out += plist_string(values[i]);
  return out;
}

void append_arguments(std::vector<std::string>& lines, const LaunchAgentSpec& agent) {
  const auto& args = agent.program_arguments;
  switch (agent.argument_layout) {
    case ArgumentLayout::SameLine:
      lines.push_back("  <key>ProgramArguments</key><array>" + strings(args, 0, args.size()) + "</array>");
      return;
    case ArgumentLayout::ArrayLine:
      lines.push_back("  <key>ProgramArguments</key>");
      lines.push_back("  <array>" + strings(args, 0, args.size()) + "</array>");
      return;
    case ArgumentLayout::Rows: {
      lines.push_back("  <key>ProgramArguments</key>");
      lines.push_back("  <array>");
      std::size_t at = 0;
      for (std::size_t count : agent.argument_rows) {
        if (at >= args.size()) break;
        lines.push_back("    " + strings(args, at, at + count));
        at += count;
      }
      // Arguments beyond the listed rows still belong in the file.
      if (at < args.size()) lines.push_back("    " + strings(args, at, args.size()));
      lines.push_back("  </array>");
      return;
    }
  }
}

std::string path_text(const fs::path& p) { return p.string(); }

// launchctl of the system paths when it is there, else the one on PATH
// (where a sandbox puts its stand-in).
std::string launchctl_program(const SystemPaths& paths) {
  if (is_file(paths.launchctl)) return paths.launchctl.string();
  return "launchctl";
}

Result<ProcessOutput> run_launchctl(std::string_view verb, const fs::path& plist, const SystemPaths& paths) {
  std::string plist_text = plist.string();
  if (!is_valid_utf8(plist_text)) plist_text.clear();
  ProcessSpec call;
  call.program = launchctl_program(paths);
  call.args = {std::string(verb), "-w", std::move(plist_text)};
  return run_process_quiet(call);
}

FindPostgresProgram postgres_program_search(const SystemPaths& paths) {
  return [paths](const std::string& name) { return find_postgres_executable(name, paths); };
}

}  // namespace

std::array<LaunchAgentSpec, 3> launch_agent_specs(const fs::path& install_root, const fs::path& pg_bin) {
  const std::string root = path_text(install_root);
  const fs::path logs = install_root / "logs";
  const std::string postgres_log = path_text(logs / "postgres.log");

  LaunchAgentSpec postgres;
  postgres.label = std::string(POSTGRES_AGENT_LABEL);
  postgres.program_arguments = {path_text(pg_bin / "postgres"), "-D", path_text(install_root / "postgres"),
                                "-p", std::string(AGENT_POSTGRES_PORT)};
  postgres.environment = {{"LC_ALL", "en_US.UTF-8"}};
  postgres.working_directory = root;
  postgres.standard_out_path = postgres_log;
  postgres.standard_error_path = postgres_log;
  postgres.argument_layout = ArgumentLayout::Rows;
  postgres.argument_rows = {3, 2};
  postgres.logs_before_flags = true;

  LaunchAgentSpec gateway;
  gateway.label = std::string(GATEWAY_AGENT_LABEL);
  gateway.program_arguments = {path_text(install_root / "bin" / "velmorrane-gateway")};
  gateway.working_directory = root;
  gateway.standard_out_path = path_text(logs / "gateway.log");
  gateway.standard_error_path = path_text(logs / "gateway.err.log");
  gateway.argument_layout = ArgumentLayout::SameLine;

  LaunchAgentSpec edge;
  edge.label = std::string(EDGE_AGENT_LABEL);
  edge.program_arguments = {path_text(install_root / "bin" / "caddy"), "run", "--config",
                            path_text(install_root / "edge" / "Caddyfile")};
  edge.standard_out_path = path_text(logs / "edge.log");
  edge.standard_error_path = path_text(logs / "edge.err.log");
  edge.argument_layout = ArgumentLayout::ArrayLine;

  return {std::move(postgres), std::move(gateway), std::move(edge)};
}

std::string render_launch_agent_plist(const LaunchAgentSpec& agent) {
  std::vector<std::string> lines;
  lines.emplace_back(PLIST_HEADER);
  lines.push_back(plist_key_string_line("Label", agent.label));
  if (!agent.environment.empty()) {
    lines.push_back("  <key>EnvironmentVariables</key>");
    lines.push_back("  <dict>");
    for (const auto& [name, value] : agent.environment)
      lines.push_back("    <key>" + escape_markup_text(name) + "</key>" + plist_string(value));
    lines.push_back("  </dict>");
  }
  append_arguments(lines, agent);
  if (agent.working_directory)
    lines.push_back(plist_key_string_line("WorkingDirectory", *agent.working_directory));

  auto logs = [&] {
    lines.push_back(plist_key_string_line("StandardOutPath", agent.standard_out_path));
    lines.push_back(plist_key_string_line("StandardErrorPath", agent.standard_error_path));
  };
  auto flags = [&] {
    lines.push_back(plist_key_bool_line("RunAtLoad", agent.run_at_load));
    lines.push_back(plist_key_bool_line("KeepAlive", agent.keep_alive));
  };
  if (agent.logs_before_flags) {
    logs();
    flags();
  } else {
    flags();
    logs();
  }
  lines.emplace_back(PLIST_FOOTER);
  return plist_join(lines);
}

Result<fs::path> launch_agents_dir() {
  auto home = home_dir();
  if (!home) return home.take_error();
  return *home / "Library" / "LaunchAgents";
}

fs::path agent_plist_path(const fs::path& agents_dir, std::string_view label) {
  return agents_dir / (std::string(label) + ".plist");
}

Status load_agent(const fs::path& agents_dir, std::string_view label, const SystemPaths& paths) {
  const fs::path plist = agent_plist_path(agents_dir, label);
  // Unloading an agent that is not loaded is harmless; only the load counts.
  (void)run_launchctl("unload", plist, paths);
  auto loaded = run_launchctl("load", plist, paths);
  // launchd refusing the plist is found out by the readiness checks.
  if (!loaded) return fail("launchctl load " + std::string(label) + ": " + loaded.error());
  return {};
}

MacOsInstaller::MacOsInstaller(SystemPaths paths)
    : MacOsInstaller(paths, postgres_program_search(paths), [](const fs::path&, std::uint16_t) -> Status {
        return fail("The local database password is needed to create the PostgreSQL cluster.");
      }) {}

MacOsInstaller::MacOsInstaller(SystemPaths paths, std::string local_database_password)
    : MacOsInstaller(paths, postgres_program_search(paths),
                     [paths, password = std::move(local_database_password)](const fs::path& data_dir,
                                                                            std::uint16_t port) {
                       return ensure_cluster(data_dir, port, password, paths);
                     }) {}

MacOsInstaller::MacOsInstaller(SystemPaths paths, FindPostgresProgram find_postgres,
                               EnsureCluster ensure_cluster)
    : paths_(std::move(paths)),
      find_postgres_(std::move(find_postgres)),
      ensure_cluster_(std::move(ensure_cluster)) {}

namespace {

// The services' logs may quote addresses, names and failures: only this user
// reads them. A folder made here is this user's alone; one that was there (or
// that the user's link leads to) keeps its mode, and the files stay private.
Status make_logs_folder(const fs::path& install_root) {
  auto logs = open_own_folder(install_root, "logs", MissingFolder::Create, LOGS_FOLDER_MODE);
  if (!logs) return logs.take_error();
  return {};
}

// launchd runs every plist there as the user at each login: a folder where
// another account could put its own plist in place of ours is not used, nor
// a Library where it could put its own LaunchAgents folder. A fresh account
// has neither yet.
Status open_agents_folder(const fs::path& agents_dir) {
  const fs::path library = agents_dir.parent_path();
  if (auto open = refuse_folders_others_may_write({library, agents_dir}); !open) return open;
  auto agents = open_own_folder(library, agents_dir.filename(), MissingFolder::Create);
  if (!agents) return agents.take_error();
  return {};
}

}  // namespace

Status MacOsInstaller::ensure_layout(const fs::path& install_root) const {
  auto postgres = open_own_folder(install_root, "postgres", MissingFolder::Create);
  if (!postgres) return postgres.take_error();
  return make_logs_folder(install_root);
}

Status MacOsInstaller::start_services(const fs::path& install_root) const {
  auto agents_dir = launch_agents_dir();
  if (!agents_dir) return agents_dir.take_error();

  auto pg_ctl = find_postgres_("pg_ctl");
  if (!pg_ctl) return fail("pg_ctl not found");
  const fs::path pg_bin = pg_ctl->parent_path();
  if (pg_bin.empty()) return fail("Invalid pg_ctl path");
  if (!is_file(pg_bin / "postgres"))
    return fail("PostgreSQL server binary not found next to pg_ctl at " + pg_bin.string());

  if (auto agents = open_agents_folder(*agents_dir); !agents) return agents;

  const auto agent_records = launch_agent_specs(install_root, pg_bin);
  // launchd would create a missing log file readable by everyone; made here
  // first, it keeps the mode it is given (an older, wider one is narrowed).
  if (auto logs = make_logs_folder(install_root); !logs) return logs;
  for (const auto& agent : agent_records) {
    for (const auto& log : {agent.standard_out_path, agent.standard_error_path})
      if (auto made = make_private_file(log); !made) return fail(log + ": " + made.error());
  }
  for (const auto& agent : agent_records) {
    auto written = write_file_atomic_mode(agent_plist_path(*agents_dir, agent.label),
                                          render_launch_agent_plist(agent), PLIST_MODE);
    if (!written) return written;
  }
  for (const auto& agent : agent_records) {
    if (auto loaded = load_agent(*agents_dir, agent.label, paths_); !loaded) return loaded;
  }
  return {};
}

Status MacOsInstaller::stop_services(const fs::path& install_root) const {
  auto agents_dir = launch_agents_dir();

  // The gateway keeps connections to PostgreSQL open and reconnects when
  // they drop; it and the edge go first so nothing holds up the shutdown.
  // PostgreSQL's own agent is unloaded before the server is asked to stop:
  // an agent that keeps its program alive would start the server again at
  // once and leave pg_ctl waiting for a shutdown that never comes.
  if (agents_dir) {
    for (std::string_view label : {GATEWAY_AGENT_LABEL, EDGE_AGENT_LABEL, POSTGRES_AGENT_LABEL}) {
      const fs::path plist = agent_plist_path(*agents_dir, label);
      if (is_file(plist)) (void)run_launchctl("unload", plist, paths_);
    }
  }

  // A server that still runs (started outside the agent) is stopped too.
  const fs::path data_dir = install_root / "postgres";
  std::error_code ec;
  const auto pg_ctl = find_postgres_("pg_ctl");
  if (cluster_exists(data_dir) && pg_ctl) {
    ProcessSpec stop;
    stop.program = pg_ctl->string();
    stop.args = {"stop", "-D", data_dir.string(), "-m", "fast"};
    (void)run_process_quiet(stop);
  }
  // So does the set-up server of an installation that was killed.
  remove_leftover_staging(data_dir, pg_ctl);

  if (!agents_dir) return agents_dir.take_error();
  for (std::string_view label : AGENT_LABELS) {
    const fs::path plist = agent_plist_path(*agents_dir, label);
    if (!is_file(plist)) continue;
    fs::remove(plist, ec);
    if (ec) return fail(ec.message());
  }
  return {};
}

Status MacOsInstaller::ensure_postgres(const fs::path& data_dir, std::uint16_t port) const {
  fs::path folder = data_dir;
  if (!folder.has_filename()) folder = folder.parent_path();
  // Neither "/" nor a bare relative name has a folder the cluster could sit in.
  if (!folder.has_relative_path() || folder.parent_path().empty())
    return fail("Invalid PostgreSQL data directory.");
  return ensure_cluster_(data_dir, port);
}

}  // namespace velmorrane::self_hosted
