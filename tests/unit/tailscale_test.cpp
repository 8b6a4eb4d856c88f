// Discovery of the tailnet's devices through the Tailscale app's local
// interface, against a stand-in of that interface on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>

#include "fake_tailscale_api.hpp"
#include "process_test_support.hpp"
#include "triangle/tailscale.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::tailscale {
namespace {

namespace fs = std::filesystem;
using velmorrane::testing::FakeTailscaleApi;
using velmorrane::testing::ScopedEnv;
using velmorrane::testing::TempDir;

// The colon inside the password is deliberate. Basic authorization splits at the first colon, so
// the user name is empty and the rest, second colon included, is the password.
constexpr const char* PASSWORD = "tok-en:42";
constexpr const char* AUTHORIZATION = "Basic OnRvay1lbjo0Mg==";  // ":tok-en:42"

// A small reply limit; the time-outs never expire here, so they are generous
// enough for a loaded machine.
const ClientLimits small_replies{std::chrono::seconds(30), std::chrono::seconds(60), 4096};

// The peers cover the address cases: an IPv4 address, a null list, which drops the device, and an
// IPv6 address alone. Self has two addresses, of which the first is used. The text must stay below
// the 4096 bytes of `small_replies`, or the client tests would fail on size.
constexpr const char* STATUS = R"({
  "Version": "1.76.0",
  "Self": {"HostName": "Studio", "OS": "MacOS", "TailscaleIPs": ["100.64.0.1", "fd7a:115c:a1e0:0:0:0:0:1"]},
  "Peer": {
    "nodekey:a": {"HostName": "Razr", "OS": "android", "TailscaleIPs": ["100.64.0.3"], "Online": false},
    "nodekey:b": {"HostName": "Gone", "OS": "linux", "TailscaleIPs": null},
    "nodekey:c": {"HostName": "pad", "OS": "iPadOS", "TailscaleIPs": ["fd7a:115c:a1e0::9"]}
  }
})";

// Joins name, address and kind with "|", so that a mismatch in any of the three shows up in one
// string comparison.
std::vector<std::string> names_of(const std::vector<Device>& devices) {
  std::vector<std::string> names;
  for (const auto& d : devices) names.push_back(d.name + "|" + d.ip + "|" + d.type);
  return names;
}

// "Gone" has no address, so Self and two peers remain. "Razr" is kept although it is marked
// offline: being online is not a condition for being listed.
TEST(TailscaleStatus, SelfFirstThenEveryPeerWithAnAddress) {
  auto devices = devices_from_status(STATUS);
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_EQ(devices->size(), 3u);
  const auto all = names_of(*devices);
  EXPECT_EQ(all[0], "Studio|100.64.0.1|mac");
  // Only the place of Self is fixed. The peers are sorted here so that the test does not depend on
  // their order; "Razr" comes before "pad" because capitals sort first in ASCII.
  std::vector<std::string> peers(all.begin() + 1, all.end());
  std::sort(peers.begin(), peers.end());
  EXPECT_EQ(peers, (std::vector<std::string>{"Razr|100.64.0.3|android", "pad|fd7a:115c:a1e0::9|other"}));
}

TEST(TailscaleStatus, FormsOfTheReply) {
  struct Case {
    const char* body;
    std::vector<std::string> devices;  // empty with `error` set
    bool error;
  };
  const Case cases[] = {
      {R"({"Self":{"HostName":"m","OS":"darwin","TailscaleIPs":["100.64.0.1"]},"Peer":null})",
       {"m|100.64.0.1|mac"},
       false},
      {R"({"Self":{"HostName":"m","OS":"macOS","TailscaleIPs":[]}})", {}, false},
      {R"({"Self":{"HostName":"w","OS":"Windows","TailscaleIPs":["100.64.0.02"]}})", {}, true},
      {R"({"Self":{"HostName":"w","OS":"","TailscaleIPs":["100.64.0.2"]}})", {"w|100.64.0.2|other"}, false},
      {R"({"Peer":{}})", {}, true},
      {R"([])", {}, true},
      {R"({"Self":{"HostName":7}})", {}, true},
      {R"({"Self":{},"Peer":[]})", {}, true},
      {"not json", {}, true},
  };
  for (const auto& c : cases) {
    auto devices = devices_from_status(c.body);
    if (c.error) {
      ASSERT_FALSE(devices) << c.body;
      EXPECT_EQ(devices.error(), "Tailscale API error: unable to parse json");
    } else {
      ASSERT_TRUE(devices) << c.body << ": " << devices.error();
      EXPECT_EQ(names_of(*devices), c.devices) << c.body;
    }
  }
}

