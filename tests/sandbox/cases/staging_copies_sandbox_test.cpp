// Every bundled file is staged as a fresh file beside its place and renamed
// over it. Another account of the machine (uid 4242, of the user's group as
// every account of a Mac is of `staff`) walks the staging folders through five
// Express installs from a loosely made bundle, trying to open every file there
// for writing and, where it can, writing its own program through that
// descriptor once the file is in place: it never gets one, and the installed
// programs hold the bundle's bytes.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "other_account.hpp"
#include "sandbox_helpers.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr int kInstalls = 5;
// The edge's program as large as the real one, so that the other account
// finds its copy while it is made, on any machine. The shell has left the
// script by the time it would read the padding.
constexpr std::size_t kEdgePadding = std::size_t{40} << 20;

class StagingCopiesTest : public ::testing::TestWithParam<LooseBundle> {};

TEST_P(StagingCopiesTest, AnotherAccountNeverGetsAStagingCopyToWriteIn) {
  const Session session{resource_folder("resources"), {}, {}};
  const fs::path bundled = session.resources / "bundled";
  std::ofstream(bundled / "bin/caddy", std::ios::app | std::ios::binary)
      << "#" << std::string(kEdgePadding, '.');
  auto loosened = run({"chmod", "-R", GetParam().mode, bundled.string()});
  ASSERT_TRUE(loosened.success()) << loosened.stderr_text;
  // As on a Mac, every account may enter the home folder.
  ASSERT_EQ(::chmod(places().home.c_str(), 0755), 0);

  const fs::path root = install_root();
  const Findings findings = watch_as_other_account("staging", {root / "bin", root / "web", root / "edge"});
  auto requests = setup_requests();
  requests.insert(requests.end(),
                  {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
  for (int install = 1; install <= kInstalls; ++install) {
    SCOPED_TRACE("install " + std::to_string(install));
    auto replies = converse(session, requests);
    EXPECT_THAT(ok_text(replies.back()), StartsWith("Home server ready")) << replies.back();
    // What the other account did is told below.
    if (!replies.back().contains("ok")) break;
  }

  EXPECT_THAT(findings.lines_starting("opened"), IsEmpty());
  EXPECT_THAT(findings.lines_starting("wrote"), IsEmpty());
  EXPECT_THAT(findings.lines_starting("writable"), IsEmpty());
  EXPECT_THAT(findings.lines_starting("seen"), Contains(HasSubstr((root / "bin/.caddy.staging-").string())))
      << "the other account watched the copies being made";
  for (const char* program : {"bin/velmorrane-gateway", "bin/caddy"})
    EXPECT_TRUE(read_text(root / program) == read_text(bundled / program)) << program;
}

INSTANTIATE_TEST_SUITE_P(LooseBundles, StagingCopiesTest, ::testing::ValuesIn(LOOSE_BUNDLES),
                         loose_bundle_name);

}  // namespace
}  // namespace velmorrane::sandbox
