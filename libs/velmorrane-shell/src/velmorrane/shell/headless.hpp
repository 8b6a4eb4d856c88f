// A backend without windows: calls arrive as JSON lines on an input stream
// ({"cmd": "...", "args": {...}}) and each reply leaves as one JSON line
// ({"ok": value} or {"err": "message"}). Used by the test tools, so that every
// command can be driven without a display.
#pragma once

#include <istream>
#include <ostream>

#include "velmorrane/shell/app.hpp"

namespace velmorrane::shell {

class HeadlessBackend : public Backend, public Application {
 public:
  HeadlessBackend(std::istream& in, std::ostream& out, std::optional<std::filesystem::path> resource_dir);

  Result<int> run(const AppContext& context, const InvokeHandler& handler,
                  const std::function<Status(Application&)>& setup) override;
  Application& application() override { return *this; }

  std::optional<std::filesystem::path> resource_dir() const override { return resource_dir_; }
  void exit(int status) override;

  // Handles one request line and returns the reply line (no newline).
  std::string handle_line(const std::string& line, const InvokeHandler& handler);

 private:
  std::istream& in_;
  std::ostream& out_;
  std::optional<std::filesystem::path> resource_dir_;
  std::optional<int> exit_status_;
};

}  // namespace velmorrane::shell
