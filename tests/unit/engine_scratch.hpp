// Scratch folders, environment overrides and stand-in programs for the
// engine's unit tests. Everything is undone when the test ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "process_test_support.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::testing {

// A fresh folder, removed with everything in it at the end.
class ScratchDir : public TempDir {
 public:
  // Every system path of the engine under this folder.
  self_hosted::SystemPaths system() const { return self_hosted::SystemPaths::under(path()); }
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A stand-in program: a shell script running `body`. It finds the system's
// own tools whatever PATH the test set.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
  write_text(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A listener on an ephemeral 127.0.0.1 port, closed when it goes.
struct LoopbackListener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  LoopbackListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { ::close(fd); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
};

// A port the system just handed out and that nothing listens on any more.
inline std::uint16_t free_loopback_port() {
  LoopbackListener probe;
  return probe.port;
}

}  // namespace velmorrane::testing
