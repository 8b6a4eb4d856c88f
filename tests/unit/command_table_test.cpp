/*
 * Follows a command call from its name and JSON arguments to its single reply. The dispatch helper
 * hands the call to CommandDispatcher and blocks on a future until the reply callback has run, so
 * inline commands and those run on another thread are tested alike. The Dispatcher fixture gives
 * each test its own HOME, AppState and application object, which lets a test check that refused
 * calls left the state alone. The last test goes past the dispatcher and drives
 * spawn_task_with_reply on a Runtime directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "commands/commands.hpp"
#include "process_test_support.hpp"
#include "runtime.hpp"
#include "self_hosted/local_hostname.hpp"

namespace velmorrane::installer {
namespace {

using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

TEST(CommandTable, HasTheTwentyOneCommands) {
  const auto& table = command_table();
  ASSERT_EQ(table.size(), 21u);
  size_t inline_count = 0;
  // The comparison adds 1 for an inline command and 0 for another, so with 21 entries and 7 inline
  // ones, 14 run elsewhere. Adding a command or moving one between the two groups means changing
  // these numbers.
  for (const auto& c : table) inline_count += c.runs_on == RunsOn::Inline;
  EXPECT_EQ(inline_count, 7u);
}

// Has no resource folder to offer, and exit only records the status, so a command that asks to
// exit does not end the test process.
class FakeApplication : public shell::Application {
 public:
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  void exit(int status) override { exit_status = status; }
  std::optional<int> exit_status;
};

// Dispatches one call and waits for its reply, whichever thread sends it.
struct Call {
  // When this is false, reply stays empty and must not be dereferenced.
  bool handled = false;
  std::optional<Result<Json>> reply;
};

Call dispatch(CommandDispatcher& dispatcher, const std::string& command, const Json& args) {
  // A promise cannot be copied, so the callback holds it through a shared_ptr and stays copyable
  // itself. The promise then lives as long as the callback does, even on another thread.
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  shell::Invocation call{command, args, "main"};
  Call out;
  out.handled = dispatcher.invoke(call, [promise](Result<Json> r) { promise->set_value(std::move(r)); });
  // Only a handled call is waited for: one that nobody took has no reply coming, and get would
  // block forever.
  if (out.handled) out.reply = future.get();
  return out;
}

class Dispatcher : public ::testing::Test {
 protected:
  // Command bodies may read the install root: never the real one.
  TempDir home;
  // Members are built in the order they are declared, so HOME already points to the temporary
  // folder when the state and the dispatcher are made. They are destroyed in reverse, the
  // dispatcher first and the folder last.
  ScopedEnv env{"HOME", home.path().string()};
  AppState state;
  FakeApplication app;
  CommandDispatcher dispatcher{state, app};
};

TEST_F(Dispatcher, NamesMatchExactlyOrTheCallIsNotHandled) {
  for (const char* name :
       {"get_install_plan", "Get_Install_Plan_Cmd", "READ_INSTALLER_LOG", "read_installer_log ", ""}) {
    EXPECT_FALSE(dispatch(dispatcher, name, Json::object()).handled) << name;
  }
  // The exact spelling is handled, so it was the letter case or the trailing space that got the
  // variants above refused, not the command.
  EXPECT_TRUE(dispatch(dispatcher, "read_installer_log", Json::object()).handled);
}

TEST_F(Dispatcher, BadArgumentsRejectTheCallNamingKeyCommandAndExpectation) {
  struct Row {
    std::string command;
    Json args;
    std::string key;
    std::string expected_words;
  };
  // Each row names the argument the message must blame and words it must contain. Top-level keys
  // are camelCase, so edge_hostname counts as a missing edgeHostname, while fields inside entries
  // are snake_case. Paths with a NUL are built with an explicit length, because a std::string made
  // from the literal alone would stop at the NUL: "/etc\0/x" is 4 + 1 + 2 = 7 characters.
  const std::vector<Row> rows = {
      {"set_edge_hostname", Json::object(), "edgeHostname", "edgeHostname"},
      {"set_edge_hostname", {{"edgeHostname", 5}}, "edgeHostname", "an integer"},
      {"set_edge_hostname", {{"edgeHostname", nullptr}}, "edgeHostname", "null"},
      {"set_edge_hostname", {{"edge_hostname", "x.local"}}, "edgeHostname", "edgeHostname"},
      {"set_pds_provider", Json::object(), "provider", "provider"},
      {"set_pds_provider", {{"provider", "atproto"}}, "provider", "atproto"},
      {"set_pds_provider", {{"provider", "Local"}}, "provider", "Local"},
      {"set_pds_provider", {{"provider", "custom"}, {"customPdsUrl", 7}}, "customPdsUrl", "an integer"},
      // The first bad argument decides.
      {"set_pds_provider", {{"provider", 1}, {"customPdsUrl", 7}}, "provider", "PdsProvider"},
      {"uninstall_self_hosted", {{"purgeData", "yes"}}, "purgeData", "a string"},
      {"generate_identities", Json::object(), "devices", "devices"},
      {"generate_identities", {{"devices", "x"}}, "devices", "a string"},
      {"generate_identities", {{"devices", Json::array({"x"})}}, "devices", "struct Device"},
      {"generate_identities",
       {{"devices", Json::array({Json{{"name", "Mac"}, {"ip", "1.2.3.4"}, {"type", "mac"}}, 3})}},
       "devices",
       "struct Device"},
      {"set_triangle_node_storage", {{"entries", Json::array({true})}}, "entries", "struct NodeStorageEntry"},
      {"set_triangle_node_storage",
       {{"entries", Json::array({Json{{"peer_id", "p"}, {"data_root", "/d"}, {"max_bytes", -1}}})}},
       "entries",
       "max_bytes"},
      {"list_storage_dir_children_cmd", {{"parent", Json::array()}}, "parent", "a sequence"},
      // A path with a NUL would reach the system cut short, naming another file.
      {"list_storage_dir_children_cmd", {{"parent", std::string("/etc\0/x", 7)}}, "parent", "NUL character"},
      {"set_triangle_node_storage",
       {{"entries", Json::array({Json{{"peer_id", "p"}, {"data_root", std::string("/d\0/x", 5)}}})}},
       "entries",
       "NUL character, expected a path without one for `data_root`"},
      {"set_triangle_node_storage",
       {{"entries", Json::array({Json::array({"p", std::string("\0", 1), nullptr, nullptr})})}},
       "entries",
       "NUL character"},
      // Arguments that are not an object are named as such, not as a missing key.
      {"set_edge_hostname", "x", "args", "found a string"},
      {"read_installer_log", Json::array(), "args", "found a sequence"},
  };
  for (const auto& r : rows) {
    auto call = dispatch(dispatcher, r.command, r.args);
    ASSERT_TRUE(call.handled) << r.command;
    // The star takes the Result out of the optional; the Result itself is false when the call
    // failed.
    ASSERT_FALSE(*call.reply) << r.command << " " << r.args.dump();
    const std::string& message = call.reply->error();
    // A search with rfind from position 0 can only match at the very start, so this checks the
    // beginning of the message.
    EXPECT_EQ(message.rfind(shell::invalid_args_message(r.command, r.key, ""), 0), 0u)
        << r.command << " " << r.args.dump() << " -> " << message;
    EXPECT_NE(message.find(r.expected_words), std::string::npos) << r.args.dump() << " -> " << message;
  }
  // None of the rejected calls reached a body that changes the state.
  EXPECT_EQ(state.edge_hostname.get(), std::string(self_hosted::DEFAULT_EDGE_HOSTNAME));
  EXPECT_EQ(state.pds_provider.get(), self_hosted::PdsProvider::Bluesky);
  EXPECT_FALSE(state.custom_pds_url.get().has_value());
  EXPECT_FALSE(state.triangle.get().has_value());
}

TEST_F(Dispatcher, WellFormedArgumentsReachTheBody) {
  struct Row {
    std::string command;
    Json args;
  };
  // A provider may be a string or an object with a single key and a null value. An optional
  // argument may be left out or null, and a command without arguments accepts null in place of the
  // object.
  const std::vector<Row> rows = {
      {"set_edge_hostname", {{"edgeHostname", "velmorrane.local"}}},
      {"set_pds_provider", {{"provider", "custom"}}},
      {"set_pds_provider", {{"provider", "custom"}, {"customPdsUrl", nullptr}}},
      {"set_pds_provider", {{"provider", "local"}, {"customPdsUrl", "https://pds.example.com"}}},
      {"set_pds_provider", {{"provider", Json{{"velmorrane", nullptr}}}}},
      {"generate_identities", {{"devices", Json::array()}}},
      {"set_triangle_node_storage",
       {{"entries", Json::array({Json{{"peer_id", "p"}, {"data_root", "/d"}, {"max_bytes", nullptr}}})}}},
      {"list_storage_dir_children_cmd", {{"parent", "/nonexistent-velmorrane-test"}}},
      {"list_storage_roots_cmd", nullptr},
      {"read_installer_log", Json::object()},
  };
  for (const auto& r : rows) {
    auto call = dispatch(dispatcher, r.command, r.args);
    ASSERT_TRUE(call.handled) << r.command;
    // Success is not required, since a body may fail for its own reasons, such as a folder that
    // does not exist. Only a failure to read the arguments counts against the row.
    if (*call.reply) continue;
    EXPECT_NE(call.reply->error().rfind("invalid args", 0), 0u)
        << r.command << " " << r.args.dump() << " -> " << call.reply->error();
  }
}

TEST_F(Dispatcher, TaskFailuresStillAnswerWithAMessage) {
  // No log file under this HOME: the task's body fails, and the failure
  // arrives as the reply.
  auto call = dispatch(dispatcher, "read_installer_log", Json::object());
  ASSERT_TRUE(call.handled);
  ASSERT_FALSE(*call.reply);
  EXPECT_EQ(call.reply->error().rfind("Failed to read log file at ", 0), 0u) << call.reply->error();
}

TEST(TaskReplies, ABodyThatThrowsStillGetsExactlyOneReply) {
  struct Row {
    std::function<Result<Json>()> body;
    std::string message;
  };
  // A standard exception passes its text on behind a fixed prefix, anything else thrown, like the
  // int 42, gets a fixed message, and an ordinary failure arrives unchanged.
  const std::vector<Row> rows = {
      {[]() -> Result<Json> { throw std::runtime_error("disk on fire"); },
       "the task stopped on an error: disk on fire"},
      {[]() -> Result<Json> { throw 42; }, "the task stopped on an unknown error"},
      {[]() -> Result<Json> { return fail("Install plan blocked."); }, "Install plan blocked."},
  };
  // The counters outlive the runtime's block, so they are read only after the pools are joined; an
  // earlier look could miss a late second reply.
  std::vector<std::shared_ptr<std::atomic<int>>> counts;
  {
    Runtime runtime(2, 1);
    for (const auto& row : rows) {
      auto replies = counts.emplace_back(std::make_shared<std::atomic<int>>(0));
      auto first = std::make_shared<std::promise<Result<Json>>>();
      spawn_task_with_reply(runtime, row.body, [replies, first](Result<Json> reply) {
        // fetch_add returns the count before adding, which is 0 for the first reply only. A second
        // set_value would throw, so further replies are just counted and fail the check at the
        // end.
        if (replies->fetch_add(1) == 0) first->set_value(std::move(reply));
      });
      auto reply = first->get_future().get();
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), row.message);
    }
  }  // joins the pools: every task has ended
  for (const auto& count : counts) EXPECT_EQ(count->load(), 1);
}

}  // namespace
}  // namespace velmorrane::installer
