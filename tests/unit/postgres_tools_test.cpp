// The PostgreSQL program search, the version probe, the port line of the
// configuration and the cluster's failure paths. The real server cannot run
// as root, so runs of a real cluster live in the sandbox tests; here the
// PostgreSQL programs are stand-in scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "engine_scratch.hpp"
#include "process_test_support.hpp"
#include "self_hosted/postgres.hpp"
#include "velmorrane/base/install_layout.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::free_loopback_port;
using testing::LoopbackListener;
using testing::read_text;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_script;
using testing::write_text;
namespace fs = std::filesystem;

TEST(PostgresVersion, ParsesTheMajorVersionOfVersionOutput) {
  struct Case {
    std::string output;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"initdb (PostgreSQL) 16.4\n", 16},
      {"psql (PostgreSQL) 17.2 (Homebrew)\n", 17},
      {"postgres (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)", 15},
      {"initdb (PostgreSQL) 7.4", std::nullopt},  // below the believed window
      {"pg 31.0 and then 16.1", 16},              // above it: go on with the next word
      {"no version here", std::nullopt},
      {"", std::nullopt},
      {"v16.4 16rc.1", std::nullopt},  // not digits before the dot
      {".5 16.", 16},                  // empty part skipped; "16." is enough
      {"+16.2", 16},                   // a leading plus is allowed
      {"+.2 -16.2 +-16.1", std::nullopt},
      {"4294967296.1 18.0", 18},  // overflow skipped
      {"9.6 30.1", 9},            // both ends of the window count
      {"30.0", 30},
      {"8.4.22 1.2.3", std::nullopt},
      {"tab\t16.1", 16},
      {"nbsp\xC2\xA0"
       "17.0",
       17},                            // Unicode white space separates words
      {"bad\xFF\xFE bytes 16.3", 16},  // invalid UTF-8 does not hide the version
      {"line\r\n16.9\r\n", 16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_postgres_major_version(c.output), c.expected) << "output: " << c.output;
}

TEST(PostgresVersion, UsableRule) {
  struct Case {
    bool initdb, pg_ctl;
    std::optional<std::uint32_t> version;
    bool usable;
  };
  const Case cases[] = {
      {true, true, 16, true},   {true, true, 17, true},
      {true, true, 15, false},  {true, true, std::nullopt, false},
      {false, true, 16, false}, {true, false, 16, false},
  };
  for (const auto& c : cases) {
    PostgresToolStatus s;
    if (c.initdb) s.initdb_path = "/x/initdb";
    if (c.pg_ctl) s.pg_ctl_path = "/x/pg_ctl";
    s.major_version = c.version;
    EXPECT_EQ(is_usable(s), c.usable) << c.initdb << c.pg_ctl << c.version.value_or(0);
  }
}

// A PostgreSQL program folder made of stand-ins that print `version`.
void fake_postgres_dir(const fs::path& dir, const std::string& version,
                       std::initializer_list<const char*> programs = {"postgres", "initdb", "pg_ctl", "psql",
                                                                      "createdb"}) {
  for (const char* name : programs)
    write_script(dir / name, std::string("echo '") + name + " (PostgreSQL) " + version + "'");
}

class PostgresSearch : public ::testing::Test {
 protected:
  ScratchDir scratch;
  SystemPaths sys = scratch.system();
  fs::path keg16 = sys.homebrew_prefix / "opt/postgresql@16/bin";
  fs::path on_path = scratch.path() / "on-path";
  ScopedEnv path{"PATH", on_path.string()};
};

TEST_F(PostgresSearch, NeedsTheServerBesideTheToolAndSkipsLibpqFolders) {
  fake_postgres_dir(sys.usr_local / "bin", "16.1", {"initdb", "pg_ctl", "psql"});  // no server
  fake_postgres_dir(sys.homebrew_prefix / "Cellar/LibPq/bin", "16.1");
  write_text(sys.etc_paths, (sys.homebrew_prefix / "Cellar/LibPq/bin").string() + "\n");
  EXPECT_EQ(find_postgres_executable("psql", sys), std::nullopt);

  fake_postgres_dir(keg16, "16.1");
  EXPECT_EQ(find_postgres_executable("psql", sys), keg16 / "psql");
  EXPECT_EQ(find_postgres_executable("pg_dump", sys), std::nullopt);
}

