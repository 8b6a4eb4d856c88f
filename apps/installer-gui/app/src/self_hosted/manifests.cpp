/*
 * Turns the choices for one installation into the files under its install root and reads them back
 * later. An InstallContext becomes the gateway configuration, the stored profile and the
 * Caddyfile; install_context_from_profile goes the other way, so later changes start from the
 * profile on disk. No state is kept in memory between calls: the files are the shared state, and
 * records are read strictly except where a loader falls back to a default. The second half copies
 * bundled programs and web files into the same root, one renamed file at a time. The "edge" folder
 * has to exist before write_caddyfile runs, which is why write_manifests makes the folders first.
 */
#include "self_hosted/manifests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "self_hosted/install_folders.hpp"
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/url.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/fd.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_TARGET = "velmorrane_installer_gui::self_hosted::manifests";
constexpr std::string_view PROFILE_WHAT = "struct InstallerProfile";
constexpr std::string_view GATEWAY_WHAT = "struct GatewayApplicationManifest";
// The database URLs, the gateway's host, the edge URL and the Caddyfile share this one spelling.
// repair_gateway_manifest compares the edge URL as text, so "localhost" in one place would count
// as a difference.
constexpr std::string_view LOOPBACK = "127.0.0.1";

// Reads one typed member into `target`, or returns the decoder's message.
#define READ_MEMBER(target, expr)          \
  do {                                     \
    auto read_ = (expr);                   \
    if (!read_) return read_.take_error(); \
    target = std::move(*read_);            \
  } while (0)

std::string loopback_edge_url(std::uint16_t port) {
  return "http://" + std::string(LOOPBACK) + ":" + std::to_string(port);
}

// An absent value leaves its key out instead of writing null; an empty string is a value and is
// written.
void put_optional(Json& object, std::string_view key, const std::optional<std::string>& value) {
  if (value) object[std::string(key)] = *value;
}

// A missing key fails, while an empty array is accepted and gives an empty vector. One element
// that is not a string rejects the whole list.
Result<std::vector<std::string>> string_array(const JsonObjectReader& reader, std::string_view key) {
  if (auto c = reader.check(); !c) return c.take_error();
  const Json* value = reader.find(key);
  if (!value) return fail("missing field `" + std::string(key) + "`");
  auto wrong = [&](const Json& v, std::string_view expected) {
    return fail("invalid type: " + json_type_words(v) + ", expected " + std::string(expected) + " for `" +
                std::string(key) + "`");
  };
  if (!value->is_array()) return wrong(*value, "a sequence");
  std::vector<std::string> out;
  for (const auto& element : *value) {
    if (!element.is_string()) return wrong(element, "a string");
    out.push_back(element.get<std::string>());
  }
  return out;
}

// Turning the record into text can throw, which becomes a failed Status here. The file is touched
// only once the whole text exists, so such a failure leaves the old record in place.
Status write_record(const fs::path& path, const Json& record) {
  std::string text;
  try {
    text = to_pretty_json(record);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return write_file_atomic(path, text, FileMode::Private);
}

// Shared by both record types; `Record` needs a static `parse` that answers a Result. The two
// messages keep a file that cannot be read apart from one whose content is refused, and `invalid`
// is put before the decoder's text as it is, so it has to bring its own colon and space.
template <class Record>
Result<Record> read_record(const fs::path& path, std::string_view invalid) {
  auto text = read_regular_file(path, MAX_RECORD_BYTES);
  if (!text) return fail("Cannot read " + path.string() + ": " + text.error());
  auto record = Record::parse(*text);
  if (!record) return fail(std::string(invalid) + record.error());
  return record;
}

Result<InstallerProfile> read_profile(const fs::path& install_root) {
  return read_installer_profile(install_layout(install_root).profile);
}

// `folder`, somewhere below `base`, made where missing (links followed); one
// made here gets `mode`.
Status make_own_folder(const fs::path& base, const fs::path& folder,
                       std::optional<mode_t> mode = std::nullopt) {
  // The relative path is worked out from the text alone, without looking at the disk: "/a/root"
  // and "/a/root/edge" give "edge". `folder` therefore has to be spelled with `base` as its
  // beginning.
  auto made = open_own_folder(base, folder.lexically_relative(base), MissingFolder::Create, mode);
  if (!made) return made.take_error();
  return {};
}

}  // namespace

