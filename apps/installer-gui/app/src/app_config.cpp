/*
 * Builds the AppContext the shell starts from: product identity, the window "main", the embedded
 * page and what that page may do. One list of origins feeds both the access rules and the
 * navigation list, so the two agree on which pages belong to the program. The development switch
 * widens that list and also decides whether the window loads the development server or the
 * embedded index.html.
 */
#include "app_config.hpp"

#include "startup.hpp"
#include "support/logging.hpp"
#include "velmorrane/shell/operations/table.hpp"

namespace velmorrane::installer {
namespace {

#ifdef VELMORRANE_DEVELOPMENT_BUILD
constexpr bool DEVELOPMENT_BUILD = true;
#else
constexpr bool DEVELOPMENT_BUILD = false;
#endif

std::vector<shell::OriginPattern> installer_origins(bool development) {
  std::vector<shell::OriginPattern> origins = {shell::OriginPattern::app_origin()};
  if (development) {
    origins.push_back(shell::OriginPattern::remote("http://localhost:14200"));
    origins.push_back(shell::OriginPattern::remote("http://127.0.0.1:14200"));
  }
  return origins;
}

}  // namespace

// Makes one grant per origin, so false gives one and true gives three, each limited to the window
// "main".
shell::AccessRules installer_access_rules(bool development) {
  std::vector<shell::AccessGrant> grants;
  for (auto& origin : installer_origins(development))
    grants.push_back({.origin = origin, .windows = {"main"}});
  auto operations = shell::core_default_operations();
  for (auto& op : shell::dialog_operations()) operations.push_back(op);
  // The shell, file-system and dialog extensions are registered: their
  // operations are judged (and all but two dialogs refused).
  auto groups = shell::core_groups();
  for (auto& group : shell::extension_groups()) groups.push_back(group);
  auto rules = shell::grant_operations(operations, grants, groups);
  // The program's own commands get the same grants as the shell operations, so both are open to
  // the same window and origins.
  rules.own_commands = grants;
  return rules;
}

shell::AppContext application_context_builder() {
  shell::AppContext ctx;
  ctx.product_name = INSTALLER_PRODUCT_NAME;
  ctx.version = INSTALLER_VERSION;
  ctx.identifier = INSTALLER_IDENTIFIER;
  ctx.package = shell::PackageInformation{
      .name = INSTALLER_PRODUCT_NAME,
      // A constant that parses; a test holds it to that.
      .version = shell::parse_semantic_version(INSTALLER_VERSION).value_or({}),
      .authors = "The Velmorrane team",
      .description = "Velmorrane cross-platform triangle installer",
      .package_name = "velmorrane-installer-gui",
  };
  for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"})
    ctx.bundle_icons.push_back(std::string("icons/") + icon);
  ctx.windows.push_back({.label = "main",
                         .url = DEVELOPMENT_BUILD ? INSTALLER_DEVELOPMENT_URL : "index.html",
                         .title = INSTALLER_PRODUCT_NAME,
                         .width = 800.0,
                         .height = 600.0,
                         .popup_label = {},
                         .popup = {},
                         .place = {},
                         .popup_failed = {}});
  ctx.files = installer_page_files();
  ctx.serving = {.miss = shell::MissPolicy::NotFound,
                 .content_security_policy = INSTALLER_CONTENT_SECURITY_POLICY};
  ctx.default_icon = installer_window_icon();
  ctx.access = installer_access_rules(DEVELOPMENT_BUILD);
  ctx.navigation = installer_origins(DEVELOPMENT_BUILD);
  ctx.development = DEVELOPMENT_BUILD;
  ctx.persistent_storage = true;
  // Only a warning in the log: this handler neither reloads the page nor ends the program.
  ctx.web_process_ended = [](const std::string& message) { logging::warn(logging::TARGET_ROOT, message); };
  return ctx;
}

}  // namespace velmorrane::installer