TEST_F(PostgresSearch, CommonFoldersComeBeforeKegsAndPathComesLast) {
  fake_postgres_dir(on_path, "17.0");
  EXPECT_EQ(find_postgres_executable("initdb", sys), on_path / "initdb");
  fake_postgres_dir(keg16, "16.1");
  EXPECT_EQ(find_postgres_executable("initdb", sys), keg16 / "initdb");
  fake_postgres_dir(sys.usr_local / "bin", "14.9");
  EXPECT_EQ(find_postgres_executable("initdb", sys), sys.usr_local / "bin" / "initdb");

  auto status = postgres_tool_status(sys);
  EXPECT_EQ(status.initdb_path, sys.usr_local / "bin" / "initdb");
  EXPECT_EQ(status.major_version, 14u);
  EXPECT_FALSE(is_usable(status));
}

TEST_F(PostgresSearch, RelativePathEntriesAreNotSearched) {
  fake_postgres_dir(on_path / "rel", "16.1");
  auto old_cwd = fs::current_path();
  fs::current_path(on_path);
  ScopedEnv relative("PATH", "rel");
  EXPECT_EQ(find_postgres_executable("initdb", sys), std::nullopt);
  fs::current_path(old_cwd);
}

TEST_F(PostgresSearch, VersionComesFromPsqlWhenInitdbSaysNothing) {
  fake_postgres_dir(keg16, "16.2");
  write_script(keg16 / "initdb", "exit 1");
  auto status = postgres_tool_status(sys);
  EXPECT_EQ(status.initdb_path, keg16 / "initdb");
  EXPECT_EQ(status.pg_ctl_path, keg16 / "pg_ctl");
  EXPECT_EQ(status.major_version, 16u);
  EXPECT_TRUE(is_usable(status));

  write_script(keg16 / "psql", "echo 'psql without a version'");
  EXPECT_EQ(postgres_tool_status(sys).major_version, std::nullopt);
}