// Case is ignored, but the rest of the name must match exactly: "macos " with a trailing blank is
// "other", and so is "iPadOS", which is not folded into "ios".
TEST(TailscaleStatus, DeviceKindFromOs) {
  const std::pair<const char*, const char*> cases[] = {
      {"macOS", "mac"},    {"DARWIN", "mac"},    {"windows", "windows"}, {"Android", "android"},
      {"linux", "linux"},  {"iOS", "ios"},       {"iPadOS", "other"},    {"", "other"},
      {"macos ", "other"}, {"freebsd", "other"},
  };
  for (const auto& [os, kind] : cases) EXPECT_EQ(device_type_for_os(os), kind) << os;
}

// A home folder with the group containers folder and, optionally, files in
// a container.
class Credentials : public ::testing::Test {
 protected:
  // `home` must stay the first member, since the initializers of `env` and `containers` use its
  // path. Members are destroyed in reverse order, so `env` goes before the folder it points to.
  TempDir home;
  ScopedEnv env{"HOME", home.path().string()};
  fs::path containers = home.path() / "Library" / "Group Containers";

  fs::path container(const std::string& name) {
    fs::create_directories(containers / name);
    return containers / name;
  }
  // The stream is a temporary, so the file is written and closed when the statement ends. It does
  // not create folders; the parent has to exist, which is why the tests go through `container`
  // first.
  static void touch(const fs::path& path) { std::ofstream(path).put('x'); }
};

// The port is the text between the first and second dash, and everything after the second dash is
// the password: "sameuserproof-65535-a-b-c" gives 65535 and "a-b-c". A plus sign before the number
// is accepted and a blank is not. The password may be empty, but without a second dash the name is
// no proof file at all and the app counts as not running.
TEST_F(Credentials, PortAndPasswordFromTheProofFileName) {
  struct Case {
    const char* file;
    std::optional<std::pair<std::uint16_t, std::string>> found;
    std::string error;
  };
  const Case cases[] = {
      {"sameuserproof-41112-abc", std::pair<std::uint16_t, std::string>{41112, "abc"}, ""},
      {"sameuserproof-+80-", std::pair<std::uint16_t, std::string>{80, ""}, ""},
      {"sameuserproof-65535-a-b-c", std::pair<std::uint16_t, std::string>{65535, "a-b-c"}, ""},
      {"sameuserproof-99999-x", std::nullopt, "Invalid Tailscale port: 99999"},
      {"sameuserproof--x", std::nullopt, "Invalid Tailscale port: "},
      {"sameuserproof- 1-x", std::nullopt, "Invalid Tailscale port:  1"},
      {"sameuserproof-4242", std::nullopt, std::string(NOT_RUNNING_MESSAGE)},
      {"otherproof-1-x", std::nullopt, std::string(NOT_RUNNING_MESSAGE)},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the proof file of an earlier case cannot be the one that is
    // found.
    fs::remove_all(containers);
    touch(container("2BUA8C4S2C.group.io.tailscale.ipn.macos") / c.file);
    auto found = macos_tailscale_port_and_password();
    if (c.found) {
      ASSERT_TRUE(found) << c.file << ": " << found.error();
      EXPECT_EQ(found->port, c.found->first) << c.file;
      EXPECT_EQ(found->password, c.found->second) << c.file;
    } else {
      ASSERT_FALSE(found) << c.file;
      EXPECT_EQ(found.error(), c.error) << c.file;
    }
  }
}

