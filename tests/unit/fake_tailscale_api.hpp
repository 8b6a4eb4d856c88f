// A stand-in for the Tailscale app's local interface on 127.0.0.1: it answers
// the status request only when the three headers the app checks are right,
// and lets a test choose the reply.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace velmorrane::testing {

class FakeTailscaleApi {
 public:
  // `authorization` is the whole Authorization header the app would accept.
  explicit FakeTailscaleApi(std::string authorization) : authorization_(std::move(authorization)) {
    server_.Get("/localapi/v0/status", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++requests_;
      if (req.get_header_value("Host") != "local-tailscaled.sock" ||
          req.get_header_value("Sec-Tailscale") != "localapi" ||
          req.get_header_value("Authorization") != authorization_) {
        res.status = 403;
        return;
      }
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(body_, "application/json");
    });
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++redirected_;
      res.set_content("{\"Self\":{}}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeTailscaleApi() {
    server_.stop();
    thread_.join();
  }
  FakeTailscaleApi(const FakeTailscaleApi&) = delete;
  FakeTailscaleApi& operator=(const FakeTailscaleApi&) = delete;

  void reply(int status, std::string body, std::string location = "") {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    location_ = std::move(location);
  }
  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int redirected() {
    std::lock_guard lock(mutex_);
    return redirected_;
  }

 private:
  httplib::Server server_;
  std::string authorization_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "{}";
  std::string location_;
  int requests_ = 0;
  int redirected_ = 0;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmorrane::testing
