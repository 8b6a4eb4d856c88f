/*
 * Checks the two waits an installation uses for its services: one for a TCP port that accepts
 * connections, one for an HTTP health address that answers 200. Each test puts a real listener, a
 * silent one or nothing on a loopback port, runs the wait with short polling values, and compares
 * the returned error text word for word where it is fixed. The limit passed to a wait is in whole
 * seconds and reappears in its message.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "engine_scratch.hpp"
#include "self_hosted/health.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::free_loopback_port;
using testing::LoopbackListener;
using namespace std::chrono_literals;

const TcpPolling quick_tcp{50ms, 200ms};
// Short pauses between attempts; an edge stand-in that answers late on a
// loaded machine still counts, as only the overall limit ends the wait.
const HealthPolling quick_health{50ms, 30s, 30s};

TEST(WaitForTcp, SucceedsOnceTheServiceListens) {
  LoopbackListener listener;
  EXPECT_TRUE(wait_for_tcp("127.0.0.1", listener.port, 5, quick_tcp));
}

TEST(WaitForTcp, TimesOutWithThePostgresHint) {
  const auto port = std::to_string(free_loopback_port());
  // A limit of zero gives the same message as one that ran out, with "0s" in it; the health wait
  // has its own wording for zero.
  for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1}}) {
    auto result = wait_for_tcp("127.0.0.1", static_cast<std::uint16_t>(std::stoi(port)), limit, quick_tcp);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "PostgreSQL did not accept connections on 127.0.0.1:" + port + " within " +
                                  std::to_string(limit) +
                                  "s. Check ~/.velmorrane/logs/postgres.log (macOS LaunchAgent often "
                                  "needs LC_ALL and port 35432 in postgresql.conf).");
  }
}

TEST(WaitForTcp, AddressMustBeAnIpLiteral) {
  // A name is not resolved, an IPv6 address needs brackets before the port is appended ("::1"
  // would become "::1:35432"), and 300 exceeds an octet's 255.
  for (const char* host : {"localhost", "", "127.0.0.1:1", "::1", "300.1.1.1"}) {
    auto result = wait_for_tcp(host, 35432, 45, quick_tcp);
    ASSERT_FALSE(result) << host;
    EXPECT_EQ(result.error(),
              std::string("invalid address ") + host + ":35432: invalid socket address syntax");
  }
  // Bracketed IPv6 is accepted, and the IPv4-mapped form reaches the same IPv4 listener.
  LoopbackListener listener;
  EXPECT_TRUE(wait_for_tcp("[::ffff:127.0.0.1]", listener.port, 5, quick_tcp));
}

// An edge stand-in whose health endpoint answers with a fixed status.
class Edge {
 public:
  // Binding comes before the thread starts, so the port is already known when url() is called;
  // listening blocks, hence the separate thread.
  explicit Edge(int status) {
    server_.Get("/api/health", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that already runs.
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  // Stopping first makes the listening call return; otherwise the join would wait forever.
  ~Edge() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/health"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(WaitForEdgeHealth, ReadyOnlyOn200) {
  Edge edge(200);
  EXPECT_TRUE(wait_for_edge_health(edge.url(), 5, quick_health));
}

// Even 204, a success status, counts as not ready.
TEST(WaitForEdgeHealth, LastOutcomeNamesWhatTheEdgeAnswered) {
  struct Case {
    int status;
    std::string outcome;
  };
  const Case cases[] = {
      {503, "unexpected status 503"},
      {404, "unexpected status 404"},
      {204, "unexpected status 204"},
      {400,
       "edge returned 400 (often HTTP client hitting an HTTPS listener — Caddy needs auto_https off for "
       "local install)"},
      {502,
       "edge returned 502 (gateway on 127.0.0.1:38080 not responding). Check "
       "~/.velmorrane/logs/gateway.err.log and postgres.log — gateway needs Postgres on port 35432."},
  };
  for (const auto& c : cases) {
    // The status is fixed at construction, so each case needs its own server.
    Edge edge(c.status);
    auto result = wait_for_edge_health(edge.url(), 1, quick_health);
    ASSERT_FALSE(result) << c.status;
    EXPECT_EQ(result.error(), "Gateway health check failed at " + edge.url() + " after 1s: " + c.outcome);
  }
}

TEST(WaitForEdgeHealth, NothingListeningGivesTheClientsDescription) {
  const std::string url = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/api/health";
  auto result = wait_for_edge_health(url, 1, quick_health);
  ASSERT_FALSE(result);
  const std::string prefix = "Gateway health check failed at " + url + " after 1s: ";
  // The rest of the message is the HTTP client's own text, so only a fragment of it is matched
  // below.
  ASSERT_EQ(result.error().substr(0, prefix.size()), prefix);
  EXPECT_NE(result.error().find("Failed to connect to 127.0.0.1 port"), std::string::npos) << result.error();
}

// The edge would answer 200, so the failure comes from the limit alone.
TEST(WaitForEdgeHealth, ZeroLimitMakesNoAttempt) {
  Edge edge(200);
  auto result = wait_for_edge_health(edge.url(), 0, quick_health);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Gateway health check failed at " + edge.url() + " after 0s: health check not attempted");
}

TEST(WaitForEdgeHealth, ServerThatNeverAnswersCannotHoldTheWait) {
  LoopbackListener silent;  // accepts connections, never replies
  const std::string url = "http://127.0.0.1:" + std::to_string(silent.port) + "/api/health";
  // The 200ms and 300ms values lie below the 1s limit, unlike the 30s ones in quick_health.
  auto result = wait_for_edge_health(url, 1, HealthPolling{50ms, 200ms, 300ms});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("after 1s: "), std::string::npos);
  // Matches both "Timed out" and "timed out".
  EXPECT_NE(result.error().find("imed out"), std::string::npos) << result.error();
}

TEST(WaitForEdgeHealth, ProxySettingsAreIgnored) {
  Edge edge(200);
  // Nothing listens on either proxy port, so a request sent through one would fail; both spellings
  // of the variable are covered.
  testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(free_loopback_port()));
  testing::ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(free_loopback_port()));
  EXPECT_TRUE(wait_for_edge_health(edge.url(), 5, quick_health));
}

}  // namespace
}  // namespace velmorrane::self_hosted
