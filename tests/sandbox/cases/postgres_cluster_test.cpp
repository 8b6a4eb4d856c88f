// The home server's PostgreSQL cluster created by the engine with the real
// server programs: who may log in over TCP, what the server log keeps, and
// that a failed set-up leaves nothing that would stop a second attempt.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/platform.hpp"
#include "self_hosted/postgres.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint16_t kPort = 35432;
constexpr const char* kPassword = "amber_valley_quiet_river_lamp";

struct Cluster {
  fs::path keg = install_postgres_keg();
  fs::path root = places().home / ".velmorrane";
  fs::path data = root / "postgres";
  fs::path bootstrap_log = root / "logs/postgres-bootstrap.log";

  ProcessOutput pg_ctl(const std::string& verb) {
    return run({(keg / "pg_ctl").string(), verb, "-D", data.string(), "-l",
                (root / "logs/server.log").string(), "-w"});
  }
  // A TCP login to the application database as the application role.
  ProcessOutput login(const std::string& password, const std::string& sql = "SELECT current_user") {
    return run({(keg / "psql").string(), "-w", "-h", "127.0.0.1", "-p", std::to_string(kPort), "-U",
                "velmorrane", "-d", "velmorrane", "-tA", "-c", sql},
               std::nullopt, {{"PGPASSWORD", password}});
  }
};

// The configured form, and one that would break naive quoting at every layer
// the password passes (psql's variables, SQL literals, dollar quotes).
TEST(PostgresClusterTest, RoleLogsInOverTcpWithItsPasswordOnly) {
  for (const std::string& password :
       {std::string(kPassword), std::string("o'brien\\n %L :'pw' $$x$$ \"q\"")}) {
    SCOPED_TRACE(password);
    Cluster c;
    ASSERT_TRUE(self_hosted::is_usable(self_hosted::postgres_tool_status(self_hosted::SystemPaths{})));
    auto created = self_hosted::ensure_cluster(c.data, kPort, password, self_hosted::SystemPaths{});
    ASSERT_TRUE(created) << created.error();
    EXPECT_FALSE(tcp_port_open(kPort)) << "the set-up server still runs";
    EXPECT_THAT(read_text(c.data / "postgresql.conf"),
                ::testing::EndsWith("\n\nlisten_addresses = '127.0.0.1'\nport = 35432\n"));

    ASSERT_TRUE(c.pg_ctl("start").success());
    struct stat socket_info {};
    ASSERT_EQ(::stat("/tmp/.s.PGSQL.35432", &socket_info), 0);
    EXPECT_EQ(socket_info.st_mode & 0777, 0700u) << "the trusted socket is open to other users";

    auto good =
        c.login(password,
                "SELECT current_user, r.rolsuper, r.rolcanlogin, pg_get_userbyid(d.datdba) "
                "FROM pg_roles r, pg_database d WHERE r.rolname = current_user AND d.datname = 'velmorrane'");
    EXPECT_TRUE(good.success()) << good.stderr_text;
    EXPECT_EQ(good.stdout_text, "velmorrane|t|t|velmorrane\n");

    auto wrong = c.login(password + "x");
    EXPECT_FALSE(wrong.success());
    EXPECT_THAT(wrong.stderr_text, HasSubstr("password authentication failed"));

    // An existing cluster is only given its port and listen lines again.
    ASSERT_TRUE(c.pg_ctl("stop").success());
    ASSERT_TRUE(self_hosted::ensure_cluster(c.data, kPort, "another_password_value_here",
                                            self_hosted::SystemPaths{}));
    ASSERT_TRUE(c.pg_ctl("start").success());
    EXPECT_TRUE(c.login(password).success());
    ASSERT_TRUE(c.pg_ctl("stop").success());

    EXPECT_THAT(read_text(c.bootstrap_log), Not(HasSubstr(password)));
    fs::remove_all(c.root);
  }
}

