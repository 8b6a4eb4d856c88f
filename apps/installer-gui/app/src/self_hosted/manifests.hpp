// The installation's records: the install context, the stored profile and
// the gateway configuration.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "self_hosted/deployment_settings.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/edge_host.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::self_hosted {

inline constexpr std::uint16_t POSTGRES_PORT = 35432;
inline constexpr std::uint16_t GATEWAY_BIND_PORT = 38080;
inline constexpr std::uint16_t EDGE_PUBLIC_PORT = DEFAULT_EDGE_PORT;

// The parameters of one installation.
struct InstallContext {
  std::filesystem::path install_root;
  std::filesystem::path postgres_data_dir;
  std::string edge_hostname;
  std::string hosting_topology = "self_hosted";
  std::string mesh_mode = "private_hardware";
  std::string platform = "macos";
  std::optional<std::string> custom_pds_url;
  std::uint16_t postgres_port = POSTGRES_PORT;
  std::uint16_t gateway_bind_port = GATEWAY_BIND_PORT;
  std::uint16_t edge_public_port = EDGE_PUBLIC_PORT;
  PdsProvider pds_provider = PdsProvider::Bluesky;
};

// The install root's layout and the bounds of its files, by the names the
// engine has always used.
using velmorrane::GATEWAY_MANIFEST_FILE_NAME;
using velmorrane::install_layout;
using velmorrane::InstallLayout;
using velmorrane::MAX_RECORD_BYTES;
using velmorrane::PROFILE_FILE_NAME;
using velmorrane::TRIANGLE_MANIFEST_FILE_NAME;

// The stored record of an installation ("velmorrane-installer-profile.json").
// The desktop app reads it too, so its keys and types are fixed.
struct InstallerProfile {
  std::uint32_t schema_version = 1;
  std::string kind = "velmorrane.installer.profile_v1";
  std::string hosting_topology;
  std::string mesh_mode;
  std::string platform;
  std::uint16_t postgres_port = POSTGRES_PORT;
  std::uint16_t gateway_bind_port = GATEWAY_BIND_PORT;
  std::uint16_t edge_public_port = EDGE_PUBLIC_PORT;
  std::string edge_hostname;
  PdsProvider pds_provider = PdsProvider::Bluesky;
  std::optional<std::string> pds_custom_url;
  std::string postgres_data_dir;
  std::string install_root;
  std::string postgres_source = "os";

  static InstallerProfile from_context(const InstallContext& context);

  // Keys in their fixed order; a missing custom URL leaves its key out.
  Json to_json() const;
  // Strict: a missing required key, a wrong type or a port above 65535 fails
  // with the decoder's description. Unknown keys are ignored.
  static Result<InstallerProfile> from_json(const Json& value);
  // parse_json (duplicate keys rejected) followed by from_json.
  static Result<InstallerProfile> parse(std::string_view text);
};

// The gateway writes its log at this level; the key is the gateway's own.
inline constexpr std::string_view GATEWAY_LOG_FILTER_KEY = "log_filter";

// The gateway service's configuration ("velmorrane-gateway.json").
struct GatewayApplicationManifest {
  std::uint32_t schema_version = 1;
  std::string kind = "velmorrane.gateway.application_v1";
  std::string database_url;
  std::string database_admin_url;
  std::string postgres_password;
  std::string public_base_url;
  std::string host = "127.0.0.1";
  std::uint16_t port = GATEWAY_BIND_PORT;
  std::vector<std::string> cors_allowed_origins;
  std::string log_filter = "info";
  std::string flat_fs_blocks_path;
  std::optional<std::string> deployment_mode;
  std::optional<std::string> atproto_appview_url;
  std::optional<std::string> pds_url;
  std::optional<std::string> pds_public_url;
  std::optional<std::string> pds_handle_domain;
  std::optional<std::string> pds_oauth_issuer_origin;
  std::optional<bool> pds_signup_enabled;

