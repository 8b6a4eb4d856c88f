// Another account of the machine inside the sandbox (uid 4242, of the test
// user's group as every account of a Mac is of `staff`), watching what it can
// change of the user's files while the test acts: see write_poller.py.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox_helpers.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::sandbox {

inline fs::path other_account_folder() {
  const char* folder = std::getenv("VELMORRANE_SANDBOX_OTHER_ACCOUNT");
  return folder ? fs::path(folder) : fs::path();
}

// What the other account's poller found, one finding a line.
struct Findings {
  fs::path results;

  std::vector<std::string> lines_starting(const std::string& kind) const {
    std::vector<std::string> found;
    for (const auto& line : split_lines(read_text(results)))
      if (line.starts_with(kind + " ")) found.push_back(line);
    return found;
  }
};

// Starts the poller as the other account over `folders` and waits until it
// has walked them once.
inline Findings watch_as_other_account(const std::string& name, const std::vector<fs::path>& folders) {
  const fs::path folder = other_account_folder();
  const Findings findings{folder / (name + ".results")};
  std::string line = "exec python3 " +
                     shell_single_quoted((places().source_dir / "tests/sandbox/write_poller.py").string()) +
                     " " + shell_single_quoted(findings.results.string());
  for (const auto& watched : folders) line += " " + shell_single_quoted(watched.string());
  std::ofstream(folder / "requests") << line << "\n";
  EXPECT_TRUE(wait_until([&] { return read_text(findings.results).find("ready\n") != std::string::npos; },
                         std::chrono::seconds(60)))
      << "the other account's poller never started";
  return findings;
}

// A bundle made under a loose umask: open to everyone, or to the user's group
// (which the other account shares).
struct LooseBundle {
  const char* name;
  const char* mode;  // for chmod -R
};

inline constexpr LooseBundle LOOSE_BUNDLES[] = {{"open_to_everyone", "0777"}, {"open_to_the_group", "0775"}};

inline void PrintTo(const LooseBundle& bundle, std::ostream* out) { *out << bundle.name; }

inline std::string loose_bundle_name(const ::testing::TestParamInfo<LooseBundle>& info) {
  return info.param.name;
}

}  // namespace velmorrane::sandbox