TEST_F(PostgresSearch, VersionProbeGivesUpOnAHangingProgram) {
  auto hanging = write_script(on_path / "initdb", "exec sleep 60");
  EXPECT_EQ(postgres_major_version_from_binary(hanging, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(postgres_major_version_from_binary(on_path / "absent"), std::nullopt);
}

// The lines the installer owns, as they end every configuration it writes.
const std::string OWN_LINES = "\nlisten_addresses = '127.0.0.1'\nport = 35432\n";

TEST(PostgresListenLines, RewritesEveryActivePortAndListenLine) {
  struct Case {
    std::string conf;
    std::string kept;  // what stays before the installer's lines
  };
  const Case cases[] = {
      {"port = 5432\nport=5433\n#port = 5432\n", "#port = 5432\n"},
      {"a = 1\n   port = 5432\nport  = 5434\nb = 2", "a = 1\nport  = 5434\nb = 2\n"},
      {"\tport=1\r\nx = 'y'\r\n", "x = 'y'\n"},
      {"", ""},
      {"\n\nkeep\n", "\n\nkeep\n"},
      {"#listen_addresses = 'localhost'\t\t# what interface\nlisten_addresses = '*'\n  "
       "listen_addresses='::1'\n",
       "#listen_addresses = 'localhost'\t\t# what interface\n"},
      {"listen_addresses_extra = 1\n", "listen_addresses_extra = 1\n"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.kept + OWN_LINES;
    EXPECT_EQ(with_listen_lines(c.conf, 35432), expected) << c.conf;
    EXPECT_EQ(with_listen_lines(expected, 35432), expected) << "again: " << c.conf;
  }
}

TEST(PostgresListenLines, ConfigureRewritesTheFileAndReportsAMissingOne) {
  ScratchDir scratch;
  write_text(scratch.path() / "postgresql.conf", "port = 5432\n");
  ASSERT_TRUE(configure_port(scratch.path(), 35432));
  ASSERT_TRUE(configure_port(scratch.path(), 35432));
  EXPECT_EQ(read_text(scratch.path() / "postgresql.conf"), OWN_LINES);
}

TEST(PostgresListenLines, AConfigurationThatCannotBeReadIsNamed) {
  auto rows = velmorrane::testing::fifo_and_huge_file(MAX_POSTGRES_CONF_BYTES);
  rows.push_back({"nothing", [](const fs::path&) {}, "No such file or directory"});
  for (const auto& row : rows) {
    ScratchDir scratch;
    const fs::path conf = scratch.path() / "postgresql.conf";
    row.make(conf);
    auto configured = configure_port(scratch.path(), 35432);
    ASSERT_FALSE(configured) << row.name;
    EXPECT_EQ(configured.error(), "Cannot read " + conf.string() + ": " + row.fault) << row.name;
  }
}

class PostgresCluster : public ::testing::Test {
 protected:
  ScratchDir scratch;
  SystemPaths sys = scratch.system();
  fs::path bin = sys.homebrew_prefix / "opt/postgresql@16/bin";
  fs::path root = scratch.path() / "home/.velmorrane";
  fs::path data = root / "postgres";
  fs::path calls = scratch.path() / "calls";
  ScopedEnv path{"PATH", (scratch.path() / "empty").string()};
  const std::string password = "quiet_river_stone_lamp_orbit1";

  // Stand-ins that note each call in `calls`; initdb lays out a cluster.
  void fake_tools(const std::string& pg_ctl_start_exit = "0", const std::string& psql_exit = "0",
                  const std::string& createdb_exit = "0") {
    const std::string note = "echo \"$(basename \"$0\") $*\" >> '" + calls.string() + "'\n";
    write_script(bin / "postgres", "exit 0");
    write_script(bin / "initdb", note +
                                     "mkdir -p \"$2\" && echo 16 > \"$2/PG_VERSION\" && "
                                     "printf '#port = 5432\\n' > \"$2/postgresql.conf\"");
    write_script(bin / "pg_ctl", note + "[ \"$1\" = start ] && exit " + pg_ctl_start_exit + "\nexit 0");
    write_script(bin / "psql", note + "cat > /dev/null\nexit " + psql_exit);
    write_script(bin / "createdb", note + "exit " + createdb_exit);
  }
  std::string recorded() { return read_text(calls); }
  // The data folder as a link to the user's own 0700 folder "vpg" in a
  // shared (sticky) folder, which is returned.
  fs::path link_data_into_a_shared_folder() {
    const fs::path shared = scratch.path() / "shared";
    fs::create_directories(shared / "vpg");
    ::chmod(shared.c_str(), 01777);
    ::chmod((shared / "vpg").c_str(), 0700);
    fs::create_directories(root);
    fs::create_directory_symlink(shared / "vpg", data);
    return shared;
  }
};

TEST_F(PostgresCluster, BusyPortRefusesOnlyANewCluster) {
  fake_tools();
  LoopbackListener busy;
  auto refused = ensure_cluster(data, busy.port, password, sys);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Port 127.0.0.1:" + std::to_string(busy.port) +
                " is already in use. Stop the conflicting service or choose another install.");
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(recorded(), "");

  write_text(data / "PG_VERSION", "16\n");
  write_text(data / "postgresql.conf", "port = 5432\n");
  ASSERT_TRUE(ensure_cluster(data, busy.port, password, sys));
  EXPECT_EQ(read_text(data / "postgresql.conf"),
            "\nlisten_addresses = '127.0.0.1'\nport = " + std::to_string(busy.port) + "\n");
  EXPECT_EQ(recorded(), "");  // no bootstrap for a present cluster
}

TEST_F(PostgresCluster, MissingInitdbCreatesNothing) {
  auto result = ensure_cluster(data, free_loopback_port(), password, sys);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "PostgreSQL initdb not found. Run Express install to install OS packages first.");
  EXPECT_FALSE(fs::exists(data));
}

// The message says what initdb said went wrong: the first line of its errors
// that names an error (else its first line), one line of printable text
// within a bound that the "..." of a cut line counts towards; controls and
// format characters (C1, bidirectional overrides and isolates, zero-width)
// could hide or reorder what it shows, and show as spaces.
TEST_F(PostgresCluster, FailingInitdbIsReportedWithItsFirstErrorLine) {
  const std::string hint =
      ". If Homebrew libpq is on PATH, install the server: brew install postgresql@16 && brew link "
      "postgresql@16 --force";
  const std::string long_line = "initdb: error: " + std::string(400, 'x');
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  struct Case {
    const char* name;
    std::string errors;  // what initdb writes to its standard error
    std::string said;    // what the message quotes, or nothing
  };
  const Case cases[] = {
      {"nothing said", "", ""},
      {"a warning, the error and a hint",
       "initdb: warning: enabling \"trust\" authentication\ninitdb: error: could not create directory "
       "\"/x\": Permission denied\ninitdb: hint: check the folder\n",
       "initdb: error: could not create directory \"/x\": Permission denied"},
      {"the server's fatal error",
       "running bootstrap script ... \n\t2024-01-01 FATAL:  no \x1b[31mshared memory\r\n",
       "2024-01-01 FATAL:  no  [31mshared memory"},
      {"no line names an error", "\n\nchild process exited with exit code 1\nmore\n",
       "child process exited with exit code 1"},
      {"a long line", long_line + "\n", long_line.substr(0, 297) + "..."},
      {"a long line cut between two characters", "initdb: error:  " + accents,
       "initdb: error:  " + accents.substr(0, 280) + "..."},
      {"controls, format characters and an ill-formed byte",
       "initdb: error: a\u009b31mb\u202ec\u2066d\u2069e\u200bf\u2028g\u0085h\xffi\u00e9\n",
       "initdb: error: a 31mb c d e f g h\ufffdi\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_tools();
    write_text(scratch.path() / "errors", c.errors);
    write_script(bin / "initdb", "cat '" + (scratch.path() / "errors").string() + "' >&2\nexit 1");
    auto result = ensure_cluster(data, free_loopback_port(), password, sys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "initdb exited with an error" + (c.said.empty() ? "" : " (\"" + c.said + "\")") + hint);
    EXPECT_FALSE(fs::exists(data));
    EXPECT_TRUE(fs::is_empty(root)) << "the staging folder stays";
  }
}

TEST_F(PostgresCluster, MissingClientToolFailsBeforeAnyServerStarts) {
  for (const char* missing : {"pg_ctl", "createdb", "psql"}) {
    fake_tools();
    fs::remove(bin / missing);
    auto result = bootstrap_roles_and_database(data, free_loopback_port(), password, sys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string(missing) + " not found");
    EXPECT_FALSE(fs::exists(calls)) << missing;
  }
}

TEST_F(PostgresCluster, ArgumentsOfASuccessfulCreation) {
  fake_tools();
  const auto port = std::to_string(free_loopback_port());
  ASSERT_TRUE(ensure_cluster(data, static_cast<std::uint16_t>(std::stoi(port)), password, sys));
  // Built in a staging folder of a random name beside the data folder, then
  // moved into place.
  const std::string first_call = "initdb -D " + data.string() + ".staging-";
  ASSERT_EQ(recorded().rfind(first_call, 0), 0u) << recorded();
  const std::string staging = recorded().substr(10, first_call.size() - 10 + 6);
  const std::string d = staging + "/cluster";
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(recorded(), "initdb -D " + d +
                            " -U postgres --auth-local=trust --auth-host=scram-sha-256 --locale=C -E UTF8 "
                            "--encoding=UTF8 -c unix_socket_permissions=0700\n"
                            "pg_ctl start -D " +
                            d + " -l " + (root / "logs/postgres-bootstrap.log").string() + " -w -o -p " +
                            port +
                            "\n"
                            "psql -p " +
                            port +
                            " -U postgres -d postgres -v ON_ERROR_STOP=1\n"
                            "createdb -p " +
                            port +
                            " -U postgres -O velmorrane velmorrane\n"
                            "pg_ctl stop -D " +
                            d + " -m fast\n");
  EXPECT_EQ(read_text(data / "postgresql.conf"),
            "#port = 5432\n\nlisten_addresses = '127.0.0.1'\nport = " + port + "\n");
  EXPECT_EQ(recorded().find(password), std::string::npos);  // never on a command line
}

// Every failure after initdb stops the temporary server when it runs and
// removes the new cluster, so that the next installation starts over.
TEST_F(PostgresCluster, FailedBootstrapStopsTheServerAndRemovesTheNewCluster) {
  struct Case {
    std::string pg_ctl_start, psql, createdb;
    std::string message;
    bool stopped;
  };
  const Case cases[] = {
      {"1", "0", "0", "Failed to start PostgreSQL for initial database setup.", false},
      {"0", "3", "0", "Failed to create Velmorrane database role.", true},
      {"0", "0", "1", "Failed to create Velmorrane database.", true},
  };
  for (const auto& c : cases) {
    fs::remove(calls);
    fake_tools(c.pg_ctl_start, c.psql, c.createdb);
    auto result = ensure_cluster(data, free_loopback_port(), password, sys);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.message);
    EXPECT_EQ(recorded().find("pg_ctl stop") != std::string::npos, c.stopped) << c.message;
    EXPECT_FALSE(fs::exists(data)) << c.message;
  }
}

// The user's link at the data folder's name (the cluster on another disk):
// the cluster is made in the folder it leads to, the link stays, and nothing
// but the cluster lands beside that folder.
TEST_F(PostgresCluster, ALinkedDataFolderGetsTheClusterAndStaysALink) {
  fake_tools();
  const fs::path disk = scratch.path() / "other-disk";
  const fs::path users = disk / "velmorrane-postgres";
  fs::create_directories(users);
  fs::create_directories(root);
  fs::create_directory_symlink(users, data);
  const auto port = free_loopback_port();
  ASSERT_TRUE(ensure_cluster(data, port, password, sys));
  EXPECT_TRUE(fs::is_symlink(data));
  EXPECT_TRUE(fs::exists(users / "PG_VERSION"));
  EXPECT_NE(read_text(users / "postgresql.conf").find("port = " + std::to_string(port)), std::string::npos);
  EXPECT_NE(recorded().find(" -l " + (root / "logs/postgres-bootstrap.log").string() + " "),
            std::string::npos)
      << recorded();
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(disk)) beside.push_back(entry.path());
  EXPECT_EQ(beside, std::vector<fs::path>{users});

  // Installed again: the cluster behind the link is found and kept.
  fs::remove(calls);
  ASSERT_TRUE(ensure_cluster(data, port, password, sys));
  EXPECT_EQ(recorded(), "");
  EXPECT_TRUE(fs::is_symlink(data));
}

