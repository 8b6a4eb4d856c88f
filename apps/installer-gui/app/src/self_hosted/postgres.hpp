// The home server's own PostgreSQL: finding its programs and their version,
// and creating the cluster with its application role and database.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::uint32_t MIN_POSTGRES_MAJOR = 16;

// The result of one tool check.
struct PostgresToolStatus {
  std::optional<std::filesystem::path> initdb_path;
  std::optional<std::filesystem::path> pg_ctl_path;
  // Reported by initdb, or by psql when initdb is missing or says nothing.
  std::optional<std::uint32_t> major_version;
};

// Both programs found and a known version of at least 16. The plan, the
// package phase and the installation all judge by this one rule.
bool is_usable(const PostgresToolStatus& status);

// `name` in the first candidate folder (the extra program folders, then PATH)
// that also holds the server, initdb and pg_ctl; folders with a component
// named libpq (any case) are passed over, since client-only kegs live there.
std::optional<std::filesystem::path> find_postgres_executable(std::string_view name,
                                                              const SystemPaths& paths);

// The major version in a program's "--version" output: the number before the
// first "." of the first word that has one in 9..30.
std::optional<std::uint32_t> parse_postgres_major_version(std::string_view output);

// Runs `program --version` (ended after `timeout`) and parses its output;
// none when it cannot start, fails or says nothing usable.
std::optional<std::uint32_t> postgres_major_version_from_binary(
    const std::filesystem::path& program, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether `data_dir` holds a cluster: anything named PG_VERSION counts, a
// dangling link included. The plan, the installation and the removal all ask
// this one question.
bool cluster_exists(const std::filesystem::path& data_dir);

// A fresh tool check; nothing is cached.
PostgresToolStatus postgres_tool_status(const SystemPaths& paths);

// Creates the cluster in `data_dir` when it has no PG_VERSION yet (initdb,
// port and listen lines, application role with `password`, application database), or
// only rewrites its port and listen lines when it has. The new cluster is built in a
// staging folder beside `data_dir` ("<name>.staging-" and six random
// characters, made exclusively and marked as the installer's at once) and
// renamed into place only once the role and database exist, so a killed
// installation never leaves a half-made cluster; marked staging folders of
// earlier attempts are cleared first (their set-up server stopped). Where no
// folder can be made beside `data_dir` (directly below a mount point of
// root's), the cluster is built in `data_dir` itself when that is an empty
// folder of this user, and a record in the logs folder beside it lets the
// next call empty it again after a killed installation. A failed set-up
// leaves nothing behind. When initdb fails, the message carries the first
// line of its errors.
Status ensure_cluster(const std::filesystem::path& data_dir, std::uint16_t port, const std::string& password,
                      const SystemPaths& paths);

// What a killed installation left beside `data_dir` (its marked staging
// folders; a folder of that name without the installer's mark is left
// alone): their set-up server, which would hold the port, is stopped with
// `pg_ctl` (when given) and the folders are removed.
void remove_leftover_staging(const std::filesystem::path& data_dir,
                             const std::optional<std::filesystem::path>& pg_ctl);

// Replaces every active "port" and "listen_addresses" line of
// postgresql.conf ("name =" or "name=" after leading white space) by two
// final lines after an empty line, "listen_addresses = '127.0.0.1'" and
// "port = <port>". Running it again changes nothing.
Status configure_port(const std::filesystem::path& data_dir, std::uint16_t port);

// The configuration text `configure_port` writes for `conf`.
std::string with_listen_lines(std::string_view conf, std::uint16_t port);

// Starts a temporary server on `port`, creates the role "velmorrane" (LOGIN
// SUPERUSER, `password`) unless it exists and the database "velmorrane" owned
// by it, and stops the server again. The password reaches the server only
// through psql's standard input and is kept out of the server log.
Status bootstrap_roles_and_database(const std::filesystem::path& data_dir, std::uint16_t port,
                                    const std::string& password, const SystemPaths& paths);

}  // namespace velmorrane::self_hosted
