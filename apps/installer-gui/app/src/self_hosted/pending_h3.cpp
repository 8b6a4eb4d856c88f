// Stand-ins until the edge host name and PDS provider modules land.
#include "self_hosted/local_hostname.hpp"
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {

// Brings a host name to one spelling for comparing and for building origins: " Home.Example.. "
// becomes "home.example". Blanks go first, since a trailing blank would hide the dots from the
// loop.
std::string normalize_edge_hostname(std::string_view host) {
  std::string s = trim(host);
  while (!s.empty() && s.back() == '.') s.pop_back();
  // Only A to Z is changed, whatever the locale, so the bytes of non-ASCII letters stay as they
  // are.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string migrate_legacy_edge_hostname(std::string_view host) {
  std::string s = normalize_edge_hostname(host);
  // Compared after normalizing, so other letter case or a final dot still matches. Any other name
  // comes back in its normalized form.
  if (s == "home.velmorrane.example") return std::string(DEFAULT_EDGE_HOSTNAME);
  return s;
}

std::vector<std::string> gateway_cors_allowed_origins(std::string_view host, std::uint16_t port) {
  std::string loopback = "http://127.0.0.1:" + std::to_string(port);
  std::string pub = "http://" + normalize_edge_hostname(host) + ":" + std::to_string(port);
  if (pub == loopback) return {loopback};
  return {loopback, pub};
}

Result<ResolvedPdsOAuth> resolve_pds_oauth(PdsProvider provider, const std::optional<std::string>& custom_url) {
  // The values set before the switch are the answer for Bluesky; each other case overwrites only
  // what differs, so the appview stays the same for all.
  ResolvedPdsOAuth r;
  r.atproto_appview_url = "https://appview.example";
  r.pds_url = "http://127.0.0.1:3000";
  r.pds_public_url = "http://localhost:3000";
  r.pds_handle_domain = "local.velmorrane.example";
  switch (provider) {
    case PdsProvider::Bluesky: break;
    case PdsProvider::Velmorrane:
      r.pds_url = r.pds_public_url = "https://pds.velmorrane.example";
      r.pds_handle_domain = "velmorrane.example";
      break;
    case PdsProvider::Local:
      r.pds_handle_domain = "test";
      r.pds_oauth_issuer_origin = "http://localhost:3000";
      break;
    case PdsProvider::Custom: {
      std::string url = trim(custom_url.value_or(""));
      if (url.empty()) return fail("Enter a PDS URL (for example https://pds.example.com).");
      if (!starts_with(url, "http://") && !starts_with(url, "https://")) url = "https://" + url;
      while (!url.empty() && url.back() == '/') url.pop_back();
      r.pds_url = r.pds_public_url = url;
      r.pds_handle_domain = url.substr(url.find("://") + 3);
      break;
    }
  }
  return r;
}

}  // namespace velmorrane::self_hosted