// Beside a linked data folder in a shared folder (/tmp), another account can
// put names that look like leftover staging folders, with a postmaster.pid
// naming one of the user's processes, and the user may keep folders of such
// names: only folders an installer made (the user's own, closed to others,
// holding its mark as a file of the user's) are stopped and removed. Run as
// root, the other account is uid 4242.
TEST_F(PostgresCluster, OnlyFoldersTheInstallerMadeAreLeftoversToClear) {
  fake_tools();
  const fs::path shared = link_data_into_a_shared_folder();
  auto staging = [&](const std::string& name) {
    const fs::path folder = shared / ("vpg.staging-" + name);
    write_text(folder / "cluster/postmaster.pid", "1\n");
    write_text(folder / ".velmorrane-staging", "");
    ::chmod(folder.c_str(), 0700);
    return folder;
  };
  const fs::path ours = staging("1");
  const fs::path users = shared / "vpg.staging-2025";
  write_text(users / "notes.txt", "keep\n");
  const fs::path others = staging("x");
  for (const auto& owned : {others, others / ".velmorrane-staging"})
    ASSERT_EQ(::chown(owned.c_str(), 4242, 4242), 0);
  const fs::path marked_by_another = staging("y");
  ASSERT_EQ(::chown((marked_by_another / ".velmorrane-staging").c_str(), 4242, 4242), 0);
  const fs::path open_to_others = staging("z");
  ::chmod(open_to_others.c_str(), 0777);
  const fs::path mark_is_a_link = staging("w");
  fs::remove(mark_is_a_link / ".velmorrane-staging");
  fs::create_symlink(ours / ".velmorrane-staging", mark_is_a_link / ".velmorrane-staging");
  const fs::path elsewhere = scratch.path() / "elsewhere";
  write_text(elsewhere / "cluster/postmaster.pid", "1\n");
  write_text(elsewhere / ".velmorrane-staging", "");
  ::chmod(elsewhere.c_str(), 0700);
  const fs::path linked = shared / "vpg.staging-link";
  fs::create_directory_symlink(elsewhere, linked);

  ASSERT_TRUE(ensure_cluster(data, free_loopback_port(), password, sys));
  EXPECT_NE(recorded().find("pg_ctl stop -D " + (ours / "cluster").string() + " -m fast\n"),
            std::string::npos)
      << recorded();
  EXPECT_FALSE(fs::exists(ours));
  for (const auto& left : {others, marked_by_another, open_to_others, mark_is_a_link, linked}) {
    EXPECT_EQ(recorded().find("pg_ctl stop -D " + left.string() + "/"), std::string::npos) << recorded();
    EXPECT_TRUE(fs::exists(left / "cluster/postmaster.pid")) << left;
  }
  EXPECT_EQ(read_text(users / "notes.txt"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(linked));
}

// An installer killed right after it moved its cluster into place left its
// (now empty) marked staging folder: the next installation, which finds the
// cluster and only sets its port, clears that folder too.
TEST_F(PostgresCluster, AStagingFolderLeftBesideAFinishedClusterIsCleared) {
  fake_tools();
  write_text(data / "PG_VERSION", "16\n");
  write_text(data / "postgresql.conf", "#port = 5432\n");
  const fs::path left = root / "postgres.staging-Ab12Cd";
  write_text(left / ".velmorrane-staging", "");
  ::chmod(left.c_str(), 0700);
  const fs::path users = root / "postgres.staging-2025";
  write_text(users / "notes.txt", "keep\n");

  ASSERT_TRUE(ensure_cluster(data, free_loopback_port(), password, sys));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read_text(users / "notes.txt"), "keep\n");
  EXPECT_EQ(recorded().find("initdb"), std::string::npos) << recorded();
}

