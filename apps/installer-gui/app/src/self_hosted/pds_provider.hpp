// Where the accounts that sign in to the home server live.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/base/json_fwd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

enum class PdsProvider { Bluesky, Velmorrane, Local, Custom };

// Fixed addresses and domains of the providers.
inline constexpr std::string_view BLUESKY_APPVIEW_URL = "https://public.api.bsky.app";
inline constexpr std::string_view HOSTED_PDS_URL = "https://pds.velmorrane.app";
inline constexpr std::string_view PRODUCT_DOMAIN = "velmorrane.app";
inline constexpr std::string_view LOCAL_PDS_HANDLE_DOMAIN = "local.velmorrane.app";
inline constexpr std::string_view LOCAL_PDS_URL = "http://127.0.0.1:3000";
inline constexpr std::string_view LOCAL_PDS_PUBLIC_URL = "http://localhost:3000";

// The sentence the page shows for the default provider.
inline constexpr std::string_view BLUESKY_SUMMARY =
    "Sign in with Bluesky handles (for example alice.bsky.social).";

// "bluesky", "velmorrane", "local", "custom".
std::string_view pds_provider_text(PdsProvider provider);

// "Bluesky", "Velmorrane", "Local", "Custom": the provider as the log names it.
std::string_view pds_provider_name(PdsProvider provider);

// Reads the bare string form ("local") or the object form ({"local": null}).
// Any other value fails with the unknown-variant text naming the four
// spellings.
Result<PdsProvider> pds_provider_from_json(const Json& value);

// The endpoints the gateway needs for one provider.
struct ResolvedPdsOAuth {
  std::string atproto_appview_url;
  std::string pds_url;
  std::string pds_public_url;
  std::string pds_handle_domain;
  std::optional<std::string> pds_oauth_issuer_origin;
  bool pds_signup_enabled = false;
};

// What the page shows of the choice (camelCase keys).
struct PdsAuthSettings {
  PdsProvider provider = PdsProvider::Bluesky;
  std::optional<std::string> custom_pds_url;
  std::string summary;
  std::string appview_url;
  std::string pds_public_url;
};
Json pds_auth_settings_to_json(const PdsAuthSettings& settings);

// Checks a custom PDS address and returns its service root (scheme://host).
Result<std::string> normalize_pds_base_url(std::string_view url);

Result<ResolvedPdsOAuth> resolve_pds_oauth(PdsProvider provider,
                                           const std::optional<std::string>& custom_url);

Result<PdsAuthSettings> build_pds_auth_settings(PdsProvider provider,
                                                const std::optional<std::string>& custom_url);

}  // namespace velmorrane::self_hosted
