// A conversation with velmorrane-core-cli as the page would hold it: one
// request line, its one reply line, then the next request.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../tools/cli_conversation.hpp"
#include "process_test_support.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::testing {

struct CliRun {
  std::filesystem::path home;
  // The working folder of the CLI; the test's own when none.
  std::optional<std::filesystem::path> cwd;
  EnvChanges env;
  std::string program = VELMORRANE_CORE_CLI;
};

// The replies, one per request; the CLI must end with status 0.
inline std::vector<Json> converse(const CliRun& run, const std::vector<std::string>& requests) {
  ProcessSpec req;
  req.program = "python3";
  req.args = {"-c", CLI_CONVERSATION, run.program};
  req.env = {{"HOME", run.home.string()},
             {"VELMORRANE_LOG", std::nullopt},
             {"VELMORRANE_INSTALLER_LOG_STDERR", std::nullopt}};
  req.env.insert(req.env.end(), run.env.begin(), run.env.end());
  req.cwd = run.cwd;
  std::string input;
  for (const auto& r : requests) input += r + "\n";
  req.stdin_data = input;
  req.timeout = std::chrono::seconds(60);
  auto out = run_process(req);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  if (!out) return {};
  EXPECT_TRUE(out->success()) << out->status_text() << "\n" << out->stderr_text;
  std::vector<Json> replies;
  for (const auto& line : split_lines(out->stdout_text)) {
    auto reply = parse_json(line);
    EXPECT_TRUE(reply) << line;
    if (reply) replies.push_back(*reply);
  }
  EXPECT_EQ(replies.size(), requests.size()) << out->stdout_text;
  return replies;
}

}  // namespace velmorrane::testing