Result<InstallerProfile> read_installer_profile(const fs::path& path) {
  return read_record<InstallerProfile>(path, "Invalid installer profile: ");
}

Result<GatewayApplicationManifest> read_gateway_manifest(const fs::path& path) {
  return read_record<GatewayApplicationManifest>(path, "Invalid gateway manifest: ");
}

// ---- Installer profile ------------------------------------------------------

InstallerProfile InstallerProfile::from_context(const InstallContext& context) {
  // schema_version, kind and postgres_source have no counterpart in the context and keep the
  // defaults of the struct.
  InstallerProfile p;
  p.hosting_topology = context.hosting_topology;
  p.mesh_mode = context.mesh_mode;
  p.platform = context.platform;
  p.postgres_port = context.postgres_port;
  p.gateway_bind_port = context.gateway_bind_port;
  p.edge_public_port = context.edge_public_port;
  p.edge_hostname = context.edge_hostname;
  p.pds_provider = context.pds_provider;
  p.pds_custom_url = context.custom_pds_url;
  // Both paths are stored for whoever reads the file; install_context_from_profile does not take
  // them back.
  p.postgres_data_dir = context.postgres_data_dir.string();
  p.install_root = context.install_root.string();
  return p;
}

// The key names have to match those in from_json, which refuses a profile lacking a required one.
// The provider is stored as text, not as the enum's number, so reordering the enum does not change
// the meaning of stored files.
Json InstallerProfile::to_json() const {
  Json j = Json::object();
  j["schema_version"] = schema_version;
  j["kind"] = kind;
  j["hosting_topology"] = hosting_topology;
  j["mesh_mode"] = mesh_mode;
  j["platform"] = platform;
  j["postgres_port"] = postgres_port;
  j["gateway_bind_port"] = gateway_bind_port;
  j["edge_public_port"] = edge_public_port;
  j["edge_hostname"] = edge_hostname;
  j["pds_provider"] = std::string(pds_provider_text(pds_provider));
  put_optional(j, "pds_custom_url", pds_custom_url);
  j["postgres_data_dir"] = postgres_data_dir;
  j["install_root"] = install_root;
  j["postgres_source"] = postgres_source;
  return j;
}

// Each READ_MEMBER leaves the function at the first member that fails, so a half-filled profile is
// not handed out, and the order of the lines decides which of several errors is reported.
Result<InstallerProfile> InstallerProfile::from_json(const Json& value) {
  JsonObjectReader r(value, std::string(PROFILE_WHAT));
  if (auto c = r.check(); !c) return c.take_error();
  InstallerProfile p;
  READ_MEMBER(p.schema_version, r.u32("schema_version"));
  READ_MEMBER(p.kind, r.string("kind"));
  READ_MEMBER(p.hosting_topology, r.string("hosting_topology"));
  READ_MEMBER(p.mesh_mode, r.string("mesh_mode"));
  READ_MEMBER(p.platform, r.string("platform"));
  READ_MEMBER(p.postgres_port, r.u16("postgres_port"));
  READ_MEMBER(p.gateway_bind_port, r.u16("gateway_bind_port"));
  READ_MEMBER(p.edge_public_port, r.u16("edge_public_port"));
  READ_MEMBER(p.edge_hostname, r.string("edge_hostname"));
  // The provider may be missing, and the profile then keeps Bluesky from the struct's default. A
  // provider that is present but not understood still fails the whole profile.
  if (const Json* provider = r.find("pds_provider"))
    READ_MEMBER(p.pds_provider, pds_provider_from_json(*provider));
  READ_MEMBER(p.pds_custom_url, r.optional_string("pds_custom_url"));
  READ_MEMBER(p.postgres_data_dir, r.string("postgres_data_dir"));
  READ_MEMBER(p.install_root, r.string("install_root"));
  READ_MEMBER(p.postgres_source, r.string("postgres_source"));
  return p;
}