// An installer killed while it made the cluster in the data folder itself
// (nothing could be made beside it) left a half-made cluster there: the
// record in the logs folder names that folder, and the next installation
// stops its set-up server, empties it and makes the cluster anew. A record
// that names another folder clears nothing.
TEST_F(PostgresCluster, AKilledInstallationsClusterInTheDataFolderIsMadeAnew) {
  fake_tools();
  for (const bool names_this_folder : {true, false}) {
    SCOPED_TRACE(names_this_folder);
    fs::remove_all(root);
    fs::remove(calls);
    write_text(data / "PG_VERSION", "16\n");
    write_text(data / "postmaster.pid", "1\n");
    write_text(data / "postgresql.conf", "port = 5432\n");
    write_text(root / "logs/postgres-unfinished",
               names_this_folder ? data.string() : (root / "other").string());
    const auto port = free_loopback_port();
    ASSERT_TRUE(ensure_cluster(data, port, password, sys));
    EXPECT_FALSE(fs::exists(root / "logs/postgres-unfinished"));
    EXPECT_EQ(recorded().find("pg_ctl stop -D " + data.string() + " -m fast\n") != std::string::npos,
              names_this_folder)
        << recorded();
    EXPECT_EQ(recorded().find("initdb") != std::string::npos, names_this_folder) << recorded();
    EXPECT_EQ(fs::exists(data / "postmaster.pid"), !names_this_folder);
    EXPECT_NE(read_text(data / "postgresql.conf").find("port = " + std::to_string(port)), std::string::npos);
  }
}

