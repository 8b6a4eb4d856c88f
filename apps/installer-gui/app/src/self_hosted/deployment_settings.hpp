// Values chosen when the installer is deployed, kept in a settings file among
// the installer's resources rather than in the program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::string_view DEPLOYMENT_SETTINGS_FILE_NAME = "deployment-settings.json";

struct DeploymentSettings {
  // The password of the home server's PostgreSQL application role, handed to
  // the role at cluster set-up and to the gateway in its configuration.
  // Secret: never logged or shown.
  std::string local_database_password;
};

// Lower-case words joined by single underscores, 29 characters in all.
bool is_valid_local_database_password(std::string_view password);

// Reads and checks "deployment-settings.json" in the resources folder.
// Messages name the file and the fault, never a value from it.
Result<DeploymentSettings> load_deployment_settings(const std::filesystem::path& resources_dir);

}  // namespace velmorrane::self_hosted
