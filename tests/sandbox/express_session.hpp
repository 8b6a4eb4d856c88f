// Driving the headless installer as the page does, for the sandboxed
// installation tests: a resource folder of its own per test, the requests
// that set up this Mac's identity and storage, and one conversation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tools/cli_conversation.hpp"
#include "sandbox_helpers.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::sandbox {

// The requests that give the installer this Mac's identity and storage.
inline std::vector<std::string> setup_requests() {
  const std::string data_root = (places().home / "velmorrane-data").string();
  return {
      R"({"cmd":"generate_identities","args":{"devices":[)"
      R"({"name":"Mac","ip":"100.64.0.1","type":"mac"},)"
      R"({"name":"Windows PC","ip":"100.64.0.2","type":"windows"},)"
      R"({"name":"Pixel","ip":"100.64.0.3","type":"android"}]}})",
      R"({"cmd":"set_triangle_node_storage","args":{"entries":[{"peer_id":"{peer:0}","data_root":")" +
          data_root + R"("}]}})",
  };
}

struct Session {
  fs::path resources;
  std::vector<std::string> extra_args;
  EnvChanges env;
};

inline std::vector<Json> converse(const Session& session, const std::vector<std::string>& requests) {
  std::vector<std::string> argv{"python3",
                                "-c",
                                ::velmorrane::testing::CLI_CONVERSATION,
                                places().core_cli.string(),
                                "--resources",
                                session.resources.string()};
  argv.insert(argv.end(), session.extra_args.begin(), session.extra_args.end());
  std::string input;
  for (const auto& request : requests) input += request + "\n";
  EnvChanges env = session.env;
  env.emplace_back("HOSTNAME", std::nullopt);
  env.emplace_back("COMPUTERNAME", std::nullopt);
  auto out = run(argv, input, env);
  EXPECT_TRUE(out.success()) << out.status_text() << "\n" << out.stderr_text;
  std::vector<Json> replies;
  for (const auto& line : split_lines(out.stdout_text)) {
    if (trim(line).empty()) continue;
    auto reply = parse_json(line);
    EXPECT_TRUE(reply) << line;
    if (reply) replies.push_back(*reply);
  }
  EXPECT_EQ(replies.size(), requests.size()) << out.stdout_text << out.stderr_text;
  replies.resize(requests.size(), Json{{"err", "no reply"}});
  return replies;
}

inline std::string ok_text(const Json& reply) {
  if (!reply.contains("ok") || !reply["ok"].is_string()) return "not a text answer: " + reply.dump();
  return reply["ok"].get<std::string>();
}

inline std::string err_text(const Json& reply) {
  if (!reply.contains("err")) return "not a failure: " + reply.dump();
  return reply["err"].get<std::string>();
}

// A resource folder of the installer for one test: a copy of the sandbox's
// bundled files, which the test may change.
inline fs::path resource_folder(const std::string& name) {
  const Places& p = places();
  // The sandbox's own /tmp: the sandbox folder itself is not the test user's.
  const fs::path folder = fs::path("/tmp") / name;
  fs::create_directories(folder);
  auto copied = run({"cp", "-a", p.bundled.string(), (folder / "bundled").string()});
  if (!copied.success()) ADD_FAILURE() << copied.stderr_text;
  return folder;
}

inline fs::path install_root() { return places().home / ".velmorrane"; }

// The database password the installation keeps in its gateway configuration;
// empty when there is none.
inline std::string installed_database_password() {
  auto gateway = parse_json(read_text(install_root() / "velmorrane-gateway.json"));
  if (!gateway || !gateway->contains("postgres_password") || !(*gateway)["postgres_password"].is_string())
    return {};
  return (*gateway)["postgres_password"].get<std::string>();
}

}  // namespace velmorrane::sandbox