// Beside a linked data folder in a shared folder (/tmp), another account
// (uid 4242, the tests run as root) takes every name it can guess for the
// staging folder, ours by the process id included: folders of its own, and
// links to an empty folder of the user's that others may drop files in. The
// cluster is made all the same, and nothing of theirs, nor the folder the
// links lead to, is touched.
TEST_F(PostgresCluster, StagingNamesTakenByAnotherAccountAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another account needs root";
  fake_tools();
  const fs::path shared = link_data_into_a_shared_folder();
  const fs::path users = shared / "vpg";
  const fs::path drop_box = scratch.path() / "home/Public/Drop Box";
  fs::create_directories(drop_box);
  ::chmod(drop_box.c_str(), 0733);

  std::vector<long> numbers;
  for (long n = 2; n <= 3000; ++n) numbers.push_back(n);
  numbers.push_back(::getpid());
  std::vector<fs::path> folders, links;
  for (long n : numbers) {
    const fs::path taken = shared / ("vpg.staging-" + std::to_string(n));
    if (fs::exists(fs::symlink_status(taken))) continue;
    if (n % 2 == 0) {
      write_text(taken / "theirs", "theirs\n");
      ASSERT_EQ(::chown(taken.c_str(), 4242, 4242), 0);
      folders.push_back(taken);
    } else {
      fs::create_directory_symlink(drop_box, taken);
      ASSERT_EQ(::lchown(taken.c_str(), 4242, 4242), 0);
      links.push_back(taken);
    }
  }

  auto made = ensure_cluster(data, free_loopback_port(), password, sys);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(fs::exists(users / "PG_VERSION"));
  EXPECT_TRUE(fs::is_empty(drop_box));
  EXPECT_EQ(fs::status(drop_box).permissions() & fs::perms::mask, static_cast<fs::perms>(0733));
  for (const auto& folder : folders) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode) && info.st_uid == 4242) << folder;
    EXPECT_EQ(read_text(folder / "theirs"), "theirs\n") << folder;
  }
  for (const auto& link : links) EXPECT_EQ(fs::read_symlink(link), drop_box) << link;
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(shared), fs::directory_iterator())),
            1 + folders.size() + links.size());
}

