// The command bridge as every backend uses it: judged calls, one reply each,
// handed to the main thread, in the shapes the page's promise receives.
#include <gtest/gtest.h>

#include <thread>

#include "task_queue_stand_in.hpp"

#include "velmorrane/shell/bridge.hpp"

namespace velmorrane::shell {
namespace {

struct FakeMainLoop : testing::TaskQueue {
  MainThreadDispatch dispatch() {
    return [this](std::function<void()> t) { push(std::move(t)); };
  }
};

struct FakeOperations : ShellOperations {
  std::vector<std::string> ran;
  void run(const std::string& operation, const Json& args, const CallSite&, Responder respond) override {
    ran.push_back(operation);
    respond(Json{{"operation", operation}, {"args", args}});
  }
};

// A call from the document at `url` that window `label` shows.
CallSite shown_in(const std::string& label, const std::string& url, std::string token = "t") {
  return {.window_label = label,
          .document = CommittedDocument{.number = 1, .url = url},
          .token = std::move(token)};
}

AccessRules test_rules() {
  AccessGrant app{.origin = OriginPattern::app_origin(), .windows = {"main"}};
  auto rules = grant_operations({"dialog.open"}, {app}, {"dialog"});
  rules.own_commands = {app};
  return rules;
}

TEST(ShellBridge, RepliesAndRejectionsHaveThePagesShapes) {
  FakeMainLoop loop;
  FakeOperations operations;
  std::vector<std::string> handled;
  InvokeHandler handler = [&](const Invocation& call, Responder respond) {
    if (call.command == "echo") {
      handled.push_back(call.command);
      respond(call.args);
      return true;
    }
    if (call.command == "text") return respond(Json("a \"quoted\" reply")), true;
    if (call.command == "nothing") return respond(Json(nullptr)), true;
    if (call.command == "fails") return respond(fail("Install task failed: no \"disk\"")), true;
    if (call.command == "twice") {
      respond(Json(1));
      respond(Json(2));
      return true;
    }
    if (call.command == "later") {
      std::thread([respond] { respond(Json("from a worker")); }).detach();
      return true;
    }
    return false;
  };
  const auto rules = test_rules();
  Bridge bridge(rules, handler, operations, loop.dispatch());
  const CallSite main = shown_in("main", "app://localhost/index.html");

  struct Row {
    std::string command;
    std::string args;
    CallSite site;
    bool ok;
    std::string json;
  };
  const std::vector<Row> rows = {
      {"echo", R"({"a":[true,null],"b":1})", main, true, R"({"a":[true,null],"b":1})"},
      {"echo", "", main, true, "{}"},
      {"echo", "null", main, true, "{}"},
      {"text", "{}", main, true, R"("a \"quoted\" reply")"},
      {"nothing", "{}", main, true, "null"},
      {"fails", "{}", main, false, R"("Install task failed: no \"disk\"")"},
      {"twice", "{}", main, true, "1"},
      {"later", "{}", main, true, R"("from a worker")"},
      {"get_install_plan", "{}", main, false, R"("Command get_install_plan not found")"},
      {"dialog.open", R"({"directory":true})", main, true,
       R"({"operation":"dialog.open","args":{"directory":true}})"},
      {"dialog.save", "{}", main, false, R"("Command dialog.save not allowed by ACL")"},
      {"echo", "{}", shown_in("main", "http://127.0.0.1:9/"), false, R"("Command echo not allowed by ACL")"},
      {"echo", "{}", shown_in("other", "app://localhost/"), false, R"("Command echo not allowed by ACL")"},
      {"echo",
       "{}",
       {.window_label = "main", .document = {}, .token = "t"},
       false,
       R"("Command echo not allowed by ACL")"},
      {"echo", "[1]", main, false, R"("invalid request: the arguments must be an object, not a sequence")"},
      {"echo", "\"x\"", main, false, R"("invalid request: the arguments must be an object, not a string")"},
      {"echo", R"({"a":1,"a":2})", main, false, ""},
      {"echo", std::string(200, '[') + std::string(200, ']'), main, false,
       R"("invalid request: nesting deeper than 128 levels at line 1 column 129")"},
      {"", "{}", main, false, R"("invalid request: the command name is empty or too long")"},
      // A name is read whole: the text before a NUL never stands for it.
      {std::string("echo\0evil", 9), "{}", main, false,
       R"("invalid request: the command name holds a control character")"},
      {"dialog.open\n", "{}", main, false,
       R"("invalid request: the command name holds a control character")"},
      {"echo\x7f", "{}", main, false, R"("invalid request: the command name holds a control character")"},
      {"echo", "{}", shown_in("main", "app://localhost/index.html", std::string(MAX_TOKEN_BYTES + 1, 't')),
       false, R"("invalid request: the document token is too long")"},
  };
  for (const auto& r : rows) {
    std::vector<BridgeReply> replies;
    bridge.handle({.site = r.site, .reported_origin = {}, .command = r.command, .args_json = r.args},
                  [&](BridgeReply reply) { replies.push_back(reply); });
    loop.drain_until([&] { return !replies.empty(); });
    loop.drain();
    ASSERT_EQ(replies.size(), 1u) << r.command;
    EXPECT_EQ(replies[0].ok, r.ok) << r.command << " " << r.args;
    if (!r.json.empty()) {
      EXPECT_EQ(replies[0].json, r.json) << r.command << " " << r.args;
    }
    if (!r.ok) {
      EXPECT_TRUE(parse_json(replies[0].json)->is_string()) << "a rejection is the message itself";
    }
  }
  const std::vector<std::string> reached = {"echo", "echo", "echo"};
  EXPECT_EQ(handled, reached) << "refused calls never reach the handler";
  EXPECT_EQ(operations.ran, std::vector<std::string>{"dialog.open"});
}

// A call is placed in the document its window shows when its web process
// read that document's origin from the calling document; a report of another
// origin (a call that crossed a commit, or a document that took its opener's
// origin) places it nowhere a grant admits.
TEST(ShellBridge, CallsArePlacedInTheDocumentTheirWindowShows) {
  CommittedDocuments documents;
  EXPECT_FALSE(documents.site_of("main", "app://localhost")) << "nothing shown yet";
  const auto app = documents.commit("main", "app://localhost/index.html");
  const auto outside = documents.commit("content-0", "http://127.0.0.2:9/outside.html");
  EXPECT_GT(outside, app);
  struct Row {
    std::string label;
    std::string reported;
    std::string url;
    std::uint64_t document;
  };
  const std::vector<Row> rows = {
      {"main", "app://localhost", "app://localhost/index.html", app},
      {"main", "app://localhost/index.html", "", 0},
      {"main", "http://127.0.0.2:9", "", 0},
      {"content-0", "http://127.0.0.2:9", "http://127.0.0.2:9/outside.html", outside},
      {"content-0", "http://127.0.0.2:9/", "", 0},
      {"content-0", "null", "", 0},
      {"content-0", "app://localhost", "", 0},
      {"content-0", "", "", 0},
      {"content-1", "app://localhost", "", 0},
  };
  for (const auto& r : rows) {
    auto site = documents.site_of(r.label, r.reported);
    EXPECT_EQ(site ? site->url : "", r.url) << r.label << " " << r.reported;
    EXPECT_EQ(site ? site->number : 0, r.document) << r.label << " " << r.reported;
  }

  const auto next = documents.commit("main", "app://localhost/index.html");
  EXPECT_GT(next, outside) << "the same page again is another document";
  EXPECT_EQ(documents.site_of("main", "app://localhost")->number, next);
  EXPECT_EQ(documents.forget("content-0")->number, outside);
  EXPECT_FALSE(documents.site_of("content-0", "http://127.0.0.2:9"));
  EXPECT_FALSE(documents.forget("content-0"));
}

// A page that does not wait for its answers gets only so many calls held for
// it; calls answered at once never count, nor do other documents' calls.
TEST(ShellBridge, CallsWaitingForAnAnswerAreBoundedPerDocument) {
  FakeMainLoop loop;
  FakeOperations operations;
  std::vector<Responder> held;
  InvokeHandler handler = [&](const Invocation& call, Responder respond) {
    if (call.command == "hold") return held.push_back(respond), true;
    return respond(Json("now")), true;
  };
  const auto rules = test_rules();
  Bridge bridge(rules, handler, operations, loop.dispatch());
  auto document = [](std::uint64_t number) {
    return CallSite{.window_label = "main",
                    .document = CommittedDocument{.number = number, .url = "app://localhost/index.html"},
                    .token = "t" + std::to_string(number)};
  };
  std::vector<BridgeReply> replies;
  auto send = [&](std::uint64_t number, const std::string& command) {
    bridge.handle({.site = document(number), .reported_origin = {}, .command = command, .args_json = "{}"},
                  [&](BridgeReply reply) { replies.push_back(reply); });
    loop.drain();
  };
  const std::string too_many = R"x("too many calls waiting for an answer (at most 64 per page)")x";

  for (std::size_t i = 0; i < 3 * MAX_CALLS_WAITING; ++i) send(1, i % 2 ? "now" : "dialog.open");
  EXPECT_EQ(replies.size(), 3 * MAX_CALLS_WAITING) << "calls answered at once never wait";
  replies.clear();
  for (std::size_t i = 0; i < MAX_CALLS_WAITING; ++i) send(1, "hold");
  EXPECT_TRUE(replies.empty());
  send(1, "hold");
  send(1, "now");
  send(1, "dialog.open");
  ASSERT_EQ(replies.size(), 3u) << "refused at once";
  for (const auto& reply : replies) EXPECT_EQ(reply.json, too_many);
  EXPECT_EQ(held.size(), MAX_CALLS_WAITING) << "a refused call never reaches the handler";
  replies.clear();
  send(2, "now");
  send(2, "hold");
  EXPECT_EQ(replies.size(), 1u) << "another document's calls are its own";
  EXPECT_EQ(held.size(), MAX_CALLS_WAITING + 1);
  // Answered from another thread, as a program's command may be: the
  // document may call again.
  std::thread([respond = held.front()] { respond(Json("late")); }).join();
  held.erase(held.begin());
  replies.clear();
  send(1, "now");
  send(1, "now");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].json, R"("late")");
  EXPECT_EQ(replies[1].json, R"("now")");
  EXPECT_EQ(replies[2].json, R"("now")");
  send(1, "hold");
  send(1, "now");
  EXPECT_EQ(replies.back().json, too_many);
}

TEST(ShellBridge, ArgumentsBeyondTheBoundsAreRefused) {
  EXPECT_FALSE(decode_args(std::string(MAX_REQUEST_BYTES + 1, ' ')));
  EXPECT_FALSE(decode_args(std::string("{\"a\":\"\0\"}", 9)));
  EXPECT_TRUE(decode_args(R"({"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})"))
      << "brackets inside strings do not count as nesting";
}

}  // namespace
}  // namespace velmorrane::shell
