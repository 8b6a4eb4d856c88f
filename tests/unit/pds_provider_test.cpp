/*
 * Checks how a choice of PDS and an optional custom URL become a service root, a set of endpoints,
 * a settings summary and its JSON, and how the choice is read back from JSON. The tests are
 * tables: a row holds its input and either the expected value or the exact error text, and a loop
 * runs the call on each. They share only two message constants, because a bad custom URL must give
 * the same message whether it is normalised directly or reached through the endpoints or settings.
 * No test depends on another having run.
 */
#include "self_hosted/pds_provider.hpp"
#include "velmorrane/base/json.hpp"

#include <gtest/gtest.h>

namespace velmorrane::self_hosted {
namespace {

constexpr const char* ENTER_URL = "Enter a PDS URL (for example https://pds.example.com).";
constexpr const char* NO_PATH = "PDS URL should be the service root only (no path).";

TEST(PdsBaseUrl, NormalFormIsSchemeAndHostOnly) {
  struct Case {
    const char* input;
    const char* result;  // the service root, or the message
    bool ok;
  };
  const Case cases[] = {
      {"PDS.Example.COM", "https://pds.example.com", true},
      {"  https://pds.example.com/  ", "https://pds.example.com", true},
      {"http://pds.example.com", "http://pds.example.com", true},
      {"https://user:pw@pds.example.com:8443/?q=1#frag", "https://pds.example.com", true},
      {"pds.example.com:2583", "https://pds.example.com", true},
      {"http://[::1]:3000", "http://[::1]", true},
      {"http://127.1:3000/", "http://127.0.0.1", true},
      {"b\xC3\xBC"
       "cher.example",
       "https://xn--bcher-kva.example", true},
      {"HTTP://pds.example.com", NO_PATH, false},  // the prefix test is exact, so this gains "https://"
      {"https://pds.example.com/xrpc", NO_PATH, false},
      {"https://pds.example.com//", NO_PATH, false},
      {"", ENTER_URL, false},
      {" \t\n", ENTER_URL, false},
      {"https://", "Invalid PDS URL: empty host", false},
      {"pds.example.com:99999", "Invalid PDS URL: invalid port number", false},
      {"pds example.com", "Invalid PDS URL: invalid domain character", false},
      {"xn--.example", "Invalid PDS URL: invalid international domain name", false},
      {"1.2.3.999", "Invalid PDS URL: invalid IPv4 address", false},
      {"http://[::1", "Invalid PDS URL: invalid IPv6 address", false},
  };
  for (const auto& c : cases) {
    auto got = normalize_pds_base_url(c.input);
    // Checking ok first keeps a message from being accepted as a service root, or the reverse,
    // since result holds either.
    ASSERT_EQ(got.ok(), c.ok) << c.input << " -> " << (got.ok() ? *got : got.error());
    EXPECT_EQ(got.ok() ? *got : got.error(), c.result) << c.input;
  }
}

TEST(PdsProvider, EndpointsOfEachProvider) {
  struct Case {
    PdsProvider provider;
    std::optional<std::string> custom;
    std::string pds_url, public_url, handle_domain;
    std::optional<std::string> issuer;
  };
  const Case cases[] = {
      {PdsProvider::Bluesky, std::nullopt, "http://127.0.0.1:3000", "http://localhost:3000",
       std::string(LOCAL_PDS_HANDLE_DOMAIN), std::nullopt},
      {PdsProvider::Velmorrane, std::string("ignored"), std::string(HOSTED_PDS_URL),
       std::string(HOSTED_PDS_URL), std::string(PRODUCT_DOMAIN), std::nullopt},
      {PdsProvider::Local, std::nullopt, "http://127.0.0.1:3000", "http://localhost:3000", "test",
       std::string("http://localhost:3000")},
      {PdsProvider::Custom, std::string(" My.PDS.example:443/ "), "https://my.pds.example",
       "https://my.pds.example", "my.pds.example", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pds_provider_text(c.provider)));
    auto r = resolve_pds_oauth(c.provider, c.custom);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->atproto_appview_url, BLUESKY_APPVIEW_URL);
    EXPECT_EQ(r->pds_url, c.pds_url);
    EXPECT_EQ(r->pds_public_url, c.public_url);
    EXPECT_EQ(r->pds_handle_domain, c.handle_domain);
    EXPECT_EQ(r->pds_oauth_issuer_origin, c.issuer);
    EXPECT_FALSE(r->pds_signup_enabled);
  }
}