Result<InstallerProfile> InstallerProfile::parse(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return json.take_error();
  return from_json(*json);
}

Status write_json_file(const fs::path& path, const InstallerProfile& profile) {
  return write_record(path, profile.to_json());
}

Status write_json_file(const fs::path& path, const GatewayApplicationManifest& manifest) {
  return write_record(path, manifest.to_json());
}

Result<InstallContext> install_context_from_profile(const fs::path& install_root) {
  auto profile = read_profile(install_root);
  if (!profile) return profile.take_error();
  InstallContext c;
  c.install_root = install_root;
  c.postgres_data_dir = install_layout(install_root).postgres;
  // The name passes through the migration on reading, so the context can hold the current default
  // host name while the file still holds an older one. Nothing is written back here.
  c.edge_hostname = migrate_legacy_edge_hostname(profile->edge_hostname);
  c.hosting_topology = profile->hosting_topology;
  c.mesh_mode = profile->mesh_mode;
  c.platform = profile->platform;
  c.postgres_port = profile->postgres_port;
  c.gateway_bind_port = profile->gateway_bind_port;
  c.edge_public_port = profile->edge_public_port;
  c.pds_provider = profile->pds_provider;
  c.custom_pds_url = profile->pds_custom_url;
  return c;
}

// A missing, unreadable or invalid profile answers Bluesky, so the caller cannot tell that case
// from a stored choice of Bluesky. One bad field anywhere in the profile is enough, because the
// reading is strict.
PdsProvider load_pds_provider_from_profile(const fs::path& install_root) {
  auto profile = read_profile(install_root);
  return profile ? profile->pds_provider : PdsProvider::Bluesky;
}

// No answer means either that no custom URL is stored or that the profile could not be read.
std::optional<std::string> load_custom_pds_url_from_profile(const fs::path& install_root) {
  auto profile = read_profile(install_root);
  return profile ? profile->pds_custom_url : std::nullopt;
}

std::optional<std::string> load_edge_hostname_from_profile(const fs::path& install_root) {
  // Only the host name matters here, so a profile that fails the strict
  // reading still gives it.
  auto text = read_regular_file(install_layout(install_root).profile, MAX_RECORD_BYTES);
  if (!text) return std::nullopt;
  // A key given twice does not stop this reading; the last one counts, where
  // read_installer_profile would refuse the file.
  auto json = parse_json(*text, DuplicateKeys::LastWins);
  if (!json || !json->is_object()) return std::nullopt;
  auto it = json->find("edge_hostname");
  if (it == json->end() || !it->is_string()) return std::nullopt;
  return migrate_legacy_edge_hostname(it->get<std::string>());
}

// ---- Gateway configuration --------------------------------------------------

Json GatewayApplicationManifest::to_json() const {
  Json j = Json::object();
  j["schema_version"] = schema_version;
  j["kind"] = kind;
  j["database_url"] = database_url;
  j["database_admin_url"] = database_admin_url;
  // The password stands in this file three times: as it is here, and percent-encoded inside both
  // database URLs. A change of password has to reach all three.
  j["postgres_password"] = postgres_password;
  j["public_base_url"] = public_base_url;
  j["host"] = host;
  j["port"] = port;
  j["cors_allowed_origins"] = cors_allowed_origins;
  // The key comes from the shared constant that from_json also uses, so writing and reading cannot
  // drift apart.
  j[std::string(GATEWAY_LOG_FILTER_KEY)] = log_filter;
  j["flat_fs_blocks_path"] = flat_fs_blocks_path;
  put_optional(j, "deployment_mode", deployment_mode);
  put_optional(j, "atproto_appview_url", atproto_appview_url);
  put_optional(j, "pds_url", pds_url);
  put_optional(j, "pds_public_url", pds_public_url);
  put_optional(j, "pds_handle_domain", pds_handle_domain);
  put_optional(j, "pds_oauth_issuer_origin", pds_oauth_issuer_origin);
  // This tests whether a value is present, not what it is: a stored false is written as false, and
  // only an unset one leaves the key out.
  if (pds_signup_enabled) j["pds_signup_enabled"] = *pds_signup_enabled;
  return j;
}