// The role statement fails on the server (read-only sessions), while the
// server is told to log every statement and every failing one: the session's
// own settings must keep the password out of the log all the same.
TEST(PostgresClusterTest, FailedSetUpKeepsThePasswordOutOfTheLogAndStartsOverNextTime) {
  Cluster c;
  {
    struct ScopedOptions {
      ScopedOptions() {
        ::setenv("PGOPTIONS",
                 "-c default_transaction_read_only=on -c log_statement=all -c log_min_error_statement=error",
                 1);
      }
      ~ScopedOptions() { ::unsetenv("PGOPTIONS"); }
    } read_only_sessions;
    auto failed = self_hosted::ensure_cluster(c.data, kPort, kPassword, self_hosted::SystemPaths{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to create Velmorrane database role.");
  }
  EXPECT_FALSE(fs::exists(c.data)) << "a half-made cluster would never be set up again";
  EXPECT_FALSE(tcp_port_open(kPort)) << "the set-up server still runs";
  EXPECT_TRUE(processes_with_argument(c.data.string()).empty());

  const std::string log = read_text(c.bootstrap_log);
  EXPECT_THAT(log, HasSubstr("statement: SET log_statement"));  // statements were being logged
  EXPECT_THAT(log, HasSubstr("read-only transaction"));         // and the role statement failed
  EXPECT_THAT(log, Not(HasSubstr(kPassword)));

  auto again = self_hosted::ensure_cluster(c.data, kPort, kPassword, self_hosted::SystemPaths{});
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(c.pg_ctl("start").success());
  EXPECT_TRUE(c.login(kPassword).success());
  ASSERT_TRUE(c.pg_ctl("stop").success());
  EXPECT_THAT(read_text(c.bootstrap_log), Not(HasSubstr(kPassword)));
}

// The data folder linked into /tmp, where every name a process id could give
// the staging folder is already a link to the user's empty drop box (others
// may drop files in it): the real initdb makes the cluster all the same, and
// neither the links nor the drop box change.
TEST(PostgresClusterTest, TakenStagingNamesBesideALinkedDataFolderAreLeftAlone) {
  Cluster c;
  const fs::path users = "/tmp/vpg";
  fs::create_directories(users);
  ::chmod(users.c_str(), 0700);
  fs::create_directories(c.root);
  fs::create_directory_symlink(users, c.data);
  const fs::path drop_box = places().home / "Public/Drop Box";
  fs::create_directories(drop_box);
  ::chmod(drop_box.c_str(), 0733);
  for (int n = 2; n <= 3000; ++n)
    fs::create_directory_symlink(drop_box, "/tmp/vpg.staging-" + std::to_string(n));

  auto created = self_hosted::ensure_cluster(c.data, kPort, kPassword, self_hosted::SystemPaths{});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(fs::exists(users / "PG_VERSION"));
  EXPECT_TRUE(fs::is_empty(drop_box));
  EXPECT_EQ(fs::status(drop_box).permissions() & fs::perms::mask, static_cast<fs::perms>(0733));
  for (int n = 2; n <= 3000; ++n)
    EXPECT_EQ(fs::read_symlink("/tmp/vpg.staging-" + std::to_string(n)), drop_box) << n;
}

// The user keeps a folder of their own beside the data folder under a name
// that looks like a staging folder's: the installer made it not, so it
// stays, with what it holds.
TEST(PostgresClusterTest, AFolderOfTheUsersWithAStagingNameStays) {
  Cluster c;
  const fs::path db = places().home / "db";
  const fs::path users = db / "pgdata.staging-2025";
  fs::create_directories(db / "pgdata");
  ::chmod((db / "pgdata").c_str(), 0700);
  write_text(users / "notes.txt", "mine\n");
  fs::create_directories(c.root);
  fs::create_directory_symlink(db / "pgdata", c.data);

  auto created = self_hosted::ensure_cluster(c.data, kPort, kPassword, self_hosted::SystemPaths{});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(fs::exists(db / "pgdata/PG_VERSION"));
  EXPECT_EQ(read_text(users / "notes.txt"), "mine\n");
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(db)) beside.push_back(entry.path());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<fs::path>{db / "pgdata", users}));
}

// The data folder linked to the user's folder directly below a folder of
// root's (/usr/local/bin here: the user's folder mounted below root's
// /usr/local): nothing can be made beside it, so the cluster is made in the
// folder itself, and an Express install completes with it.
TEST(PostgresClusterTest, ADataFolderDirectlyBelowAFolderOfRootsInstalls) {
  const fs::path folder = "/usr/local/bin";
  struct stat above {};
  struct stat own {};
  ASSERT_EQ(::stat(folder.parent_path().c_str(), &above), 0);
  ASSERT_EQ(above.st_uid, 0u);
  ASSERT_NE(::access(folder.parent_path().c_str(), W_OK), 0) << "the test user may write beside the folder";
  ASSERT_EQ(::stat(folder.c_str(), &own), 0);
  ASSERT_EQ(own.st_uid, ::geteuid());
  ASSERT_TRUE(fs::is_empty(folder));
  fs::create_directories(install_root());
  fs::create_directory_symlink(folder, install_root() / "postgres");

  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  auto replies = converse(Session{resource_folder("resources"), {}, {}}, requests);
  EXPECT_THAT(ok_text(replies.back()), ::testing::StartsWith("Home server ready at"));
  EXPECT_EQ(http_get(35480, "/api/health").status, 200);
  EXPECT_TRUE(fs::is_regular_file(folder / "PG_VERSION"));
  EXPECT_TRUE(fs::is_symlink(install_root() / "postgres"));
  EXPECT_FALSE(fs::exists(install_root() / "logs/postgres-unfinished"));
}

TEST(PostgresClusterTest, BusyPortRefusesANewCluster) {
  Cluster c;
  fs::create_directories(c.root / "other");
  ASSERT_TRUE(
      run({(c.keg / "initdb").string(), "-D", (c.root / "other").string(), "-U", "postgres"}).success());
  ASSERT_TRUE(run({(c.keg / "pg_ctl").string(), "start", "-D", (c.root / "other").string(), "-l",
                   (c.root / "other.log").string(), "-w", "-o", "-p 35432"})
                  .success());
  auto refused = self_hosted::ensure_cluster(c.data, kPort, kPassword, self_hosted::SystemPaths{});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), ::testing::StartsWith("Port 127.0.0.1:35432 is already in use."));
  EXPECT_FALSE(fs::exists(c.data));
  run({(c.keg / "pg_ctl").string(), "stop", "-D", (c.root / "other").string(), "-m", "fast"});
}

}  // namespace
}  // namespace velmorrane::sandbox
