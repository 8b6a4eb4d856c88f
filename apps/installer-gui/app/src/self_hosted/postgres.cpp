#include "self_hosted/postgres.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

#include "support/unicode_text.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::uint32_t LOWEST_BELIEVED_MAJOR = 9;
constexpr std::uint32_t HIGHEST_BELIEVED_MAJOR = 30;
constexpr const char* APP_ROLE = "velmorrane";
constexpr const char* APP_DATABASE = "velmorrane";
constexpr const char* SUPERUSER = "postgres";
// How much of initdb's own word on a failure a message carries, the "..."
// of a cut line included.
constexpr std::size_t MAX_INITDB_ERROR_BYTES = 300;
constexpr std::string_view CUT_MARK = "...";
// How much of each of initdb's output streams is kept: far more than the
// line a message quotes.
constexpr std::size_t MAX_INITDB_OUTPUT_BYTES = 64 * 1024;
// A file of this user in a staging folder, made right after the folder:
// only folders that hold it were made by an installer, and only those are
// ever cleared. The cluster is built in a folder beside it (initdb makes
// that folder and, failing, removes it), so the mark outlives any initdb.
constexpr const char* STAGING_MARK = ".velmorrane-staging";
constexpr const char* STAGED_CLUSTER = "cluster";
// In the logs folder while a cluster is made in the data folder itself:
// it names that folder, whose contents a later installation clears when the
// installer was killed before the role and the database existed.
constexpr const char* UNFINISHED_RECORD = "postgres-unfinished";
// A path, as the record holds it, is far shorter.
constexpr std::size_t MAX_UNFINISHED_RECORD_BYTES = 64 * 1024;

bool names_libpq(const std::filesystem::path& dir) {
  for (const auto& part : dir) {
    std::string s = part.string();
    if (s.size() != 5) continue;
    bool same = true;
    for (size_t i = 0; i < 5; ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != "libpq"[i]) same = false;
    }
    if (same) return true;
  }
  return false;
}

std::optional<std::uint32_t> parse_unsigned(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::filesystem::path bootstrap_log_path(const std::filesystem::path& data_dir) {
  return data_dir.parent_path() / "logs" / "postgres-bootstrap.log";
}

// The logs folder that holds `file`, made private when missing.
Status make_logs_folder(const std::filesystem::path& file) {
  const auto logs = file.parent_path();
  auto opened = open_own_folder(logs.parent_path(), logs.filename(), MissingFolder::Create, LOGS_FOLDER_MODE);
  if (!opened) return opened.take_error();
  return {};
}

// bootstrap_roles_and_database with the set-up server's log at `log_path`.
Status bootstrap_cluster(const std::filesystem::path& data_dir, const std::filesystem::path& log_path,
                         std::uint16_t port, const std::string& password, const SystemPaths& paths);

// The password travels inside a psql meta-command line, so it must stay on
// that line; anything the setting's own format allows passes.
Status check_password(const std::string& password) {
  if (password.empty()) return fail("The local database password is empty.");
  for (char c : password)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return fail("The local database password must not contain control characters.");
  return {};
}

// A value for psql's \set, inside single quotes: psql reads doubled quotes
// and backslash escapes there.
std::string psql_quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'')
      out += "''";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out + "'";
}

// The whole psql session that creates the role. Logging of statements is
// switched off for the session first, so neither a normal run nor a failing
// statement can put the password into the server log; the server quotes the
// password itself (%L), and psql aborts at the first error.
std::string role_script(const std::string& password) {
  return std::string(
             "SET log_statement = 'none';\n"
             "SET log_min_error_statement = 'panic';\n"
             "SET log_min_duration_statement = -1;\n"
             "SET log_transaction_sample_rate = 0;\n"
             "\\set velmorrane_password ") +
         psql_quoted(password) +
         "\n"
         "SELECT format('CREATE ROLE velmorrane WITH LOGIN SUPERUSER PASSWORD %L', "
         ":'velmorrane_password') WHERE NOT EXISTS "
         "(SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = 'velmorrane') \\gexec\n";
}

void stop_temporary_server(const std::filesystem::path& pg_ctl, const std::filesystem::path& data_dir) {
  (void)run_process_quiet(program_call(pg_ctl, {"stop", "-D", data_dir.string(), "-m", "fast"}));
}