// Only presence and types are checked, not whether the PDS keys make sense together. A file
// without atproto_appview_url therefore still loads, and repair_gateway_manifest depends on that
// to be able to fix it.
Result<GatewayApplicationManifest> GatewayApplicationManifest::from_json(const Json& value) {
  JsonObjectReader r(value, std::string(GATEWAY_WHAT));
  if (auto c = r.check(); !c) return c.take_error();
  GatewayApplicationManifest m;
  READ_MEMBER(m.schema_version, r.u32("schema_version"));
  READ_MEMBER(m.kind, r.string("kind"));
  READ_MEMBER(m.database_url, r.string("database_url"));
  READ_MEMBER(m.database_admin_url, r.string("database_admin_url"));
  READ_MEMBER(m.postgres_password, r.string("postgres_password"));
  READ_MEMBER(m.public_base_url, r.string("public_base_url"));
  READ_MEMBER(m.host, r.string("host"));
  READ_MEMBER(m.port, r.u16("port"));
  READ_MEMBER(m.cors_allowed_origins, string_array(r, "cors_allowed_origins"));
  READ_MEMBER(m.log_filter, r.string(GATEWAY_LOG_FILTER_KEY));
  READ_MEMBER(m.flat_fs_blocks_path, r.string("flat_fs_blocks_path"));
  READ_MEMBER(m.deployment_mode, r.optional_string("deployment_mode"));
  READ_MEMBER(m.atproto_appview_url, r.optional_string("atproto_appview_url"));
  READ_MEMBER(m.pds_url, r.optional_string("pds_url"));
  READ_MEMBER(m.pds_public_url, r.optional_string("pds_public_url"));
  READ_MEMBER(m.pds_handle_domain, r.optional_string("pds_handle_domain"));
  READ_MEMBER(m.pds_oauth_issuer_origin, r.optional_string("pds_oauth_issuer_origin"));
  READ_MEMBER(m.pds_signup_enabled, r.optional_boolean("pds_signup_enabled"));
  return m;
}

#undef READ_MEMBER

Result<GatewayApplicationManifest> GatewayApplicationManifest::parse(std::string_view text) {
  auto json = parse_json(text);
  if (!json) return json.take_error();
  return from_json(*json);
}

// The result is not ready to be written: public_base_url and the CORS origins are still empty and
// the PDS keys unset. write_manifests fills them with apply_gateway_edge_urls and
// apply_pds_fields_to_gateway_manifest before it saves the record.
GatewayApplicationManifest gateway_manifest_for_install(const InstallContext& context,
                                                        const DeploymentSettings& deployment) {
  const std::string& password = deployment.local_database_password;
  const std::string database_host =
      "@" + std::string(LOOPBACK) + ":" + std::to_string(context.postgres_port) + "/velmorrane";
  GatewayApplicationManifest m;
  // Without the encoding, a character such as "@" or "/" in the password would be taken for the
  // end of the credentials: "p@ss" has to appear as "p%40ss".
  m.database_url =
      "postgres://velmorrane_gateway:" + percent_encode(password, is_url_unreserved) + database_host;
  m.database_admin_url =
      "postgres://velmorrane:" + percent_encode(password, is_url_unreserved) + database_host;
  // The plain password, not the encoded form the URLs carry.
  m.postgres_password = password;
  m.host = std::string(LOOPBACK);
  // caddyfile_text sends its requests to this same constant. Taking the port from the context in
  // only one of the two places would make the edge miss the gateway.
  m.port = GATEWAY_BIND_PORT;
  m.log_filter = "info";
  m.flat_fs_blocks_path = install_layout(context.install_root).data_blocks.string();
  // With another topology the key stays out of the file altogether.
  if (context.hosting_topology == "self_hosted") m.deployment_mode = "self_hosted";
  return m;
}

