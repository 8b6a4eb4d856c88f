// What one installation of the home server settles once and keeps: the
// password of its PostgreSQL application role. Each new cluster gets a
// password of its own; an installation over an existing cluster keeps the
// one the gateway configuration already holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

struct DeploymentSettings {
  // The password of the home server's PostgreSQL application role, handed to
  // the role at cluster set-up and to the gateway in its configuration (the
  // only place it is stored, mode 0600). Secret: never logged or shown.
  std::string local_database_password;
};

// Lower-case words joined by single underscores, 29 characters in all.
bool is_valid_local_database_password(std::string_view password);

// A fresh password of that form from the system's random source: five groups
// of five random lower-case letters (about 117 bits).
std::string generate_local_database_password();

// The settings of an installation whose gateway configuration is
// `gateway_manifest`: with no cluster yet (`cluster_exists` false) a new
// password; over an existing cluster the password in the configuration's
// "postgres_password", which the cluster's role was made with. An existing
// cluster whose password cannot be read back (no configuration, no such key,
// a value not of the password's form) fails: a new password would lock the
// gateway out. Messages never quote the file.
Result<DeploymentSettings> deployment_settings_for_install(const std::filesystem::path& gateway_manifest,
                                                           bool cluster_exists);

}  // namespace velmorrane::self_hosted
