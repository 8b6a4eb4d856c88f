// The package phase against a stand-in Homebrew (none can run here), which
// notes its calls and, when told to, lays out a PostgreSQL keg.
#include <gtest/gtest.h>

#include "engine_scratch.hpp"
#include "self_hosted/os_packages.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::ScratchDir;
using testing::write_script;
namespace fs = std::filesystem;

// Members are initialised in declaration order, and sys, calls, keg and PATH are all built from
// scratch, so scratch has to stay first and keg after sys. GoogleTest constructs a new fixture for
// each test, so the tests share neither the prefix nor the call log.
class PackagePhase : public ::testing::Test {
 protected:
  ScratchDir scratch;
  SystemPaths sys = scratch.system();
  fs::path calls = scratch.path() / "brew-calls";
  fs::path keg = sys.homebrew_prefix / "opt/postgresql@16/bin";
  // Nothing here creates this folder, so PostgreSQL or Homebrew installed on the host is not found
  // through PATH and cannot change an outcome.
  ScopedEnv path{"PATH", (scratch.path() / "empty").string()};

  // A PostgreSQL 16 keg as `brew install` would leave it.
  std::string lay_out_keg() const {
    std::string out = "mkdir -p '" + keg.string() + "'\n";
    // Each tool becomes a two-line script that prints, for example, "initdb (PostgreSQL) 16.4".
    // The doubled backslashes leave \n for the shell's printf to turn into line breaks.
    for (const char* name : {"postgres", "initdb", "pg_ctl", "psql", "createdb"})
      out += "printf '#!/bin/sh\\necho \"" + std::string(name) + " (PostgreSQL) 16.4\"\\n' > '" +
             (keg / name).string() + "' && chmod 755 '" + (keg / name).string() + "'\n";
    return out;
  }

  // Both arguments are shell text pasted into a branch, so "exit 1" ends the script with that
  // status. Neither may be empty, because a then-branch without a command is a syntax error. The
  // call is noted before either branch runs, so failing calls are logged too.
  void fake_brew(const std::string& on_install, const std::string& on_link = "exit 0") {
    write_script(sys.homebrew_prefix / "bin/brew", "echo \"brew $*\" >> '" + calls.string() +
                                                       "'\n"
                                                       "if [ \"$1\" = install ]; then\n" +
                                                       on_install +
                                                       "\nfi\n"
                                                       "if [ \"$1\" = link ]; then\n" +
                                                       on_link + "\nfi\n");
  }
};

TEST_F(PackagePhase, OutcomesOfTheHomebrewInstall) {
  struct Case {
    const char* what;
    std::string on_install;
    std::string on_link;
    std::string expected;  // "ok:" + success message, or the failure
  };
  const Case cases[] = {
      {"keg installed, link fails", lay_out_keg(), "exit 1", "ok:PostgreSQL 16 installed via Homebrew."},
      {"install fails", "exit 1", "exit 0", "Homebrew PostgreSQL install failed."},
      {"install leaves no tools", "exit 0", "exit 0",
       "Homebrew install finished but initdb/pg_ctl were not found. Add Homebrew PostgreSQL to PATH and "
       "refresh the plan."},
  };
  for (const auto& c : cases) {
    // A keg left by the first row would give the later rows usable tools, and the script appends
    // to its log, so both are cleared.
    fs::remove_all(sys.homebrew_prefix);
    fs::remove(calls);
    fake_brew(c.on_install, c.on_link);
    auto result = run_system_package_phase(sys);
    EXPECT_EQ(result ? "ok:" + *result : result.error(), c.expected) << c.what;
    // A failed install must not be followed by a link. The row without tools still expects both
    // calls, since its install exits with 0.
    const bool installed = c.on_install != "exit 1";
    EXPECT_EQ(read_text(calls), installed ? "brew install postgresql@16\nbrew link postgresql@16 --force\n"
                                          : "brew install postgresql@16\n")
        << c.what;
  }
}

TEST_F(PackagePhase, UsableToolsNeedNoHomebrew) {
  fake_brew(lay_out_keg());
  ASSERT_TRUE(run_system_package_phase(sys));  // installs the keg
  // With the first run's notes gone, a log that exists later can only come from the second run.
  fs::remove(calls);
  auto again = run_system_package_phase(sys);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "PostgreSQL tools already available.");
  EXPECT_FALSE(fs::exists(calls));
}

TEST_F(PackagePhase, MissingOrUnstartableHomebrew) {
  auto missing = run_system_package_phase(sys);
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error(),
      "Homebrew is required to install PostgreSQL. Install from https://brew.sh or place PostgreSQL 16+ "
      "on PATH.");

  fake_brew("exit 0");
  // The file stays in place but has no execute bit, so starting it fails with EACCES, even for
  // root. That gives a different message from a missing brew.
  fs::permissions(sys.homebrew_prefix / "bin/brew", fs::perms::owner_read | fs::perms::owner_write);
  auto unstartable = run_system_package_phase(sys);
  ASSERT_FALSE(unstartable);
  EXPECT_EQ(unstartable.error(), "brew install failed to start: Permission denied");
}

}  // namespace
}  // namespace velmorrane::self_hosted