// Only the base URL and the CORS origins change, so this works on a record fresh from
// gateway_manifest_for_install as well as on one loaded for repair.
void apply_gateway_edge_urls(GatewayApplicationManifest& manifest, std::string_view edge_hostname,
                             std::uint16_t edge_public_port) {
  manifest.public_base_url = loopback_edge_url(edge_public_port);
  manifest.cors_allowed_origins = gateway_cors_allowed_origins(edge_hostname, edge_public_port);
  installer::logging::debug(LOG_TARGET, "Gateway edge URLs applied",
                            {{"public_base_url", url_for_log(manifest.public_base_url)},
                             {"edge_hostname", std::string(edge_hostname)},
                             {"cors", to_compact_json(Json(manifest.cors_allowed_origins))}});
}

Status apply_pds_fields_to_gateway_manifest(GatewayApplicationManifest& manifest, PdsProvider provider,
                                            const std::optional<std::string>& custom_pds_url) {
  // When the provider cannot be resolved, the record is still untouched; from the next line on, a
  // failure leaves it changed. Callers therefore save it only after success.
  auto resolved = resolve_pds_oauth(provider, custom_pds_url);
  if (!resolved) return resolved.take_error();
  manifest.atproto_appview_url = resolved->atproto_appview_url;
  manifest.pds_url = resolved->pds_url;
  manifest.pds_public_url = resolved->pds_public_url;
  manifest.pds_handle_domain = resolved->pds_handle_domain;
  manifest.pds_oauth_issuer_origin = resolved->pds_oauth_issuer_origin;
  manifest.pds_signup_enabled = resolved->pds_signup_enabled;

  // These four have to hold text; the issuer origin and the signup switch may stay unset. The
  // table holds pointers into `manifest`, so it checks the values just assigned.
  const std::pair<std::string_view, const std::optional<std::string>*> required[] = {
      {"atproto_appview_url", &manifest.atproto_appview_url},
      {"pds_url", &manifest.pds_url},
      {"pds_public_url", &manifest.pds_public_url},
      {"pds_handle_domain", &manifest.pds_handle_domain},
  };
  for (const auto& [field, value] : required) {
    // A value of nothing but white space counts as missing too.
    if (!*value || trim(**value).empty()) return fail("Gateway manifest missing " + std::string(field));
  }
  // Both values are dereferenced here, which relies on the loop above having returned if either
  // was unset. The comparison is by exact text, so a slash at the end makes two URLs different.
  if (*manifest.atproto_appview_url == *manifest.pds_url)
    return fail(
        "Gateway manifest atproto_appview_url must not equal pds_url (use the public AppView for Bluesky "
        "handles)");
  return {};
}

Result<bool> repair_gateway_manifest(const fs::path& install_root) {
  const auto path = install_layout(install_root).gateway_manifest;
  // No configuration yet is not an error; there is simply nothing to repair.
  if (!is_file(path)) return false;
  auto manifest = read_gateway_manifest(path);
  if (!manifest) return manifest.take_error();

  // A profile that cannot be read does not stop the repair. The port and host name then fall back
  // to the defaults, the provider to Bluesky and the custom URL to none.
  auto context = install_context_from_profile(install_root);
  const PdsProvider provider = load_pds_provider_from_profile(install_root);
  const auto custom_url = load_custom_pds_url_from_profile(install_root);
  const std::uint16_t edge_port = context ? context->edge_public_port : EDGE_PUBLIC_PORT;
  const std::string edge_host = context ? context->edge_hostname : std::string(DEFAULT_EDGE_HOSTNAME);

  // Two signs start a PDS repair: no AppView URL, or one equal to the PDS URL. The other PDS keys
  // are not looked at here, but are all set again once the repair runs.
  const bool pds_repair = !manifest->atproto_appview_url ||
                          (manifest->pds_url && *manifest->atproto_appview_url == *manifest->pds_url);
  const bool loopback_repair = manifest->public_base_url != loopback_edge_url(edge_port);
  if (!pds_repair && !loopback_repair) return false;

  if (pds_repair) {
    // A failure here returns before anything is written, so the file on disk stays as it was.
    if (auto applied = apply_pds_fields_to_gateway_manifest(*manifest, provider, custom_url); !applied)
      return applied.take_error();
  }
  if (loopback_repair) apply_gateway_edge_urls(*manifest, edge_host, edge_port);
  if (auto written = write_json_file(path, *manifest); !written) return written.take_error();

  installer::logging::info(LOG_TARGET, "Repaired gateway manifest",
                           {{"pds_repair", pds_repair ? "true" : "false"},
                            {"loopback_repair", loopback_repair ? "true" : "false"},
                            {"public_base_url", url_for_log(manifest->public_base_url)},
                            {"gateway_path", path.string()}});
  return true;
}

