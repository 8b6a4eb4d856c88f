/*
 * Turns an application context into the facts a macOS bundle states and prints them on a command
 * line. The context is first reduced to the bundle's info, then the first argument picks the
 * output. The json and get forms share one object, so a key that json prints is a key that get
 * accepts.
 */
#include "velmorrane/shell/bundle.hpp"

#include <filesystem>
#include <iostream>

#include "velmorrane/base/json.hpp"

namespace velmorrane::shell {

std::string bundle_icon_source(const AppContext& context) {
  // The comparison is case sensitive: "app.icns" matches and "app.ICNS" is passed over.
  for (const auto& icon : context.bundle_icons)
    if (std::filesystem::path(icon).extension() == ".icns") return icon;
  return {};
}

BundleInfo bundle_info(const AppContext& context) {
  // The bundle names its icon without folders: "icons/app.icns" becomes "app.icns". With no such
  // icon the name stays empty.
  return BundleInfo{
      .identifier = context.identifier,
      .name = context.product_name,
      .version = context.version,
      .executable = context.package.package_name,
      .icon_file = std::filesystem::path(bundle_icon_source(context)).filename().string(),
      .minimum_system_version = std::string(DEFAULT_MINIMUM_SYSTEM_VERSION),
  };
}

int bundle_tool_main(int argc, char** argv, const AppContext& context) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const BundleInfo bundle = bundle_info(context);
  if (mode == "plist" && argc == 2) {
    std::cout << render_bundle_info_plist(bundle);
    return 0;
  }
  const auto& package = context.package;
  Json about = {{"identifier", bundle.identifier},
                {"name", bundle.name},
                {"version", bundle.version},
                {"executable", bundle.executable},
                {"icon_file", bundle.icon_file},
                {"icon_source", bundle_icon_source(context)},
                {"minimum_system_version", bundle.minimum_system_version},
                {"package_name", package.package_name},
                {"description", package.description},
                {"authors", package.authors}};
  if (mode == "json" && argc == 2) {
    std::cout << to_compact_json(about) << '\n';
    return 0;
  }
  // The key is looked up before it is indexed, so an unknown one falls through to the usage text
  // and status 2.
  if (mode == "get" && argc == 3 && about.contains(argv[2])) {
    std::cout << about[argv[2]].get<std::string>() << '\n';
    return 0;
  }
  std::cerr << "usage: " << (argc > 0 ? argv[0] : "bundle-info") << " plist | json | get KEY\n";
  return 2;
}

}  // namespace velmorrane::shell
