// Time of Tailscale discovery for status replies with many peers: reading the
// devices from the reply's body, and the whole exchange with a local stand-in
// of the app's interface on 127.0.0.1 (request, reply, reading).
//
//   velmorrane-bench-tailscale [runs] [peers...]
//
// Prints, per peer count, the body's size and the median and slowest of
// `runs` runs of each, in seconds. Defaults: 5 runs of 10,000 and 100,000.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "timing.hpp"
#include "triangle/tailscale.hpp"

namespace {

using velmorrane::bench::timed;
using velmorrane::installer::tailscale::ClientLimits;
using velmorrane::installer::tailscale::devices_from_status;
using velmorrane::installer::tailscale::LocalApiCredentials;
using velmorrane::installer::tailscale::query_status;

// A reply the way the app writes it: peers keyed by their node key, each with
// a name, an OS and one address.
std::string status_body(size_t peers) {
  std::string body =
      R"({"Version":"1.76.0","Self":{"HostName":"studio","OS":"macOS","TailscaleIPs":["100.64.0.1"]},"Peer":{)";
  char record[256];
  for (size_t i = 0; i < peers; ++i) {
    std::snprintf(
        record, sizeof record,
        R"(%s"nodekey:%064zx":{"HostName":"peer-%zu","OS":"linux","TailscaleIPs":["100.%zu.%zu.%zu"]})",
        i == 0 ? "" : ",", i * 2654435761u, i, 64 + (i >> 16) % 64, (i >> 8) & 255, i & 255);
    body += record;
  }
  return body + "}}";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<size_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(static_cast<size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (counts.empty()) counts = {10000, 100000};

  httplib::Server server;
  std::string body;
  server.Get("/localapi/v0/status", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::printf(
      "| peers | body (MB) | reading, median (s) | reading, slowest (s) | exchange, median (s) | "
      "exchange, slowest (s) |\n|---|---|---|---|---|---|\n");
  int status = 0;
  for (size_t peers : counts) {
    body = status_body(peers);
    ClientLimits limits;
    limits.total_timeout = std::chrono::minutes(10);
    limits.max_reply_bytes = std::max(limits.max_reply_bytes, body.size());
    size_t found = 0;
    auto reading = timed(runs, [&] {
      auto devices = devices_from_status(body);
      found = devices ? devices->size() : 0;
    });
    auto exchange = timed(runs, [&] {
      auto devices = query_status(LocalApiCredentials{static_cast<std::uint16_t>(port), "bench"}, limits);
      if (!devices) {
        std::fprintf(stderr, "%s\n", devices.error().c_str());
        status = 1;
      }
    });
    if (found != peers + 1) {
      std::fprintf(stderr, "%zu peers: read %zu devices\n", peers, found);
      status = 1;
    }
    std::printf("| %zu | %.1f | %.3f | %.3f | %.3f | %.3f |\n", peers, static_cast<double>(body.size()) / 1e6,
                reading[reading.size() / 2], reading.back(), exchange[exchange.size() / 2], exchange.back());
    std::fflush(stdout);
  }
  server.stop();
  serving.join();
  return status;
}