TEST(PdsProvider, SettingsSummaryAndKeptCustomUrl) {
  struct Case {
    PdsProvider provider;
    std::optional<std::string> custom;
    const char* json;
  };
  const Case cases[] = {
      {PdsProvider::Bluesky, std::nullopt,
       R"({"provider":"bluesky","customPdsUrl":null,"summary":"Sign in with Bluesky handles (for example alice.bsky.social).","appviewUrl":"https://public.api.bsky.app","pdsPublicUrl":"http://localhost:3000"})"},
      {PdsProvider::Bluesky, std::string("  https://kept.example/ "),
       R"({"provider":"bluesky","customPdsUrl":"https://kept.example/","summary":"Sign in with Bluesky handles (for example alice.bsky.social).","appviewUrl":"https://public.api.bsky.app","pdsPublicUrl":"http://localhost:3000"})"},
      {PdsProvider::Velmorrane, std::string(" \t "),
       R"({"provider":"velmorrane","customPdsUrl":null,"summary":"Accounts on the Velmorrane PDS at https://pds.velmorrane.app.","appviewUrl":"https://public.api.bsky.app","pdsPublicUrl":"https://pds.velmorrane.app"})"},
      {PdsProvider::Local, std::string("not even a url"),
       R"({"provider":"local","customPdsUrl":"not even a url","summary":"Local PDS at http://localhost:3000 (handles like alice.test).","appviewUrl":"https://public.api.bsky.app","pdsPublicUrl":"http://localhost:3000"})"},
      {PdsProvider::Custom, std::string("\n PDS.Example.org:8443 "),
       R"({"provider":"custom","customPdsUrl":"PDS.Example.org:8443","summary":"Custom PDS at https://pds.example.org.","appviewUrl":"https://public.api.bsky.app","pdsPublicUrl":"https://pds.example.org"})"},
  };
  for (const auto& c : cases) {
    auto s = build_pds_auth_settings(c.provider, c.custom);
    ASSERT_TRUE(s.ok()) << s.error();
    // Comparing the dumped text also fixes the order of the keys and the absence of whitespace
    // between them.
    EXPECT_EQ(pds_auth_settings_to_json(*s).dump(), c.json);
  }
  // Ties the constant to the wording that the Bluesky rows spell out.
  EXPECT_EQ(build_pds_auth_settings(PdsProvider::Bluesky, std::nullopt)->summary, BLUESKY_SUMMARY);
}

TEST(PdsProvider, CustomWithoutAUsableUrlFailsTheSameEverywhere) {
  // No URL, an empty one and one of spaces all count as not entered.
  const std::optional<std::string> urls[] = {std::nullopt, std::string(""), std::string("   ")};
  for (const auto& url : urls) {
    EXPECT_EQ(resolve_pds_oauth(PdsProvider::Custom, url).error(), ENTER_URL);
    EXPECT_EQ(build_pds_auth_settings(PdsProvider::Custom, url).error(), ENTER_URL);
  }
  // A URL that is present but has a path passes on the normaliser's own message instead.
  EXPECT_EQ(build_pds_auth_settings(PdsProvider::Custom, std::string("https://x.example/a")).error(),
            NO_PATH);
}

TEST(PdsProvider, JsonFormsOfTheChoice) {
  struct Case {
    const char* json;
    const char* result;  // the choice's text, or the message
  };
  // The choice is a plain string or an object with the name as its key and null as its value;
  // {"local": 1} fails because its value is not null. Names are matched with their case, so
  // "Local" is unknown.
  const Case cases[] = {
      {R"("local")", "local"},
      {R"({"custom": null})", "custom"},
      {R"("Local")", "unknown variant `Local`, expected one of `bluesky`, `velmorrane`, `local`, `custom`"},
      {R"({"local": 1})", "invalid type: a map, expected enum PdsProvider"},
      {R"(3)", "invalid type: an integer, expected enum PdsProvider"},
  };
  for (const auto& c : cases) {
    auto got = pds_provider_from_json(Json::parse(c.json));
    EXPECT_EQ(got.ok() ? std::string(pds_provider_text(*got)) : got.error(), c.result) << c.json;
  }
}

}  // namespace
}  // namespace velmorrane::self_hosted