// The data folder's name without a trailing "/".
std::filesystem::path without_trailing_slash(const std::filesystem::path& data_dir) {
  return data_dir.has_filename() ? data_dir : data_dir.parent_path();
}

std::string staging_prefix(const std::filesystem::path& data_dir) {
  return without_trailing_slash(data_dir).filename().string() + ".staging-";
}

// A new folder of this process beside the data folder: initdb and the set-up
// server work in its STAGED_CLUSTER, which becomes the data folder only once
// the role and the database exist. A cluster can thus never appear half made,
// whenever the installer is killed. Beside a data folder in a shared folder
// (/tmp), another account may have taken every name it could guess, as
// folders of its own or as links to a folder of the user's that initdb would
// fill: the name is drawn at random, and the folder made there, never through
// a link, fails rather than take a name that exists. A fresh name also keeps
// a still-running initdb of a killed installer out of the folder of the next
// attempt. The mark is made in the new folder at once, so that a killed
// installer's folder is known as one to clear.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& data_dir) {
  const auto dir = without_trailing_slash(data_dir);
  std::string name = (dir.parent_path() / (staging_prefix(dir) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    return fail("Cannot create a folder for the new PostgreSQL cluster beside " + dir.string() + ": " +
                os_error_text(errno));
  const std::filesystem::path staging = name;
  const int mark =
      ::open((staging / STAGING_MARK).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (mark < 0) {
    const int error = errno;
    ::rmdir(staging.c_str());
    return fail("Cannot mark the folder " + staging.string() +
                " for the new PostgreSQL cluster: " + os_error_text(error));
  }
  ::close(mark);
  return staging;
}

// The line of initdb's errors that says what went wrong (the first that
// names an error, else the first one), made fit for a message: at most
// MAX_INITDB_ERROR_BYTES, valid UTF-8, control and format characters as
// spaces. Empty when initdb said nothing.
std::string initdb_error_line(std::string_view errors) {
  std::string chosen;
  for (const auto& line : split_lines(errors)) {
    const std::string text = trim(line);
    if (text.empty()) continue;
    const std::string lower = ascii_lower(text);
    const bool names_error =
        lower.find("error") != std::string::npos || lower.find("fatal") != std::string::npos;
    if (chosen.empty() || names_error) chosen = text;
    if (names_error) break;
  }
  std::string shown = installer::controls_as_spaces(chosen);
  if (shown.size() > MAX_INITDB_ERROR_BYTES)
    shown = std::string(utf8_prefix(shown, MAX_INITDB_ERROR_BYTES - CUT_MARK.size())) + std::string(CUT_MARK);
  return shown;
}

// Beside a data folder in a shared folder (/tmp), another account may put
// a name that looks like a staging folder, and the user may keep folders of
// that name: only a folder of this user (no link) that no one else may write
// in and that holds the mark as a file of this user was made by an installer.
// No other account can make a file of this user, nor a name in such a folder.
bool is_marked_staging_folder(const std::filesystem::path& path) {
  struct stat folder {};
  struct stat mark {};
  const uid_t me = ::geteuid();
  return ::lstat(path.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_uid == me &&
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 && ::lstat((path / STAGING_MARK).c_str(), &mark) == 0 &&
         S_ISREG(mark.st_mode) && mark.st_uid == me;
}

// Stops the set-up server of a staging folder's cluster and removes the
// folder. The mark goes only with the cluster gone, so a folder that could
// not be emptied (an initdb of a killed installer still writing) is cleared
// another time.
void clear_staging_folder(const std::filesystem::path& staging,
                          const std::optional<std::filesystem::path>& pg_ctl) {
  const auto cluster = staging / STAGED_CLUSTER;
  if (pg_ctl && something_at(cluster / "postmaster.pid")) stop_temporary_server(*pg_ctl, cluster);
  std::error_code ec;
  std::filesystem::remove_all(cluster, ec);
  if (!ec) std::filesystem::remove_all(staging, ec);
}

// Removes everything in the folder, not the folder itself.
void empty_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  for (const auto& entry : entries) std::filesystem::remove_all(entry, ec);
}

// A folder of this user (no link) that no one else may write in, with
// nothing in it: where initdb may make the cluster itself.
bool is_empty_own_folder(const std::filesystem::path& path) {
  struct stat info {};
  std::error_code ec;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && std::filesystem::is_empty(path, ec) && !ec;
}

std::filesystem::path unfinished_record_path(const std::filesystem::path& named) {
  return named.parent_path() / "logs" / UNFINISHED_RECORD;
}

// A cluster that an installer killed while making it in the data folder
// itself left there: its set-up server is stopped and the folder emptied, as
// a failing initdb empties it. Only when the record names this very folder.
void clear_unfinished_cluster(const std::filesystem::path& record, const std::filesystem::path& data_dir,
                              const std::optional<std::filesystem::path>& pg_ctl) {
  if (!something_at(record)) return;
  auto named = read_regular_file(record, MAX_UNFINISHED_RECORD_BYTES);
  if (named && *named == data_dir.string()) {
    if (pg_ctl && something_at(data_dir / "postmaster.pid")) stop_temporary_server(*pg_ctl, data_dir);
    empty_folder(data_dir);
  }
  std::error_code ec;
  std::filesystem::remove(record, ec);
}

// initdb into `cluster` (a missing name, or an empty folder), then the port
// and listen lines, the role and the database, the set-up server's log at
// `log_path`.
Status build_cluster(const std::filesystem::path& initdb, const std::filesystem::path& cluster,
                     const std::filesystem::path& log_path, std::uint16_t port, const std::string& password,
                     const SystemPaths& paths) {
  // Local connections are trusted, so the socket is closed to everyone but
  // the owner of the cluster.
  ProcessSpec call = program_call(
      initdb, {"-D", cluster.string(), "-U", SUPERUSER, "--auth-local=trust", "--auth-host=scram-sha-256",
               "--locale=C", "-E", "UTF8", "--encoding=UTF8", "-c", "unix_socket_permissions=0700"});
  call.max_output_bytes = MAX_INITDB_OUTPUT_BYTES;
  auto init = run_process(call);
  if (!init) return fail("initdb failed to start: " + init.error());
  if (!init->success()) {
    const std::string said = initdb_error_line(init->stderr_text);
    return fail("initdb exited with an error" + (said.empty() ? std::string() : " (\"" + said + "\")") +
                ". If Homebrew libpq is on PATH, install the server: brew install postgresql@16 && brew link "
                "postgresql@16 --force");
  }
  if (auto configured = configure_port(cluster, port); !configured) return configured;
  return bootstrap_cluster(cluster, log_path, port, password, paths);
}

// Where nothing can be made beside the data folder (directly below a mount
// point of root's), the cluster is made in the data folder itself, as initdb
// alone would. The record in the logs folder lets the next installation
// clear what a killed one left there.
Status build_cluster_in_place(const std::filesystem::path& initdb, const std::filesystem::path& named,
                              const std::filesystem::path& data_dir, std::uint16_t port,
                              const std::string& password, const SystemPaths& paths) {
  const auto record = unfinished_record_path(named);
  if (auto made = make_logs_folder(record); !made) return made;
  if (auto written = write_file_atomic(record, data_dir.string()); !written)
    return fail("Cannot write " + record.string() + ": " + written.error());
  Status done = build_cluster(initdb, data_dir, bootstrap_log_path(named), port, password, paths);
  if (!done) empty_folder(data_dir);
  std::error_code ec;
  std::filesystem::remove(record, ec);
  return done;
}

}  // namespace

void remove_leftover_staging(const std::filesystem::path& data_dir,
                             const std::optional<std::filesystem::path>& pg_ctl) {
  const auto dir = without_trailing_slash(data_dir);
  const std::string prefix = staging_prefix(dir);
  std::error_code ec;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(dir.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (starts_with(it->path().filename().string(), prefix) && is_marked_staging_folder(it->path()))
      leftovers.push_back(it->path());
  for (const auto& leftover : leftovers) clear_staging_folder(leftover, pg_ctl);
}

bool cluster_exists(const std::filesystem::path& data_dir) { return something_at(data_dir / "PG_VERSION"); }

bool is_usable(const PostgresToolStatus& status) {
  return status.initdb_path && status.pg_ctl_path && status.major_version &&
         *status.major_version >= MIN_POSTGRES_MAJOR;
}

std::optional<std::filesystem::path> find_postgres_executable(std::string_view name,
                                                              const SystemPaths& paths) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& dir : extra_executable_dirs(paths)) push_unique_bin_dir(candidates, dir.string());
  if (auto entries = path_entries()) {
    for (const auto& entry : *entries)
      // A relative entry would make the current folder decide which server runs.
      if (std::filesystem::path(entry).is_absolute()) push_unique_bin_dir(candidates, entry);
  }
  for (const auto& dir : candidates) {
    if (names_libpq(dir)) continue;
    bool complete = true;
    for (std::string_view needed :
         {std::string_view("postgres"), std::string_view("initdb"), std::string_view("pg_ctl"), name}) {
      if (!is_file(dir / needed)) {
        complete = false;
        break;
      }
    }
    if (complete) return dir / name;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_postgres_major_version(std::string_view output) {
  for (auto word : installer::unicode_words(output)) {
    auto dot = word.find('.');
    if (dot == std::string_view::npos) continue;
    auto number = parse_unsigned(word.substr(0, dot));
    if (number && *number >= LOWEST_BELIEVED_MAJOR && *number <= HIGHEST_BELIEVED_MAJOR) return number;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> postgres_major_version_from_binary(const std::filesystem::path& program,
                                                                std::chrono::milliseconds timeout) {
  ProcessSpec call = program_call(program, {"--version"});
  call.stdin_data = std::string();
  call.timeout = timeout;
  auto out = run_process(call);
  if (!out || !out->success()) return std::nullopt;
  return parse_postgres_major_version(out->stdout_text);
}

PostgresToolStatus postgres_tool_status(const SystemPaths& paths) {
  PostgresToolStatus status;
  status.initdb_path = find_postgres_executable("initdb", paths);
  status.pg_ctl_path = find_postgres_executable("pg_ctl", paths);
  if (status.initdb_path) status.major_version = postgres_major_version_from_binary(*status.initdb_path);
  if (!status.major_version) {
    if (auto psql = find_postgres_executable("psql", paths))
      status.major_version = postgres_major_version_from_binary(*psql);
  }
  return status;
}

std::string with_listen_lines(std::string_view conf, std::uint16_t port) {
  // The server listens on the loopback address by its number: its default,
  // "localhost", is a name that a hosts file without it cannot resolve, and
  // then the server opens no TCP socket at all.
  const std::pair<std::string_view, std::string> settings[] = {
      {"listen_addresses", "'127.0.0.1'"},
      {"port", std::to_string(port)},
  };
  auto sets_one_of_ours = [&](const std::string& line) {
    const std::string text = trim(line);
    return std::any_of(std::begin(settings), std::end(settings), [&](const auto& setting) {
      const std::string name(setting.first);
      return starts_with(text, name + " =") || starts_with(text, name + "=");
    });
  };
  std::string out;
  bool first = true;
  for (const auto& line : split_lines(conf)) {
    if (sets_one_of_ours(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += '\n';
  for (const auto& [name, value] : settings) out += std::string(name) + " = " + value + "\n";
  return out;
}

Status configure_port(const std::filesystem::path& data_dir, std::uint16_t port) {
  auto path = data_dir / "postgresql.conf";
  auto conf = read_regular_file(path, MAX_POSTGRES_CONF_BYTES);
  if (!conf) return fail("Cannot read " + path.string() + ": " + conf.error());
  if (auto written = write_file_atomic(path, with_listen_lines(*conf, port)); !written)
    return fail("Cannot write " + path.string() + ": " + written.error());
  return {};
}

Status ensure_cluster(const std::filesystem::path& data_dir_as_named, std::uint16_t port,
                      const std::string& password, const SystemPaths& paths) {
  // The user's link at the data folder's name (to keep the cluster on another
  // disk) stays: the cluster is made beside the folder it leads to and moved
  // there, since a rename onto the link would replace the link itself.
  const std::filesystem::path named = without_trailing_slash(data_dir_as_named);
  std::filesystem::path data_dir = named;
  std::error_code ec;
  if (std::filesystem::is_symlink(data_dir, ec)) {
    auto target = std::filesystem::canonical(data_dir, ec);
    if (ec) return fail("Cannot follow the link " + data_dir.string() + ": " + ec.message());
    data_dir = target;
  }
  const auto pg_ctl = find_postgres_executable("pg_ctl", paths);
  clear_unfinished_cluster(unfinished_record_path(named), data_dir, pg_ctl);
  // Before the port check, and whether or not the cluster is there: an
  // installer killed right after moving its cluster into place leaves its
  // staging folder, and a leftover set-up server holds the port.
  remove_leftover_staging(data_dir, pg_ctl);
  if (cluster_exists(data_dir_as_named)) return configure_port(data_dir_as_named, port);
  if (port_in_use(port))
    return fail("Port 127.0.0.1:" + std::to_string(port) +
                " is already in use. Stop the conflicting service or choose another install.");
  if (auto checked = check_password(password); !checked) return checked;
  auto initdb = find_postgres_executable("initdb", paths);
  if (!initdb) return fail("PostgreSQL initdb not found. Run Express install to install OS packages first.");

  if (auto made = make_folders(data_dir.parent_path()); !made) return made;
  auto made = make_staging_folder(data_dir);
  if (!made) {
    if (!is_empty_own_folder(data_dir)) return made.take_error();
    return build_cluster_in_place(*initdb, named, data_dir, port, password, paths);
  }
  const std::filesystem::path staging = *made;

  Status done =
      build_cluster(*initdb, staging / STAGED_CLUSTER, bootstrap_log_path(named), port, password, paths);
  if (done) {
    // The data folder may be there empty (the layout makes it); rename
    // replaces an empty folder but never one with files in it.
    std::filesystem::rename(staging / STAGED_CLUSTER, data_dir, ec);
    if (ec)
      done = fail("Cannot move the new PostgreSQL cluster into " + data_dir_as_named.string() + ": " +
                  ec.message());
  }
  clear_staging_folder(staging, pg_ctl);
  // An initdb of a killed installer may still have been filling its folder
  // when it was cleared above; failing, it removes the cluster folder it
  // made, and the folder that held it goes now.
  if (done) remove_leftover_staging(data_dir, pg_ctl);
  return done;
}

Status bootstrap_roles_and_database(const std::filesystem::path& data_dir, std::uint16_t port,
                                    const std::string& password, const SystemPaths& paths) {
  return bootstrap_cluster(data_dir, bootstrap_log_path(data_dir), port, password, paths);
}

namespace {

Status bootstrap_cluster(const std::filesystem::path& data_dir, const std::filesystem::path& log_path,
                         std::uint16_t port, const std::string& password, const SystemPaths& paths) {
  auto pg_ctl = find_postgres_executable("pg_ctl", paths);
  if (!pg_ctl) return fail("pg_ctl not found");
  auto createdb = find_postgres_executable("createdb", paths);
  if (!createdb) return fail("createdb not found");
  auto psql = find_postgres_executable("psql", paths);
  if (!psql) return fail("psql not found");
  if (auto checked = check_password(password); !checked) return checked;

  // pg_ctl appends to the log by its name: it is made private first, as the
  // services' logs are, in a logs folder only this user may change.
  if (auto made = make_logs_folder(log_path); !made) return made;
  if (auto made = make_private_file(log_path); !made) return fail(log_path.string() + ": " + made.error());

  const std::string port_text = std::to_string(port);
  auto started = run_process_quiet(program_call(
      *pg_ctl, {"start", "-D", data_dir.string(), "-l", log_path.string(), "-w", "-o", "-p " + port_text}));
  if (!started) return fail("pg_ctl start failed: " + started.error());
  if (!started->success()) return fail("Failed to start PostgreSQL for initial database setup.");

  // psql's own messages may quote the statement, so they go nowhere.
  ProcessSpec role =
      program_call(*psql, {"-p", port_text, "-U", SUPERUSER, "-d", "postgres", "-v", "ON_ERROR_STOP=1"});
  role.stdin_data = role_script(password);
  auto role_run = run_process_quiet(role);
  if (!role_run) {
    stop_temporary_server(*pg_ctl, data_dir);
    return fail("psql bootstrap failed: " + role_run.error());
  }
  if (!role_run->success()) {
    stop_temporary_server(*pg_ctl, data_dir);
    return fail("Failed to create Velmorrane database role.");
  }

  auto db_run = run_process_quiet(
      program_call(*createdb, {"-p", port_text, "-U", SUPERUSER, "-O", APP_ROLE, APP_DATABASE}));
  stop_temporary_server(*pg_ctl, data_dir);
  if (!db_run) return fail("createdb failed to start: " + db_run.error());
  if (!db_run->success()) return fail("Failed to create Velmorrane database.");
  return {};
}

}  // namespace

}  // namespace velmorrane::self_hosted
