// The Express install with mkdir answering as a Mac answers (mkdir("/")
// fails with EISDIR, a folder that is there with EROFS or EACCES): the
// headless installer runs with tests/preload/mac_mkdir.cpp preloaded, the
// services and stand-ins it starts without it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "express_session.hpp"
#include "sandbox_helpers.hpp"

namespace velmorrane::sandbox {
namespace {

using ::testing::HasSubstr;

constexpr std::uint16_t kEdgePort = 35480;

EnvChanges mac_answers(const std::string& program, const std::string& answer) {
  return {{"LD_PRELOAD", VELMORRANE_MAC_MKDIR_PRELOAD},
          {"VELMORRANE_TEST_MAC_MKDIR", answer},
          {"VELMORRANE_TEST_MAC_MKDIR_IN", program}};
}

TEST(MacAnswersTest, AnExpressInstallCompletesWithTheMacsMkdirAnswers) {
  for (const char* answer : {"EROFS", "EACCES"}) {
    SCOPED_TRACE(answer);
    // The answers are in force in the program they are meant for.
    auto probe = run({"python3", "-c",
                      "import os\n"
                      "for path in ('/', os.environ['HOME']):\n"
                      "    try: os.mkdir(path)\n"
                      "    except OSError as e: print(e.strerror)\n"},
                     std::nullopt, mac_answers("python3", answer));
    EXPECT_EQ(probe.stdout_text,
              std::string("Is a directory\n") +
                  (std::string(answer) == "EROFS" ? "Read-only file system\n" : "Permission denied\n"))
        << probe.stderr_text;

    // The first install makes its folders, the second finds them there.
    const Session session{
        resource_folder(std::string("resources-") + answer), {}, mac_answers("velmorrane-core-cli", answer)};
    auto requests = setup_requests();
    requests.insert(requests.end(),
                    {R"({"cmd":"run_system_package_phase_cmd"})", R"({"cmd":"install_self_hosted"})"});
    auto replies = converse(session, requests);
    ASSERT_THAT(ok_text(replies.back()), HasSubstr("Home server ready")) << replies.back();
    EXPECT_EQ(http_get(kEdgePort, "/api/health").status, 200);
    EXPECT_THAT(http_get(kEdgePort, "/").body, HasSubstr("velmorrane-test-web"));
    EXPECT_THAT(read_text(install_root() / "logs/installer.log"), HasSubstr("Self-hosted install completed"));
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "velmorrane-installer-logs"))
        << "the log never fell back";
    EXPECT_TRUE(fs::is_regular_file(places().home / "Applications/Velmorrane.app/Contents/Info.plist"));
    EXPECT_FALSE(fs::is_empty(places().home / "Library/LaunchAgents"));
  }
}

}  // namespace
}  // namespace velmorrane::sandbox
