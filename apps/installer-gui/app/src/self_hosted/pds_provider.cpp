/*
 * Turns a choice of account provider into the endpoints of that provider and the settings the page
 * shows. The choice is read from JSON into the enum; resolve_pds_oauth maps it to addresses,
 * sending a custom address through normalize_pds_base_url first; build_pds_auth_settings starts
 * from that result and adds the summary text. Nothing is kept between calls, and a bad custom
 * address comes back as an error from each step that depends on it.
 */
#include "self_hosted/pds_provider.hpp"

#include "self_hosted/url.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::string_view EXPECTED = "expected one of `bluesky`, `velmorrane`, `local`, `custom`";

// The match is exact, so "Local" with a capital is refused. The spellings must stay equal to those
// of pds_provider_text, or a written setting could not be read back.
std::optional<PdsProvider> from_text(std::string_view text) {
  if (text == "bluesky") return PdsProvider::Bluesky;
  if (text == "velmorrane") return PdsProvider::Velmorrane;
  if (text == "local") return PdsProvider::Local;
  if (text == "custom") return PdsProvider::Custom;
  return std::nullopt;
}

constexpr std::string_view MISSING_HOSTNAME = "PDS URL must include a hostname.";

// Fills in what all four providers share: the Bluesky appview and sign-up switched off. Callers
// choose only the addresses, the handle domain and the issuer.
ResolvedPdsOAuth fixed_provider(std::string_view pds_url, std::string_view public_url,
                                std::string_view handle_domain, std::optional<std::string> issuer) {
  return ResolvedPdsOAuth{.atproto_appview_url = std::string(BLUESKY_APPVIEW_URL),
                          .pds_url = std::string(pds_url),
                          .pds_public_url = std::string(public_url),
                          .pds_handle_domain = std::string(handle_domain),
                          .pds_oauth_issuer_origin = std::move(issuer),
                          .pds_signup_enabled = false};
}

}  // namespace

std::string_view pds_provider_text(PdsProvider provider) {
  switch (provider) {
    case PdsProvider::Bluesky: return "bluesky";
    case PdsProvider::Velmorrane: return "velmorrane";
    case PdsProvider::Local: return "local";
    case PdsProvider::Custom: return "custom";
  }
  return "bluesky";
}

Result<PdsProvider> pds_provider_from_json(const Json& value) {
  std::string name;
  // An object passes only with a single key whose value is null: {"local": null} reads as local,
  // while {"local": 1} is refused as an invalid type before its name is looked at.
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return fail("invalid type: " + json_type_words(value) + ", expected enum PdsProvider");
  }
  if (auto p = from_text(name)) return *p;
  return fail("unknown variant `" + name + "`, " + std::string(EXPECTED));
}

Json pds_auth_settings_to_json(const PdsAuthSettings& settings) {
  Json out = Json::object();
  out["provider"] = pds_provider_text(settings.provider);
  // The key is written even when no address is set, with null as its value.
  out["customPdsUrl"] = settings.custom_pds_url ? Json(*settings.custom_pds_url) : Json(nullptr);
  out["summary"] = settings.summary;
  out["appviewUrl"] = settings.appview_url;
  out["pdsPublicUrl"] = settings.pds_public_url;
  return out;
}

Result<std::string> normalize_pds_base_url(std::string_view url) {
  std::string text = trim(url);
  if (text.empty()) return fail("Enter a PDS URL (for example https://pds.example.com).");
  if (!starts_with(text, "http://") && !starts_with(text, "https://")) text = "https://" + text;
  auto parsed = parse_url(text);
  if (!parsed) return fail("Invalid PDS URL: " + parsed.error());
  if (parsed->host.empty()) return fail(std::string(MISSING_HOSTNAME));
  if (parsed->path != "/" && !parsed->path.empty())
    return fail("PDS URL should be the service root only (no path).");
  return parsed->scheme + "://" + parsed->host;
}

Result<ResolvedPdsOAuth> resolve_pds_oauth(PdsProvider provider,
                                           const std::optional<std::string>& custom_url) {
  switch (provider) {
    case PdsProvider::Bluesky:
      // Bluesky shares the local PDS addresses with Local. The two differ in the handle domain and
      // in the issuer, which is set for Local alone.
      return fixed_provider(LOCAL_PDS_URL, LOCAL_PDS_PUBLIC_URL, LOCAL_PDS_HANDLE_DOMAIN, std::nullopt);
    case PdsProvider::Velmorrane:
      return fixed_provider(HOSTED_PDS_URL, HOSTED_PDS_URL, PRODUCT_DOMAIN, std::nullopt);
    case PdsProvider::Local:
      return fixed_provider(LOCAL_PDS_URL, LOCAL_PDS_PUBLIC_URL, "test", std::string(LOCAL_PDS_PUBLIC_URL));
    case PdsProvider::Custom: break;
  }
  // A missing address becomes empty text, which the check refuses with its request to enter one.
  auto base = normalize_pds_base_url(custom_url.value_or(""));
  if (!base) return base.take_error();
  auto reparsed = parse_url(*base);
  if (!reparsed) return fail("Invalid PDS URL.");
  if (reparsed->host.empty()) return fail(std::string(MISSING_HOSTNAME));
  return fixed_provider(*base, *base, reparsed->host, std::nullopt);
}

Result<PdsAuthSettings> build_pds_auth_settings(PdsProvider provider,
                                                const std::optional<std::string>& custom_url) {
  // Resolving comes first, so Custom without a usable address yields an error and no half-filled
  // settings.
  auto resolved = resolve_pds_oauth(provider, custom_url);
  if (!resolved) return resolved.take_error();
  PdsAuthSettings settings;
  settings.provider = provider;
  switch (provider) {
    case PdsProvider::Bluesky: settings.summary = std::string(BLUESKY_SUMMARY); break;
    case PdsProvider::Velmorrane:
      settings.summary = "Accounts on the Velmorrane PDS at " + std::string(HOSTED_PDS_URL) + ".";
      break;
    case PdsProvider::Local:
      settings.summary = "Local PDS at http://localhost:3000 (handles like alice.test).";
      break;
    case PdsProvider::Custom: settings.summary = "Custom PDS at " + resolved->pds_public_url + "."; break;
  }
  // The address is kept for every provider, not just Custom, and only trimmed, while
  // pds_public_url below holds the checked form. Blank text counts as no address.
  if (custom_url) {
    std::string trimmed = trim(*custom_url);
    if (!trimmed.empty()) settings.custom_pds_url = std::move(trimmed);
  }
  settings.appview_url = resolved->atproto_appview_url;
  settings.pds_public_url = resolved->pds_public_url;
  return settings;
}

std::string_view pds_provider_name(PdsProvider provider) {
  switch (provider) {
    case PdsProvider::Bluesky: return "Bluesky";
    case PdsProvider::Velmorrane: return "Velmorrane";
    case PdsProvider::Local: return "Local";
    case PdsProvider::Custom: return "Custom";
  }
  return "Bluesky";
}

}  // namespace velmorrane::self_hosted