// pg_ctl appends the set-up server's output to the bootstrap log by its name:
// the file is made private first, as the services' logs are, and never
// through a link.
TEST_F(PostgresCluster, TheBootstrapLogIsPrivateAndNeverOpenedThroughALink) {
  const fs::path log = root / "logs/postgres-bootstrap.log";
  const fs::path victim = scratch.path() / "home/.profile";
  struct Row {
    std::string name;
    std::function<void()> plant;
    bool refused;
  };
  const std::vector<Row> rows = {
      {"nothing there", [] {}, false},
      {"an older log open to others",
       [&] {
         write_text(log, "older\n");
         ::chmod(log.c_str(), 0644);
       },
       false},
      {"a link to another file", [&] { fs::create_symlink(victim, log); }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root);
    fs::remove(calls);
    fake_tools();
    write_text(victim, "precious\n");
    ::chmod(victim.c_str(), 0644);
    fs::create_directories(log.parent_path());
    row.plant();
    auto result = ensure_cluster(data, free_loopback_port(), password, sys);
    if (row.refused) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), log.string() + ": not a regular file");
      EXPECT_EQ(recorded().find("pg_ctl start"), std::string::npos) << recorded();
      EXPECT_TRUE(fs::is_symlink(log));
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(read_text(victim), "precious\n");
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::mask, static_cast<fs::perms>(0644));
  }
}

TEST_F(PostgresCluster, AFolderThatWasThereStaysAfterAFailedBootstrap) {
  fake_tools("0", "3");
  fs::create_directories(data);
  ASSERT_FALSE(ensure_cluster(data, free_loopback_port(), password, sys));
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(PostgresCluster, PasswordThatCannotTravelIsRefusedBeforeAnythingIsCreated) {
  fake_tools();
  for (const char* bad : {"", "two\nlines"}) {
    ASSERT_FALSE(ensure_cluster(data, free_loopback_port(), bad, sys));
    EXPECT_FALSE(fs::exists(data));
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