  Json to_json() const;
  static Result<GatewayApplicationManifest> from_json(const Json& value);
  static Result<GatewayApplicationManifest> parse(std::string_view text);
};

// The record of a new installation before its edge and PDS parts are set:
// database URLs carry the password percent-encoded, the gateway listens on
// 127.0.0.1:38080 whatever the context's bind port says.
GatewayApplicationManifest gateway_manifest_for_install(const InstallContext& context,
                                                        const DeploymentSettings& deployment);

// "public_base_url" becomes the loopback edge URL; the host name reaches the
// file only through "cors_allowed_origins".
void apply_gateway_edge_urls(GatewayApplicationManifest& manifest, std::string_view edge_hostname,
                             std::uint16_t edge_public_port);

// Fills the PDS keys from the provider and checks them. The record keeps the
// new values even when the check fails.
Status apply_pds_fields_to_gateway_manifest(GatewayApplicationManifest& manifest, PdsProvider provider,
                                            const std::optional<std::string>& custom_pds_url);

// Fixes a gateway configuration written by an older installer: missing or
// wrong PDS keys, a public base URL that is not the loopback edge URL.
// Answers whether the file was rewritten; a file that needs nothing is not
// touched.
Result<bool> repair_gateway_manifest(const std::filesystem::path& install_root);

// The two stored records, read strictly: "Cannot read {path}: {error}",
// "Invalid installer profile: {error}", "Invalid gateway manifest: {error}".
Result<InstallerProfile> read_installer_profile(const std::filesystem::path& path);
Result<GatewayApplicationManifest> read_gateway_manifest(const std::filesystem::path& path);

// Pretty JSON (two-space indent, no final line break) written through a
// temporary file and a rename; the file ends with mode 0600 because both
// records can carry secrets.
Status write_json_file(const std::filesystem::path& path, const InstallerProfile& profile);
Status write_json_file(const std::filesystem::path& path, const GatewayApplicationManifest& manifest);

// Rebuilds the context of the installation in `install_root` from its
// profile. The paths always come from `install_root`, not from the file.
Result<InstallContext> install_context_from_profile(const std::filesystem::path& install_root);

// Readers for the settings answer: they never fail and log nothing.
PdsProvider load_pds_provider_from_profile(const std::filesystem::path& install_root);
std::optional<std::string> load_custom_pds_url_from_profile(const std::filesystem::path& install_root);
std::optional<std::string> load_edge_hostname_from_profile(const std::filesystem::path& install_root);

// Lays out the install root and writes this Mac's triangle manifest, the
// gateway configuration, the profile and the Caddyfile, in that order. The
// first failure stops it; what was written before stays. The folders under
// the install root are the installer's own: where one is a link or not a
// folder, nothing is written through it and the message names it.
Status write_manifests(const InstallContext& context, const triangle::TriangleDeviceManifestV1& manifest,
                       const DeploymentSettings& deployment);

// `text` as one quoted Caddyfile token that Caddy reads back exactly:
// double quotes with every `"` escaped, or backticks when a backslash comes
// right before a quote or at the end. (Only a text with both such a backslash
// and a backtick has no exact form; it gets the double-quoted one.)
std::string caddyfile_token(std::string_view text);

// The Caddyfile text of the edge (no final line break). Paths are quoted
// tokens.
std::string caddyfile_text(const InstallContext& context);
// Into the install root's "edge" folder, which must be there and be a folder
// of its own (not a link).
Status write_caddyfile(const InstallContext& context);

// Copies a folder tree; files replace what is there through a temporary file
// and a rename, so a program that is running can be replaced. The
// destination's parent is taken as it is; the destination and every folder
// below it are made where missing and must not be links.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the web files, the programs and the extra edge files from the
// installer's resources folder into the install root. Nothing is deleted.
Status stage_bundled_artifacts(const std::filesystem::path& install_root,
                               const std::optional<std::filesystem::path>& resources_dir);

}  // namespace velmorrane::self_hosted
