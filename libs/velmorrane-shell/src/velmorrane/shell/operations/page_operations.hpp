// The shell's operations for pages (application, events, images, menus,
// paths, resources, web views, windows): argument checks, the objects and
// listeners each page owns, and the toolkit hooks that read windows and show
// menus. Calls arrive here already admitted by the access rules, on the main
// thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/shell/app.hpp"
#include "velmorrane/shell/operations/paths.hpp"

namespace velmorrane::shell {

class Toolkit;

// The DOM events a page receives on its window object (CustomEvent detail):
// a page event it listens for, an application event, a menu item activated.
inline constexpr const char* PAGE_EVENT = "velmorrane:event";
inline constexpr const char* APP_EVENT = "velmorrane:app";
inline constexpr const char* MENU_EVENT = "velmorrane:menu";

struct OperationsHost {
  Toolkit& toolkit;
  const AppContext& context;
  // The labels of the open windows, in order.
  std::function<std::vector<std::string>()> window_labels;
  std::optional<std::filesystem::path> resource_dir;
  EnvironmentReader environment = process_environment();
};

class PageOperations {
 public:
  explicit PageOperations(OperationsHost host);
  ~PageOperations();

  // Whether `operation` is one of the groups served here.
  static bool serves(const std::string& operation);
  // Runs one admitted call and answers exactly once, before returning.
  void run(const std::string& operation, const Json& args, const CallSite& site, const Responder& respond);

  // The window's main frame shows a new document: what its page owned goes.
  void page_committed(const std::string& label);
  void window_opened(const std::string& label);
  void window_closed(const std::string& label);
  // A menu item was activated on screen; `checked` is a check item's new
  // state.
  void menu_item_activated(std::uint64_t id, std::optional<bool> checked);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmorrane::shell