// ---- Install root -----------------------------------------------------------

Status write_manifests(const InstallContext& context, const triangle::TriangleDeviceManifestV1& manifest,
                       const DeploymentSettings& deployment) {
  const auto layout = install_layout(context.install_root);
  // The folders are judged before the first one is made or any file is written, so a refused
  // layout leaves the install root unchanged.
  if (auto judged = check_install_folders(layout); !judged) return judged;
  // "edge" has to be among these, because write_caddyfile at the end opens that folder and does
  // not create it.
  for (const auto& folder : {layout.data_blocks, layout.edge, layout.web}) {
    if (auto made = make_own_folder(layout.root, folder); !made) return made;
  }
  // The log folder is made apart from the others because it gets a mode of its own.
  if (auto made = make_own_folder(layout.root, layout.logs, LOGS_FOLDER_MODE); !made) return made;
  if (auto s = triangle::write_triangle_json(layout.triangle_manifest, manifest); !s) return s;

  // The gateway record is completed in memory first. If the PDS settings are refused, no
  // half-filled configuration reaches the disk and an earlier one stays.
  auto gateway = gateway_manifest_for_install(context, deployment);
  apply_gateway_edge_urls(gateway, context.edge_hostname, context.edge_public_port);
  if (auto s = apply_pds_fields_to_gateway_manifest(gateway, context.pds_provider, context.custom_pds_url);
      !s)
    return s;
  if (auto s = write_json_file(layout.gateway_manifest, gateway); !s) return s;

  // Written after the gateway configuration, so a first installation that fails earlier leaves no
  // profile behind for the loaders to find.
  if (auto s = write_json_file(layout.profile, InstallerProfile::from_context(context)); !s) return s;
  return write_caddyfile(context);
}

// ---- Caddyfile --------------------------------------------------------------

