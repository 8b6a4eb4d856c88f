/*
 * Checks when a folder counts as holding the bundled gateway and web files, and which folder under
 * the application's resources is chosen. Each case lays out its files in a fresh temporary folder,
 * so nothing carries over between cases. The first test fixes what ready means, and the second
 * builds on it through make_ready.
 */
#include "self_hosted/bundled_resources.hpp"

#include <gtest/gtest.h>

#include "plan_test_support.hpp"

namespace velmorrane::self_hosted {
namespace {

using testing::TempDir;
using testing::touch;
namespace fs = std::filesystem;

void make_ready(const fs::path& folder, const std::string& gateway = "velmorrane-gateway") {
  touch(folder / "bin" / gateway);
  touch(folder / "web" / "index.html");
}

TEST(BundledResources, ReadyNeedsTheGatewayAndTheWebFilesAsRegularFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    bool ready;
  };
  const std::vector<Case> cases = {
      {"gateway and web files", {"bin/velmorrane-gateway", "web/index.html"}, {}, true},
      {"gateway with .exe suffix", {"bin/velmorrane-gateway.exe", "web/index.html"}, {}, true},
      {"no web files", {"bin/velmorrane-gateway"}, {}, false},
      {"no gateway", {"web/index.html"}, {}, false},
      {"web index is a folder", {"bin/velmorrane-gateway"}, {"web/index.html"}, false},
      {"gateway is a folder", {"web/index.html"}, {"bin/velmorrane-gateway"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& f : c.files) touch(dir.path() / f);
    // Puts a folder under the very name where a file is expected, which a check for mere existence
    // would accept.
    for (const auto& d : c.dirs) fs::create_directories(dir.path() / d);
    EXPECT_EQ(bundled_resources_ready(dir.path()), c.ready);
  }
  TempDir dir;
  // A missing folder, or a plain file in its place, gives false.
  EXPECT_FALSE(bundled_resources_ready(dir.path() / "absent"));
  touch(dir.path() / "file");
  EXPECT_FALSE(bundled_resources_ready(dir.path() / "file"));
}

// The order the cases pin down: bundled if it is ready, then resources/bundled if that is ready,
// then bundled as it is, provided it is a folder. So a bundled folder with a gateway but no web
// files loses to a ready resources/bundled, yet is still returned when that is absent.
TEST(BundledResources, ResolvesThroughTheApplicationsResourceFolder) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay_out;
    std::optional<std::string> expected;  // relative to the resource folder
  };
  const std::vector<Case> cases = {
      {"ready bundled folder", [](const fs::path& r) { make_ready(r / "bundled"); }, "bundled"},
      {"gateway with .exe suffix",
       [](const fs::path& r) { make_ready(r / "bundled", "velmorrane-gateway.exe"); }, "bundled"},
      {"only resources/bundled is ready", [](const fs::path& r) { make_ready(r / "resources" / "bundled"); },
       "resources/bundled"},
      {"bundled not ready, resources/bundled ready",
       [](const fs::path& r) {
         touch(r / "bundled" / "bin" / "velmorrane-gateway");
         make_ready(r / "resources" / "bundled");
       },
       "resources/bundled"},
      {"bundled present but empty is the fallback",
       [](const fs::path& r) { fs::create_directories(r / "bundled"); }, "bundled"},
      {"bundled without web files is the fallback",
       [](const fs::path& r) { touch(r / "bundled" / "bin" / "velmorrane-gateway"); }, "bundled"},
      {"bundled is a file", [](const fs::path& r) { touch(r / "bundled"); }, std::nullopt},
      {"nothing there", [](const fs::path&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.lay_out(dir.path());
    auto found = resolve_bundled_resources(dir.path());
    if (c.expected) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(*found, dir.path() / *c.expected);
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

// An absent resource folder is a valid argument and gives the same answer as an empty one.
TEST(BundledResources, NoResourceFolderMeansNoResources) {
  EXPECT_FALSE(resolve_bundled_resources(std::nullopt).has_value());
}

}  // namespace
}  // namespace velmorrane::self_hosted
