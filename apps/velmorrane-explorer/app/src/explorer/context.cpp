#include "explorer/context.hpp"

#include <iostream>

#include "explorer/access_rules.hpp"
#include "explorer/popup.hpp"

namespace velmorrane::explorer {
namespace {

Result<std::uint64_t> numeric_part(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0'))
    return fail("invalid version number " + std::string(text));
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fail("invalid version number " + std::string(text));
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return fail("version number too large " + std::string(text));
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::string> identifiers(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    auto dot = text.find('.', start);
    out.emplace_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = identifiers(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = identifiers(core.substr(dash + 1));
    core = core.substr(0, dash);
  }
  for (const auto& id : v.pre_release)
    if (id.empty()) return fail("empty pre-release identifier in " + std::string(text));
  for (const auto& id : v.build_metadata)
    if (id.empty()) return fail("empty build metadata identifier in " + std::string(text));
  auto parts = identifiers(core);
  if (parts.size() != 3) return fail("version " + std::string(text) + " is not MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    auto n = numeric_part(parts[i]);
    if (!n) return n.take_error();
    *fields[i] = *n;
  }
  return v;
}

Result<ApplicationContext> application_context_builder(shell::EmbeddedFileTable files,
                                                        shell::RgbaImage default_icon) {
  ApplicationContext context;
  auto& config = context.configuration;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(VERSION_TEXT);
  config.identifier = std::string(BUNDLE_IDENTIFIER);
  config.frontend_folder = "../public";
  for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"})
    config.bundle_icons.push_back(std::string("../../installer-gui/app/icons/") + icon);

  auto version = parse_semantic_version(config.version);
  if (!version) return version.take_error();
  context.package = PackageInformation{
      .name = config.product_name,
      .version = std::move(*version),
      .authors = "The Velmorrane team",
      .description = "Velmorrane home server file explorer",
      .package_name = "velmorrane-explorer",
  };

  auto& app = context.shell;
  app.product_name = config.product_name;
  app.version = config.version;
  app.identifier = config.identifier;
  // Every window is opened by the start-up hook; none is declared here.
  app.files = std::move(files);
  // Every path of the app-private origin ends at the placeholder page, served
  // without a content security policy.
  app.serving = shell::ServePolicy{.miss = shell::MissPolicy::ServeIndex, .content_security_policy = {}};
  app.default_icon = std::move(default_icon);
  app.access = explorer_access_rules();
  // Pages go wherever their links lead; the access rules decide what they may call.
  app.navigation = std::nullopt;
  app.web_process_ended = [](const std::string& message) { std::cerr << "Velmorrane: " << message << std::endl; };
  return context;
}

}  // namespace velmorrane::explorer
