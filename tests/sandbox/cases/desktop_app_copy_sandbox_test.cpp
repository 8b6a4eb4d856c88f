// The desktop app's copy is made in a folder only the user may enter beside
// ~/Applications/Velmorrane.app, closed to other writers there and only then
// renamed into place, while ditto keeps the bundle's modes: from a bundle made
// 0777, or 0775 with the user's group shared, another account (uid 4242)
// watching ~/Applications through the copy finds nothing it may write, and
// the copy holds the bundle's bytes.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "other_account.hpp"
#include "sandbox_helpers.hpp"
#include "self_hosted/desktop_app.hpp"
#include "self_hosted/platform.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;

// Enough bytes that the other account finds the copy while it is made.
constexpr std::size_t kPadding = std::size_t{32} << 20;

class DesktopAppCopyTest : public ::testing::TestWithParam<LooseBundle> {};

TEST_P(DesktopAppCopyTest, NothingOfTheCopyIsEverOpenToOtherWriters) {
  const fs::path bundled = resource_folder("resources") / "bundled";
  const fs::path bundle = bundled / "explorer/Velmorrane.app";
  fs::create_directories(bundle / "Contents/Resources");
  std::ofstream(bundle / "Contents/Resources/padding", std::ios::binary) << std::string(kPadding, 'x');
  auto loosened = run({"chmod", "-R", GetParam().mode, bundle.string()});
  ASSERT_TRUE(loosened.success()) << loosened.stderr_text;
  // As on a Mac, every account may enter the home folder and its Applications.
  const fs::path applications = places().home / "Applications";
  fs::create_directories(applications);
  ASSERT_EQ(::chmod(places().home.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(applications.c_str(), 0755), 0);

  const Findings findings = watch_as_other_account("applications", {applications});
  auto installed = self_hosted::install_desktop_app(bundled, self_hosted::SystemPaths{});
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_THAT(findings.lines_starting("opened"), IsEmpty());
  EXPECT_THAT(findings.lines_starting("writable"), IsEmpty());
  const auto staging = findings.lines_starting("seen");
  EXPECT_THAT(staging, Not(IsEmpty())) << "the other account watched the copy being made";
  EXPECT_THAT(staging, Each(EndsWith(" 0700"))) << "the staging folder is the user's alone";

  auto open = run({"find", applications.string(), "-perm", "/022", "!", "-type", "l"});
  EXPECT_TRUE(open.success()) << open.stderr_text;
  EXPECT_EQ(open.stdout_text, "") << "writable by a group or other accounts";
  for (const char* file :
       {"Contents/MacOS/velmorrane-explorer", "Contents/Info.plist", "Contents/Resources/padding"})
    EXPECT_TRUE(read_text(*installed / file) == read_text(bundle / file)) << file;
  EXPECT_EQ(permissions_of(*installed / "Contents/MacOS/velmorrane-explorer"), 0755u);
  auto left = run({"find", applications.string(), "-name", ".*staging-*"});
  EXPECT_EQ(left.stdout_text, "") << "the staging folder is gone";
}

INSTANTIATE_TEST_SUITE_P(LooseBundles, DesktopAppCopyTest, ::testing::ValuesIn(LOOSE_BUNDLES),
                         loose_bundle_name);

}  // namespace
}  // namespace velmorrane::sandbox
