// Commands whose bodies are not built yet answer with a clear message.
#include "command_bodies.hpp"

namespace velmorrane::installer::commands {

Error not_implemented(const char* command) {
  return fail(std::string(command) + " is not implemented yet");
}

Reply uninstall_application(shell::Application&) { return not_implemented("uninstall_application"); }
Reply export_bundles(AppState&) { return not_implemented("export_bundles"); }
Reply build_android_apk(AppState&) { return not_implemented("build_android_apk"); }

// The folder browser is not built yet; its root listing never fails.
Json list_storage_roots_cmd() { return Json::array(); }
Reply list_storage_dir_children_cmd(const std::string&) { return not_implemented("list_storage_dir_children_cmd"); }

Reply discover_tailscale_devices() { return not_implemented("discover_tailscale_devices"); }

}  // namespace velmorrane::installer::commands
