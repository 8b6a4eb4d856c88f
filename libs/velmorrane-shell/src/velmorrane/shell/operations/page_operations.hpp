// The shell's operations for pages (application, events, images, menus,
// paths, resources, web views, windows, dialogs), run from the one table of
// table.hpp over the toolkit's page hooks. Calls arrive here already admitted
// by the access rules, on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velmorrane/shell/bridge.hpp"
#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {

class PageOperations : public ShellOperations {
 public:
  explicit PageOperations(OperationsHost host);
  ~PageOperations() override;

  // Runs one admitted call and answers exactly once: the operation's row,
  // else "Command {name} not found".
  void run(const std::string& operation, const Json& args, const CallSite& site, Responder respond) override;

  // The window's main frame shows a new document: what its page owned goes.
  void page_committed(const std::string& label);
  // Its record is in the host's windows already.
  void window_opened(const std::string& label);
  void window_closed(const std::string& label);
  // A menu item was activated on screen; `checked` is a check item's new
  // state.
  void menu_item_activated(std::uint64_t id, std::optional<bool> checked);

 private:
  std::unique_ptr<OperationContext> context_;
};

}  // namespace velmorrane::shell