// The suffix includes its leading dot. "group.io.tailscale.ipn.macos" lacks it and is passed over
// even though it holds a valid proof file, while the same name with the dot in front counts.
TEST_F(Credentials, OnlyAContainerWithTheWholeSuffixCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"group.io.tailscale.ipn.macos", false},
      {"other.group", false},
      {"X.group.io.tailscale.ipn.macos", true},
      // The text before the suffix may be empty.
      {".group.io.tailscale.ipn.macos", true},
  };
  for (const auto& [name, counts] : cases) {
    fs::remove_all(containers);
    touch(container(name) / "sameuserproof-3-x");
    auto found = macos_tailscale_port_and_password();
    if (counts) {
      ASSERT_TRUE(found) << name << ": " << found.error();
      EXPECT_EQ(found->port, 3) << name;
    } else {
      EXPECT_EQ(found.error(), NOT_RUNNING_MESSAGE) << name;
    }
  }
}

// The three states give three different errors: an empty containers folder means that the app is
// not running, a missing one is a read error with the system's reason, and without HOME there is
// no path to try.
TEST_F(Credentials, MissingFoldersAndHome) {
  fs::create_directories(containers);
  EXPECT_EQ(macos_tailscale_port_and_password().error(), NOT_RUNNING_MESSAGE);
  fs::remove_all(containers);
  EXPECT_EQ(macos_tailscale_port_and_password().error(),
            "Cannot read Group Containers: No such file or directory");
  // This hides the HOME set by the fixture. It is a local, so it ends before the fixture's own
  // `env` does, and the two are undone in the right order.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(macos_tailscale_port_and_password().error(), "HOME not set");
}

TEST(TailscaleClient, SendsTheThreeHeadersAndReadsTheDevices) {
  FakeTailscaleApi api(AUTHORIZATION);
  // The prepared answer is served only to requests with the expected authorization, so getting
  // devices back also proves that the header was built correctly.
  api.reply(200, STATUS);
  auto devices = query_status({api.port(), PASSWORD}, small_replies);
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(devices->size(), 3u);
  EXPECT_EQ(devices->front().name, "Studio");

  // The stand-in refuses a wrong password as the app does.
  auto refused = query_status({api.port(), "wrong"}, small_replies);
  EXPECT_EQ(refused.error(), "Tailscale API error: unprocessible entity");
}

TEST(TailscaleClient, FailuresOfTheExchange) {
  FakeTailscaleApi api(AUTHORIZATION);
  struct Case {
    int status;
    std::string body;
    std::string location;
    std::string error;
  };
  // The 500 row carries a valid body to show that the status is checked before the content. In the
  // last row the 8192 blanks are legal JSON white space, so the reply fails for exceeding 4096
  // bytes and not for its syntax.
  const Case cases[] = {
      {403, "{}", "", "Tailscale API error: unprocessible entity"},
      {500, STATUS, "", "Tailscale API error: unprocessible entity"},
      // The password must never follow a redirect.
      {302, "", "/elsewhere", "Tailscale API error: unprocessible entity"},
      {200, "{\"Self\":", "", "Tailscale API error: unable to parse json"},
      // Beyond the reply size limit.
      {200, std::string(8192, ' ') + STATUS, "", "Tailscale API error: request failed"},
  };
  for (const auto& c : cases) {
    api.reply(c.status, c.body, c.location);
    auto devices = query_status({api.port(), PASSWORD}, small_replies);
    ASSERT_FALSE(devices) << c.status;
    EXPECT_EQ(devices.error(), c.error) << c.status;
  }
  EXPECT_EQ(api.redirected(), 0);
}

TEST(TailscaleClient, ClosedPortIsAConnectionFailure) {
  std::uint16_t port;
  {
    FakeTailscaleApi gone(AUTHORIZATION);
    port = gone.port();
  }
  EXPECT_EQ(query_status({port, PASSWORD}, small_replies).error(), "Tailscale API error: connection failed");
}

TEST(TailscaleClient, NoProxyIsEverUsed) {
  FakeTailscaleApi api(AUTHORIZATION);
  api.reply(200, STATUS);
  ScopedEnv http_proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  auto devices = query_status({api.port(), PASSWORD}, small_replies);
  ASSERT_TRUE(devices) << devices.error();
}

}  // namespace
}  // namespace velmorrane::installer::tailscale