std::string caddyfile_token(std::string_view text) {
  // Inside double quotes Caddy turns only \" into a quote and keeps every
  // other backslash as it is, so only quotes are escaped. A backslash right
  // before a quote or at the very end cannot be written that way; such a text
  // goes between backticks, where Caddy takes everything literally.
  bool backslash_before_quote = !text.empty() && text.back() == '\\';
  // Starts at the second character because each step looks at the one before it. An empty text
  // skips the loop and comes out as a pair of double quotes.
  for (std::size_t i = 1; i < text.size(); ++i)
    if (text[i] == '"' && text[i - 1] == '\\') backslash_before_quote = true;
  // A text ending in a backslash, such as `dir\`, would become "dir\" in double quotes, where
  // Caddy takes the last quote for an escaped one and reads on past the token. The backticks are
  // possible only when the text holds none itself.
  if (backslash_before_quote && text.find('`') == std::string_view::npos)
    return "`" + std::string(text) + "`";
  // The text say "hi" comes out as "say \"hi\"".
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string caddyfile_text(const InstallContext& context) {
  const std::string port = std::to_string(context.edge_public_port);
  // The fixed gateway port, not the context's gateway_bind_port, because
  // gateway_manifest_for_install makes the gateway listen there whatever the context says.
  const std::string gateway = std::string(LOOPBACK) + ":" + std::to_string(GATEWAY_BIND_PORT);
  // A path may hold spaces, quotes or backslashes; as one quoted token Caddy
  // reads it back exactly.
  const std::string webroot = caddyfile_token(install_layout(context.install_root).web.string());
  // The site speaks plain HTTP, so Caddy's automatic certificates and redirects are turned off.
  // The two `handle` blocks go to the gateway with their path unchanged, and everything else is
  // served from the web folder. Caddy sorts `handle` before `file_server` whatever their order in
  // the text, so a file under "api" in the web folder does not hide the gateway.
  const std::string lines[] = {
      "{",
      "    auto_https off",
      // No administration endpoint: every account of the machine could reach
      // it on the loopback and load a configuration of its own into the
      // user's edge. Nothing needs it: the edge runs from this file, and
      // launchd starts and stops it with signals.
      "    admin off",
      "}",
      "",
      "http://" + context.edge_hostname + ":" + port + ", http://" + std::string(LOOPBACK) + ":" + port +
          " {",
      // The site addresses only pick requests by their Host; without this the
      // edge would answer every address of the machine. The host name is
      // registered for the loopback address, and the desktop app comes in there.
      "    bind " + std::string(LOOPBACK),
      "    root * " + webroot,
      "    file_server",
      "    handle /api/* {",
      "        reverse_proxy " + gateway,
      "    }",
      "    handle /.well-known/* {",
      "        reverse_proxy " + gateway,
      "    }",
      "}",
  };
  std::string text;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

Status write_caddyfile(const InstallContext& context) {
  const auto layout = install_layout(context.install_root);
  // Opening the folder is the precondition check: a missing "edge" is an error here rather than
  // something to create.
  auto edge = open_own_folder(layout.root, layout.edge.lexically_relative(layout.root), MissingFolder::Fail);
  if (!edge) return edge.take_error();
  if (auto written = write_file_atomic(layout.caddyfile, caddyfile_text(context)); !written)
    return fail("Cannot write " + layout.caddyfile.string() + ": " + written.error());
  return {};
}

// ---- Staging ----------------------------------------------------------------

namespace {

// One mebibyte. copy_bytes keeps it on the heap, as it would not fit the default stack of a
// secondary thread on macOS.
constexpr std::size_t COPY_BUFFER_BYTES = std::size_t{1} << 20;

// Every byte of `in` appended to `out`. Fails with the system's error text.
Status copy_bytes(int in, int out) {
  std::vector<char> buffer(COPY_BUFFER_BYTES);
  while (true) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    // A signal can interrupt the call before any byte is read; that is no failure, so the read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) return {};
    // A write may take fewer bytes than offered. If 1000 were read and the first write takes 600,
    // the next one starts at offset 600 with the remaining 400.
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(out, buffer.data() + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      put += n;
    }
  }
}

// The new bytes go to a fresh file beside the target, which is then renamed
// over it: a program that is running keeps its old file, where writing into
// it in place would fail. The fresh file stays the user's alone (0600) while
// its bytes go in, and gets its final mode through its own descriptor, so no
// other account can open it for writing at any moment, whatever the source's
// mode.
Status copy_file_replacing(const fs::path& source, const fs::path& target) {
  // Opened without waiting: a FIFO under the name cannot hold the install.
  base::Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.open()) return fail(os_error_text(errno));
  struct stat info {};
  // The open descriptor is examined, not the name, so the file that is judged is the very one that
  // gets copied.
  if (::fstat(in.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // Now that it is known to be a regular file, O_NONBLOCK is dropped. F_SETFL leaves the access
  // mode alone, and close-on-exec is a descriptor flag that it does not touch.
  if (::fcntl(in.get(), F_SETFL, 0) != 0) return fail(os_error_text(errno));

  // The fresh file has to lie in the target's own folder, because rename works only within one
  // file system. A bare file name has no parent and means the current folder.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // A non-const string, because mkostemp writes the chosen name over the six X's: "bin/caddy" may
  // become "bin/.caddy.staging-a1B2c3". The later rename and unlink need that final name.
  std::string name = (dir / ("." + target.filename().string() + ".staging-XXXXXX")).string();
  base::Fd out(::mkostemp(name.data(), O_CLOEXEC));  // O_EXCL, 0600
  if (!out.open()) return fail(os_error_text(errno));
  // Callers build the failed Status before this runs, so its text still comes from the call that
  // failed and not from the close or unlink in here.
  auto abandon = [&](Status failed) {
    out.reset();
    ::unlink(name.c_str());
    return failed;
  };
  if (auto copied = copy_bytes(in.get(), out.get()); !copied) return abandon(std::move(copied));
  // A bundled file made under a loose umask stays this user's to change.
  const mode_t mode = info.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH};
  // fchmod sets the mode exactly, without the umask: a source with 0775 ends as 0755, one with
  // 0666 as 0644.
  if (::fchmod(out.get(), mode) != 0) return abandon(fail(os_error_text(errno)));
  // A late write error may show up only on closing, so the result is checked while the old target
  // is still in place. release() gives up the descriptor, which keeps abandon from closing it a
  // second time.
  if (::close(out.release()) != 0) return abandon(fail(os_error_text(errno)));
  // The target switches from the old file to the complete new one in a single step. If the target
  // is a link, the link itself is replaced and not the file it points to.
  if (::rename(name.c_str(), target.c_str()) != 0) return abandon(fail(os_error_text(errno)));
  return {};
}

}  // namespace

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  // Only the last part of the path is made here: "/r/web/css" opens "css" below "/r/web". Deeper
  // levels come from the recursion.
  auto folder = open_own_folder(parent, destination.lexically_relative(parent), MissingFolder::Create);
  if (!folder) return folder.take_error();
  // The user's link may lead to a folder of root's, which only root may
  // write in: the failure then names the folder, not only the system's text.
  if (::faccessat(folder->get(), ".", W_OK, AT_EACCESS) != 0)
    return fail("Cannot write in the folder " + destination.string() + ": " + os_error_text(errno));
  fs::directory_iterator it(source, ec);
  if (ec) return fail(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    // The entry itself is examined, without following a link. A link to a file is copied as that
    // file's content, while a link to a folder reaches copy_file_replacing and fails there as a
    // directory.
    const auto type = entry.symlink_status(ec);
    if (ec) return fail(ec.message());
    const fs::path target = destination / entry.path().filename();
    Status copied = fs::is_directory(type) ? copy_dir_recursive(entry.path(), target)
                                           : copy_file_replacing(entry.path(), target);
    // The first failure ends the whole copy; files already replaced stay replaced.
    if (!copied) return copied;
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop as if all
  // entries were done. Without this check, a listing cut short would count as a complete copy.
  if (ec) return fail(ec.message());
  return {};
}

Status stage_bundled_artifacts(const fs::path& install_root, const std::optional<fs::path>& resources_dir) {
  // Without a resources folder there is nothing to stage, and that is a success; the same goes for
  // each of the three subfolders when it is missing.
  if (!resources_dir) return {};
  const auto layout = install_layout(install_root);
  std::error_code ec;
  if (is_folder(*resources_dir / "web")) {
    if (auto s = copy_dir_recursive(*resources_dir / "web", layout.web); !s) return s;
  }
  // The "bin" folder is made even when no programs are bundled.
  if (auto made = make_own_folder(layout.root, layout.bin); !made) return made;
  if (is_folder(*resources_dir / "bin")) {
    if (auto s = copy_dir_recursive(*resources_dir / "bin", layout.bin); !s) return s;
  }
  const fs::path edge = *resources_dir / "edge";
  if (!is_folder(edge)) return {};
  if (auto made = make_own_folder(layout.root, layout.edge); !made) return made;
  // A listing problem here only means fewer extra edge files.
  fs::directory_iterator it(edge, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename();
    // The Caddyfile of an installation is generated by write_caddyfile from its own host name,
    // port and paths; a bundled one copied over it would replace those settings.
    if (name == "Caddyfile") continue;
    const fs::path target = layout.edge / name;
    // Unlike in copy_dir_recursive, a link is followed here, so a linked folder directly under
    // "edge" is copied as a tree. A failed copy is reported, although a failed listing is not.
    Status copied = fs::is_directory(it->path(), ec) ? copy_dir_recursive(it->path(), target)
                                                     : copy_file_replacing(it->path(), target);
    if (!copied) return copied;
  }
  return {};
}

}  // namespace velmorrane::self_hosted
