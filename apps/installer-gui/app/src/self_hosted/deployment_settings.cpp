#include "self_hosted/deployment_settings.hpp"

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::size_t LOCAL_DATABASE_PASSWORD_LENGTH = 29;

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool is_valid_local_database_password(std::string_view password) {
  if (password.size() != LOCAL_DATABASE_PASSWORD_LENGTH) return false;
  // Each underscore must sit between two letters: no empty word anywhere.
  for (std::size_t i = 0; i < password.size(); ++i) {
    char c = password[i];
    if (is_lower_letter(c)) continue;
    if (c != '_') return false;
    if (i == 0 || i + 1 == password.size() || password[i - 1] == '_') return false;
  }
  return true;
}

Result<DeploymentSettings> load_deployment_settings(const std::filesystem::path& resources_dir) {
  const auto path = resources_dir / DEPLOYMENT_SETTINGS_FILE_NAME;
  auto text = read_file(path);
  if (!text) return fail("Cannot read " + path.string() + ": " + text.error());
  // Parse errors carry a position and a reason only, never the file's text.
  auto json = parse_json(*text);
  if (!json) return fail("Invalid deployment settings " + path.string() + ": " + json.error());
  JsonObjectReader reader(*json, "struct DeploymentSettings");
  auto password = reader.string("local_database_password");
  if (!password) return fail("Invalid deployment settings " + path.string() + ": " + password.error());
  if (!is_valid_local_database_password(*password))
    return fail("Invalid deployment settings " + path.string() +
                ": local_database_password must be 29 characters of lower-case words joined by underscores");
  return DeploymentSettings{std::move(*password)};
}

}  // namespace velmorrane::self_hosted
