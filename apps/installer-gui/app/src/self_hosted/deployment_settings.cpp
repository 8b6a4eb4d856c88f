/*
 * Settles which database password an installation uses. Without a cluster a new one is drawn from
 * libsodium's random source; with one, the password is read back from the gateway manifest and
 * must pass is_valid_local_database_password before it is used. Generated passwords have that same
 * form, so one written to the manifest unchanged is accepted by a later installation.
 */
#include "self_hosted/deployment_settings.hpp"

#include <sodium.h>

#include <cstdlib>

#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::size_t LOCAL_DATABASE_PASSWORD_LENGTH = 29;
constexpr std::size_t GENERATED_GROUP_LENGTH = 5;
// With groups of 5 and one underscore between them, 29 characters are 5 * 5 + 4, and (29 + 1) % (5
// + 1) is 0. A length of 30 would leave a remainder of 1, and the generator's loop would overshoot
// it.
static_assert((LOCAL_DATABASE_PASSWORD_LENGTH + 1) % (GENERATED_GROUP_LENGTH + 1) == 0,
              "groups and their underscores fill the password exactly");

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

Result<std::string> stored_password(const std::filesystem::path& gateway_manifest) {
  auto text = read_regular_file(gateway_manifest, MAX_RECORD_BYTES);
  if (!text) return fail(text.error());
  // Only this key matters here; parse errors carry a position, never text.
  auto json = parse_json(*text);
  if (!json) return fail(json.error());
  if (!json->is_object()) return fail("the file is not a JSON object");
  auto it = json->find("postgres_password");
  if (it == json->end() || !it->is_string()) return fail("it has no \"postgres_password\" text");
  std::string password = it->get<std::string>();
  // The message states the expected form and not the value found, since a malformed entry may
  // still be a real password.
  if (!is_valid_local_database_password(password))
    return fail("its \"postgres_password\" is not 29 characters of lower-case words joined by underscores");
  return password;
}

}  // namespace

bool is_valid_local_database_password(std::string_view password) {
  if (password.size() != LOCAL_DATABASE_PASSWORD_LENGTH) return false;
  // Each underscore must sit between two letters: no empty word anywhere.
  for (std::size_t i = 0; i < password.size(); ++i) {
    char c = password[i];
    if (is_lower_letter(c)) continue;
    if (c != '_') return false;
    // Testing i == 0 first keeps password[i - 1] in range. Words may have any length, so 14
    // letters, an underscore and 14 letters pass too, although the generator does not make that
    // shape.
    if (i == 0 || i + 1 == password.size() || password[i - 1] == '_') return false;
  }
  return true;
}

std::string generate_local_database_password() {
  // Without a random source no password can be made; nothing can go on.
  if (sodium_init() < 0) std::abort();
  std::string password;
  password.reserve(LOCAL_DATABASE_PASSWORD_LENGTH);
  // The size grows 5, 11, 17, 23, 29 and stops there; the underscore goes in before each group but
  // the first, so none is left at the end.
  while (password.size() < LOCAL_DATABASE_PASSWORD_LENGTH) {
    if (!password.empty()) password += '_';
    for (std::size_t i = 0; i < GENERATED_GROUP_LENGTH; ++i)
      password += static_cast<char>('a' + randombytes_uniform(26));
  }
  return password;
}

Result<DeploymentSettings> deployment_settings_for_install(const std::filesystem::path& gateway_manifest,
                                                           bool cluster_exists) {
  // The manifest is not even opened here, so one left behind by an earlier installation has no
  // influence on the new password.
  if (!cluster_exists) return DeploymentSettings{generate_local_database_password()};
  auto password = stored_password(gateway_manifest);
  if (!password)
    return fail("The existing PostgreSQL cluster's password cannot be read from " +
                gateway_manifest.string() + ": " + password.error() +
                ". Restore that file, or remove the home server with its data and install again.");
  return DeploymentSettings{std::move(*password)};
}

}  // namespace velmorrane::self_hosted
