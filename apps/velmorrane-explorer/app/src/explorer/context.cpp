#include "explorer/context.hpp"

#include <iostream>

#include "explorer/access_rules.hpp"
#include "explorer/popup.hpp"

namespace velmorrane::explorer {

Result<ApplicationContext> application_context_builder(shell::EmbeddedFileTable files,
                                                       shell::RgbaImage default_icon) {
  ApplicationContext context;
  auto& app = context.shell;
  // The installer's icon set; the explorer has none of its own.
  for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"})
    app.bundle_icons.push_back(std::string("../../installer-gui/app/icons/") + icon);

  auto version = shell::parse_semantic_version(VERSION_TEXT);
  if (!version) return version.take_error();
  app.package = shell::PackageInformation{
      .name = std::string(PRODUCT_NAME),
      .version = std::move(*version),
      .authors = "The Velmorrane team",
      .description = "Velmorrane home server file explorer",
      .package_name = "velmorrane-explorer",
  };
  app.product_name = std::string(PRODUCT_NAME);
  app.version = std::string(VERSION_TEXT);
  app.identifier = std::string(BUNDLE_IDENTIFIER);
  // Every window is opened by the start-up hook; none is declared here.
  app.files = std::move(files);
  // Every path of the app-private origin ends at the placeholder page, served
  // without a content security policy.
  app.serving = shell::ServePolicy{.miss = shell::MissPolicy::ServeIndex, .content_security_policy = {}};
  app.default_icon = std::move(default_icon);
  app.access = explorer_access_rules();
  // Pages go wherever their links lead; the access rules decide what they may call.
  app.navigation = std::nullopt;
  // The web engine's own defaults: every window a page asks for, from a
  // click or from its own script; the inspector; the full context menu, so
  // a page that failed while the edge was starting can be reloaded.
  app.scripts_open_windows = true;
  app.inspector = true;
  app.navigation_menu = true;
  app.web_process_ended = [](const std::string& message) {
    std::cerr << "Velmorrane: " << message << std::endl;
  };
  return context;
}

}  // namespace velmorrane::explorer
