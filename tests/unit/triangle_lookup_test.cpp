/*
 * Checks how the installer decides which device of a setup is the computer it runs on, which one
 * is the Android phone, and where the host name comes from. The tables build identities whose peer
 * ids carry their list position, so a result shows which entry won. The first table passes the
 * host name in directly; the last test leaves it to the environment.
 */
#include <gtest/gtest.h>

#include "triangle/triangle.hpp"
#include "triangle_test_support.hpp"

namespace velmorrane::installer {
namespace {

using testing::fixed_identity;
using testing::ScopedEnv;

struct Named {
  std::string name;
  std::string type;
};

// The peer id is the position in the list, so "peer-1" below means the second device.
std::vector<DeviceIdentity> identities_of(const std::vector<Named>& devices) {
  std::vector<DeviceIdentity> out;
  for (size_t i = 0; i < devices.size(); ++i)
    out.push_back(fixed_identity(devices[i].name, "peer-" + std::to_string(i), "", devices[i].type));
  return out;
}

TEST(ResolveLocalIdentity, PassesInOrder) {
  struct Case {
    const char* why;
    std::string hostname;
    std::vector<Named> devices;
    std::optional<std::string> expected_peer;
  };
  // The host name is tried first, with containment in either direction, then the kind "mac", then
  // "mac" within the name. An empty host name must skip the first pass: it is contained in any
  // name, so "PC" would win over "Book". In the second row my_mac and "My Mac" both become my-mac.
  const Case cases[] = {
      {"host name contains the name", "studio-mac", {{"Windows PC", "windows"}, {"Mac", "mac"}}, "peer-1"},
      {"underscores and spaces both become hyphens",
       "my_mac",
       {{"Phone", "android"}, {"My Mac", "x"}},
       "peer-1"},
      {"name contains the host name", "box", {{"Office BOX 2", "windows"}, {"Mac", "mac"}}, "peer-0"},
      {"Unicode lower-casing of the name", "élan", {{"ÉLAN", "windows"}, {"Mac", "mac"}}, "peer-0"},
      {"host name pass beats the kind pass", "office", {{"Mac", "mac"}, {"Office", "windows"}}, "peer-1"},
      {"empty name is contained in every host name", "studio", {{"Mac", "x"}, {"", "windows"}}, "peer-1"},
      {"no host name: kind compared ASCII without case", "", {{"PC", "windows"}, {"Book", "MAC"}}, "peer-1"},
      {"kind must be exactly three letters", "", {{"Book", "macOS"}, {"MacBook Air", "laptop"}}, "peer-1"},
      {"name pass when no kind matches", "", {{"PC", "windows"}, {"my imac", "desktop"}}, "peer-1"},
      {"kind pass before name pass", "", {{"MacBook", "laptop"}, {"Studio", "Mac"}}, "peer-1"},
      {"host name that matches nothing falls through",
       "zzz",
       {{"PC", "windows"}, {"Studio", "mac"}},
       "peer-1"},
      {"nothing at all", "zzz", {{"PC", "windows"}, {"Phone", "android"}}, std::nullopt},
      {"empty list", "studio", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = resolve_local_identity(identities_of(c.devices), c.hostname);
    std::optional<std::string> peer;
    if (found) peer = found->peer_id;
    EXPECT_EQ(peer, c.expected_peer) << c.why;
  }
}

TEST(AndroidIdentity, FoundByNameOnly) {
  struct Case {
    std::vector<Named> devices;
    std::optional<std::string> expected_peer;
  };
  // The kind plays no part: "Moto G" and "Pixel" are not found although their kind is android,
  // while "Motorola Edge" is found with the kind mac.
  const Case cases[] = {
      {{{"Mac", "mac"}, {"Moto G", "android"}}, std::nullopt},
      {{{"Mac", "mac"}, {"Motorola Edge", "mac"}}, "peer-1"},
      {{{"My RAZR", "windows"}, {"Android Tab", "android"}}, "peer-0"},
      {{{"Pixel", "android"}, {"ANDROID phone", "other"}}, "peer-1"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = android_identity(identities_of(c.devices));
    std::optional<std::string> peer;
    if (found) peer = found->peer_id;
    EXPECT_EQ(peer, c.expected_peer) << (c.devices.empty() ? "empty" : c.devices[0].name);
  }
}

TEST(LocalHostname, FromTheEnvironment) {
  struct Case {
    std::optional<std::string> hostname;
    std::optional<std::string> computername;
    std::string expected;
  };
  // HOSTNAME goes before COMPUTERNAME unless it is unset or not valid UTF-8, as with the stray
  // 0xff byte. Blanks are kept, and letters beyond ASCII are lower-cased too.
  const Case cases[] = {
      {"Studio-MAC", "OTHER", "studio-mac"},
      {std::nullopt, "DESKTOP-ÄB", "desktop-äb"},
      {"", "OTHER", ""},  // set but empty still wins
      {std::string("bad\xff"), "Fallback", "fallback"},
      {" Spaced ", std::nullopt, " spaced "},
      {std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // Both variables are restored at the end of each round, so no row sees the values of the one
    // before.
    ScopedEnv host("HOSTNAME", c.hostname);
    ScopedEnv computer("COMPUTERNAME", c.computername);
    EXPECT_EQ(local_hostname(), c.expected) << c.hostname.value_or("<unset>");
  }
}

TEST(ResolveLocalIdentity, ReadsTheHostNameOnEveryCall) {
  // Neither the kinds nor the names contain "mac", so only the host name can decide.
  auto ids = identities_of({{"Alpha", "x"}, {"Beta", "x"}});
  ScopedEnv computer("COMPUTERNAME", std::nullopt);
  {
    ScopedEnv host("HOSTNAME", "BETA");
    EXPECT_EQ(resolve_local_identity(ids)->peer_id, "peer-1");
  }
  {
    // The match works on part of the host name: alpha.local contains alpha.
    ScopedEnv host("HOSTNAME", "alpha.local");
    EXPECT_EQ(resolve_local_identity(ids)->peer_id, "peer-0");
  }
}

}  // namespace
}  // namespace velmorrane::installer
