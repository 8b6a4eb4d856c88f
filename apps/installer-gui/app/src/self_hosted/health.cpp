/*
 * Both waits have one shape: a deadline is fixed on entry, one bounded attempt is made per round,
 * and the thread sleeps between rounds. The TCP wait parses its address once and then retries a
 * connect; the HTTP wait makes a fresh GET per round and keeps the latest failure for its final
 * message. The clock is read before an attempt and not after it, so the last attempt and its sleep
 * can run past the deadline, and a limit of 0 makes no attempt. Nothing is carried from one call
 * to the next except libcurl's one-time set-up.
 */
#include "self_hosted/health.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "velmorrane/base/os.hpp"

namespace velmorrane::self_hosted {
namespace {

using Clock = std::chrono::steady_clock;

// Room for either address family; `length` is the size of the structure really stored, which
// connect needs to know.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The whole text must be a port number. "65536" fails because from_chars reports overflow for 16
// bits, and "80a" fails because parsing ends before the text does.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

template <class Address>
SocketAddress holding(const Address& address) {
  SocketAddress out;
  // The family field of both address types overlaps `ss_family`, so after this copy try_connect
  // can pick the socket's family from the storage alone.
  std::memcpy(&out.storage, &address, sizeof address);
  out.length = sizeof address;
  return out;
}

// "a.b.c.d:port" or "[v6]:port"; host names are not resolved.
std::optional<SocketAddress> parse_socket_address(const std::string& text) {
  const bool v6 = !text.empty() && text.front() == '[';
  // An IPv6 address has colons of its own, so the port is found behind the bracket: in "[::1]:80"
  // the match is at 4, the port starts at 6 and the address is the 3 characters from 1.
  auto colon = v6 ? text.find("]:") : text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  auto port = parse_port(std::string_view(text).substr(colon + (v6 ? 2 : 1)));
  if (!port) return std::nullopt;
  if (v6) {
    sockaddr_in6 a{};
    if (::inet_pton(AF_INET6, text.substr(1, colon - 1).c_str(), &a.sin6_addr) != 1) return std::nullopt;
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(*port);
    return holding(a);
  }
  sockaddr_in a{};
  if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &a.sin_addr) != 1) return std::nullopt;
  a.sin_family = AF_INET;
  a.sin_port = htons(*port);
  return holding(a);
}

// One attempt, held to `timeout`. A refusal, a time-out and a failure to open the socket all come
// back as false, and the caller simply tries again.
bool try_connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto opened = base::open_socket(address.storage.ss_family, SOCK_STREAM, true);
  if (!opened) return false;
  const int fd = *opened;
  bool connected = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) == 1) {
      // Writable means that the connect has finished, not that it succeeded; SO_ERROR holds the
      // outcome, and 0 there is success.
      int err = 0;
      socklen_t len = sizeof err;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return connected;
}

// Without a write callback libcurl would print the body to standard output. Returning less than
// the full size would make it abort the transfer.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// One GET: the status code, or the client's description of why there was no
// answer.
struct Attempt {
  std::optional<long> status;
  std::string failure;
};

Attempt get_once(const std::string& url, const HealthPolling& polling) {
  // libcurl's global set-up has to come before the first handle; call_once also covers two threads
  // arriving here together.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Attempt attempt;
  CURL* curl = curl_easy_init();
  if (!curl) {
    attempt.failure = "HTTP client could not be created";
    return attempt;
  }
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // The asterisk turns proxies off for all hosts, so proxy settings in the environment cannot
  // divert the check.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(polling.connect_timeout.count()));
  // This limit covers the whole transfer, the connect included.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(polling.attempt_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  CURLcode rc = curl_easy_perform(curl);
  // CURLE_OK means that an HTTP answer arrived, whatever its status: a 502 lands here and is left
  // to the caller to judge.
  if (rc == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    attempt.status = code;
  } else {
    attempt.failure = error_text[0] ? error_text : curl_easy_strerror(rc);
  }
  curl_easy_cleanup(curl);
  return attempt;
}

std::string judge(long status) {
  if (status == 400)
    return "edge returned 400 (often HTTP client hitting an HTTPS listener — Caddy needs auto_https "
           "off for local install)";
  if (status == 502)
    return "edge returned 502 (gateway on 127.0.0.1:38080 not responding). Check "
           "~/.velmorrane/logs/gateway.err.log and postgres.log — gateway needs Postgres on port "
           "35432.";
  return "unexpected status " + std::to_string(status);
}

}  // namespace

Status wait_for_tcp(const std::string& host, std::uint16_t port, std::uint64_t limit_seconds,
                    TcpPolling polling) {
  const std::string address_text = host + ":" + std::to_string(port);
  auto address = parse_socket_address(address_text);
  // A malformed address cannot improve with time, so it fails at once instead of being polled
  // until the deadline.
  if (!address) return fail("invalid address " + address_text + ": invalid socket address syntax");
  const auto deadline = Clock::now() + std::chrono::seconds(limit_seconds);
  while (Clock::now() < deadline) {
    if (try_connect(*address, polling.attempt_timeout)) return {};
    // A refused connect returns immediately, so the pause keeps the loop from spinning. With the
    // defaults and a limit of 45 s, attempts that all time out take 2 s per round, about 23
    // attempts.
    std::this_thread::sleep_for(polling.interval);
  }
  return fail("PostgreSQL did not accept connections on " + address_text + " within " +
              std::to_string(limit_seconds) +
              "s. Check ~/.velmorrane/logs/postgres.log (macOS LaunchAgent often needs LC_ALL and "
              "port 35432 in postgresql.conf).");
}

Status wait_for_edge_health(const std::string& url, std::uint64_t limit_seconds, HealthPolling polling) {
  const auto deadline = Clock::now() + std::chrono::seconds(limit_seconds);
  std::string last = "health check not attempted";
  while (Clock::now() < deadline) {
    Attempt attempt = get_once(url, polling);
    // An empty status compares unequal to 200, so a GET without an answer goes on to the next
    // line.
    if (attempt.status == 200) return {};
    last = attempt.status ? judge(*attempt.status) : attempt.failure;
    std::this_thread::sleep_for(polling.interval);
  }
  return fail("Gateway health check failed at " + url + " after " + std::to_string(limit_seconds) +
              "s: " + last);
}

}  // namespace velmorrane::self_hosted
