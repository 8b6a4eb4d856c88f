#include "self_hosted/pending_h8.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <vector>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::vector<fs::path> search_dirs() {
  std::vector<fs::path> dirs;
  if (auto path = env_var("PATH")) {
    size_t start = 0;
    while (true) {
      size_t end = path->find(':', start);
      dirs.emplace_back(path->substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  dirs.push_back(system_paths().homebrew_prefix / "bin");
  dirs.push_back(system_paths().usr_local / "bin");
  return dirs;
}

std::optional<fs::path> find_postgres_executable(const std::string& name) {
  for (const auto& dir : search_dirs()) {
    if (is_file(dir / "postgres") && is_file(dir / "initdb") && is_file(dir / "pg_ctl") && is_file(dir / name))
      return dir / name;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> major_version_of(const fs::path& program) {
  ProcessSpec spec;
  spec.program = program.string();
  spec.args = {"--version"};
  auto out = run_process(spec);
  if (!out || out->exit_code != 0) return std::nullopt;
  size_t i = 0;
  const std::string& text = out->stdout_text;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string word = text.substr(start, i - start);
    auto dot = word.find('.');
    if (dot == std::string::npos || dot == 0) continue;
    std::string head = word.substr(0, dot);
    if (head.find_first_not_of("0123456789") != std::string::npos || head.size() > 3) continue;
    unsigned long n = std::stoul(head);
    if (n >= 9 && n <= 30) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

}  // namespace

bool port_in_use(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return true;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0;
  ::close(fd);
  return taken;
}

std::optional<fs::path> find_executable(const std::string& name) {
  for (const auto& dir : search_dirs()) {
    fs::path candidate = dir.empty() ? fs::path(name) : dir / name;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_usable(const PostgresToolStatus& status) {
  return status.initdb_path && status.pg_ctl_path && status.major_version && *status.major_version >= 16;
}

PostgresToolStatus postgres_tool_status() {
  PostgresToolStatus status;
  status.initdb_path = find_postgres_executable("initdb");
  status.pg_ctl_path = find_postgres_executable("pg_ctl");
  if (status.initdb_path) status.major_version = major_version_of(*status.initdb_path);
  if (!status.major_version) {
    if (auto psql = find_postgres_executable("psql")) status.major_version = major_version_of(*psql);
  }
  return status;
}

SystemPackageSpec system_package_spec() {
  return SystemPackageSpec{"PostgreSQL 16 (Homebrew)", "brew install postgresql@16", false};
}

std::optional<fs::path> bundled_explorer_source(const fs::path& resources) {
  fs::path app = resources / "explorer" / "Velmorrane.app";
  std::error_code ec;
  if (fs::is_directory(app, ec)) return app;
  return std::nullopt;
}

std::optional<ExplorerStageManifest> read_explorer_stage_manifest(const fs::path& resources) {
  auto text = read_file(resources / "explorer" / "stage-manifest.json");
  if (!text) return std::nullopt;
  auto json = parse_json(*text);
  if (!json) return std::nullopt;
  JsonObjectReader reader(*json, "ExplorerStageManifest");
  auto schema = reader.u32("schema_version");
  auto version = reader.string("bundle_version");
  auto staged = reader.unsigned_integer("staged_at", UINT64_MAX);
  if (!reader.check() || !schema || !version || !staged) return std::nullopt;
  return ExplorerStageManifest{*schema, *version, *staged};
}

}  // namespace velmorrane::self_hosted
