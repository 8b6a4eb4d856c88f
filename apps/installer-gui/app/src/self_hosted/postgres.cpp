#include "self_hosted/postgres.hpp"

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
// How much of initdb's own word on a failure a message carries.
constexpr std::size_t MAX_INITDB_ERROR_BYTES = 300;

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
// server work there, and it becomes the data folder only once the role and
// the database exist. A cluster can thus never appear half made, whenever
// the installer is killed. Beside a data folder in a shared folder (/tmp),
// another account may have taken every name it could guess, as folders of its
// own or as links to a folder of the user's that initdb would fill: the name
// is drawn at random, and the folder made there, never through a link, fails
// rather than take a name that exists. A fresh name also keeps a still-running
// initdb of a killed installer out of the folder of the next attempt.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& data_dir) {
  const auto dir = without_trailing_slash(data_dir);
  std::string name = (dir.parent_path() / (staging_prefix(dir) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr)
    return fail("Cannot create a folder for the new PostgreSQL cluster beside " + dir.string() + ": " +
                os_error_text(errno));
  return std::filesystem::path(name);
}

// The line of initdb's errors that says what went wrong (the first that
// names an error, else the first one), made fit for a message: at most
// MAX_INITDB_ERROR_BYTES, valid UTF-8, control characters as spaces. Empty
// when initdb said nothing.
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
  if (chosen.size() > MAX_INITDB_ERROR_BYTES) chosen = chosen.substr(0, MAX_INITDB_ERROR_BYTES) + "...";
  for (char& c : chosen)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return to_valid_utf8(chosen);
}

// Beside a data folder in a shared folder (/tmp), another account may put
// a name that looks like a staging folder: only a folder of this user (no
// link) can be one of ours.
bool is_own_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

void remove_leftover_staging(const std::filesystem::path& data_dir,
                             const std::optional<std::filesystem::path>& pg_ctl) {
  const auto dir = without_trailing_slash(data_dir);
  const std::string prefix = staging_prefix(dir);
  std::error_code ec;
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(dir.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (starts_with(it->path().filename().string(), prefix) && is_own_folder(it->path()))
      leftovers.push_back(it->path());
  for (const auto& leftover : leftovers) {
    if (pg_ctl && something_at(leftover / "postmaster.pid")) stop_temporary_server(*pg_ctl, leftover);
    std::error_code ignored;
    std::filesystem::remove_all(leftover, ignored);
  }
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
  if (cluster_exists(data_dir_as_named)) return configure_port(data_dir_as_named, port);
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
  // Before the port check: a leftover set-up server holds the port.
  const auto pg_ctl = find_postgres_executable("pg_ctl", paths);
  remove_leftover_staging(data_dir, pg_ctl);
  if (port_in_use(port))
    return fail("Port 127.0.0.1:" + std::to_string(port) +
                " is already in use. Stop the conflicting service or choose another install.");
  if (auto checked = check_password(password); !checked) return checked;
  auto initdb = find_postgres_executable("initdb", paths);
  if (!initdb) return fail("PostgreSQL initdb not found. Run Express install to install OS packages first.");

  std::filesystem::create_directories(data_dir.parent_path(), ec);
  if (ec) return fail(ec.message());
  auto made = make_staging_folder(data_dir);
  if (!made) return made.take_error();
  const std::filesystem::path staging = *made;
  auto discard = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
  };

  // initdb fills the empty folder (and, failing, empties it again). Local
  // connections are trusted, so the socket is closed to everyone but the
  // owner of the cluster.
  auto init = run_process(program_call(
      *initdb, {"-D", staging.string(), "-U", SUPERUSER, "--auth-local=trust", "--auth-host=scram-sha-256",
                "--locale=C", "-E", "UTF8", "--encoding=UTF8", "-c", "unix_socket_permissions=0700"}));
  if (!init || !init->success()) discard();
  if (!init) return fail("initdb failed to start: " + init.error());
  if (!init->success()) {
    const std::string said = initdb_error_line(init->stderr_text);
    return fail("initdb exited with an error" + (said.empty() ? std::string() : " (\"" + said + "\")") +
                ". If Homebrew libpq is on PATH, install the server: brew install postgresql@16 && brew link "
                "postgresql@16 --force");
  }

  Status done = configure_port(staging, port);
  if (done) done = bootstrap_cluster(staging, bootstrap_log_path(named), port, password, paths);
  if (done) {
    // The data folder may be there empty (the layout makes it); rename
    // replaces an empty folder but never one with files in it.
    std::filesystem::rename(staging, data_dir, ec);
    if (ec)
      done = fail("Cannot move the new PostgreSQL cluster into " + data_dir_as_named.string() + ": " +
                  ec.message());
  }
  if (!done) discard();
  // An initdb of a killed installer may still have been filling its folder
  // when it was cleared above; failing, it empties the folder it was given
  // but leaves the folder itself, which goes now.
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
  const auto logs = log_path.parent_path();
  if (auto opened =
          open_own_folder(logs.parent_path(), logs.filename(), MissingFolder::Create, LOGS_FOLDER_MODE);
      !opened)
    return opened.take_error();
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
