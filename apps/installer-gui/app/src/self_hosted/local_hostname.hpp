// The edge host name: its normal form, rules, URLs and the hosts-file block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "self_hosted/pds_provider.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/edge_host.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// The name the edge answers to unless the user picks another (shared with the
// desktop app).
using velmorrane::DEFAULT_EDGE_HOSTNAME;
// The default of earlier installations; replaced by the default wherever met.
inline constexpr std::string_view LEGACY_EDGE_HOSTNAME = "edge.velmorrane.app";

// The lines that mark the installer's own block in the hosts file.
inline constexpr std::string_view HOSTS_BEGIN_MARKER = "# BEGIN Velmorrane Installer";
inline constexpr std::string_view HOSTS_END_MARKER = "# END Velmorrane Installer";

// Trimmed, trailing dots removed, lower-cased (full Unicode).
std::string normalize_edge_hostname(std::string_view host);

Result<std::string> validate_edge_hostname(std::string_view host);
bool should_register_in_hosts(std::string_view host);
bool hostname_resolves_to_loopback(std::string_view host);
std::string migrate_legacy_edge_hostname(std::string_view host);
std::string edge_public_base_url(std::string_view host, std::uint16_t port);
std::string health_check_url(std::string_view host, std::uint16_t port);
std::vector<std::string> gateway_cors_allowed_origins(std::string_view host, std::uint16_t port);

struct SelfHostedSettings {
  std::string edge_hostname;
  std::string default_edge_hostname;
  std::string edge_public_url;
  std::string client_edge_url;
  std::string loopback_edge_url;
  bool hostname_resolves_locally = false;
  bool hosts_registered = false;
  PdsAuthSettings pds;
};
Json self_hosted_settings_to_json(const SelfHostedSettings& settings);

Result<SelfHostedSettings> build_settings(std::string_view host, std::uint16_t port, PdsProvider provider,
                                          const std::optional<std::string>& custom_pds_url,
                                          const SystemPaths& paths);

// The hosts-file block as text: whether the block names `host`, and the text
// with an entry for `host` added to the block (the block created when
// missing). `host` is taken as given, already in normal form.
bool hosts_text_has_entry(std::string_view hosts_text, std::string_view host);
std::string add_hosts_entry(std::string_view hosts_text, std::string_view host);

// The text with this name's entry ("127.0.0.1 " and the name, white space
// around it aside) taken out of our blocks (a begin marker and the end marker
// after it, or the end of the file) and blocks left without entries removed.
// Lines outside our blocks, and lines inside that map the name to another
// address, are never removed.
std::string remove_hosts_block(std::string_view hosts_text, std::string_view host);

// The hosts file itself (`paths.hosts_file`): a regular file (links
// followed) of at most MAX_HOSTS_FILE_BYTES, never waited on.
Result<std::string> read_hosts_file(const SystemPaths& paths);
bool hosts_entry_present(std::string_view host, const SystemPaths& paths);
Status ensure_hosts_mapping(std::string_view host, const SystemPaths& paths);
// Names the installer never registers (`should_register_in_hosts` false)
// are never removed either: the machine's own "localhost" lines stay.
Status remove_hosts_mapping(std::string_view host, const SystemPaths& paths);

}  // namespace velmorrane::self_hosted
