// The export archive and the Android set-up file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "triangle/android_setup.hpp"
#include "triangle/export_bundles.hpp"
#include "triangle_test_support.hpp"
#include "velmorrane/base/atomic_file.hpp"

namespace velmorrane::installer {
namespace {

namespace fs = std::filesystem;
using testing::fixed_identity;
using testing::fixed_setup;
using testing::TempDir;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DeviceFileName, WhiteSpaceControlsAndReservedCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b: c", "a_b__c"},
      {"", "device"},
      {"  ", "__"},
      {"Motorola Razr", "Motorola_Razr"},
      {"x\\y*z?\"<>|", "x_y_z_____"},
      {std::string("nul\0end", 7), "nul_end"},
      {"tab\tnl\ndel\x7f", "tab_nl_del_"},
      {"nbsp\xC2\xA0"
       "c1\xC2\x85",
       "nbsp_c1_"},
      {"Pixel.8 Ünïcode", "Pixel.8_Ünïcode"},
      {"..", ".."},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(sanitized_device_filename(name), file) << name;
}

// Devices whose names give one file name: the export says which, before
// anything is written.
TEST(ExportArchive, DevicesSharingAFileNameAreNamedAndNoArchiveIsWritten) {
  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  const Case cases[] = {
      {{"Pad", "Pad"},
       R"(The devices "Pad" and "Pad" would share the file name "Pad.velmorrane-triangle.json" in the )"
       "archive; give each device a name of its own."},
      {{"Mac", "Mac Mini", "Phone", "Mac_Mini", "Mac:Mini", "Phone"},
       R"(The devices "Mac Mini", "Mac_Mini" and "Mac:Mini" would share the file name )"
       R"("Mac_Mini.velmorrane-triangle.json" in the archive; give each device a name of its own.)"},
      {{"say \"hi\"\n", "say_\"hi\"_"},
       R"(The devices "say \"hi\"\n" and "say_\"hi\"_" would share the file name )"
       R"("say__hi__.velmorrane-triangle.json" in the archive; give each device a name of its own.)"},
      // Names a Mac's default file system takes as one: letter case, composed
      // and decomposed accents, and signs whose canonical form is a letter.
      {{"Studio Mac", "Phone", "studio mac"},
       R"(The devices "Studio Mac" and "studio mac" would share the file name )"
       R"("Studio_Mac.velmorrane-triangle.json" in the archive; give each device a name of its own.)"},
      {{"Caf\u00e9", "Cafe\u0301"},
       "The devices \"Caf\u00e9\" and \"Cafe\u0301\" would share the file name "
       "\"Caf\u00e9.velmorrane-triangle.json\" in the archive; give each device a name of its own."},
      {{"\u212a-Pad", "K-pad", "k-PAD"},
       "The devices \"\u212a-Pad\", \"K-pad\" and \"k-PAD\" would share the file name "
       "\"\u212a-Pad.velmorrane-triangle.json\" in the archive; give each device a name of its own."},
      {{"\u212bngstr\u00f6m", "\u00c5NGSTRO\u0308M"},
       "The devices \"\u212bngstr\u00f6m\" and \"\u00c5NGSTRO\u0308M\" would share the file name "
       "\"\u212bngstr\u00f6m.velmorrane-triangle.json\" in the archive; give each device a name of its "
       "own."},
      {{"\u039f\u0394\u039f\u03a3 Mac", "\u03bf\u03b4\u03bf\u03c2_mac"},
       "The devices \"\u039f\u0394\u039f\u03a3 Mac\" and \"\u03bf\u03b4\u03bf\u03c2_mac\" would share the "
       "file name \"\u039f\u0394\u039f\u03a3_Mac.velmorrane-triangle.json\" in the archive; give each device "
       "a "
       "name of its own."},
  };
  for (const auto& c : cases) {
    TriangleSetup setup = fixed_setup();
    setup.identities.clear();
    for (size_t i = 0; i < c.names.size(); ++i)
      setup.identities.push_back(fixed_identity(c.names[i], "peer-" + std::to_string(i), "", "mac"));
    TempDir dir;
    auto written = export_bundles_to(dir / "velmorrane_triangle_config.zip", setup);
    ASSERT_FALSE(written) << c.names[0];
    EXPECT_EQ(written.error(), c.message);
    EXPECT_TRUE(names_in(dir.path()).empty()) << c.names[0];
  }
}

// Names that only look alike, or that only a wider equivalence than a Mac
// file system's would join, are files of their own there.
TEST(ExportArchive, NamesThatStayDistinctOnAMacAreExported) {
  const std::vector<std::vector<std::string>> cases = {
      {"Caf\u00e9", "Cafe"},     {"Mac\u00b2", "Mac2"},
      {"\uff2dac", "Mac"},       {"Studio Mac 1", "Studio Mac 2", "Studio Mac"},
      {"Kelvin", "Kelv\u00edn"}, {"\u00c5ngstr\u00f6m", "Angstrom"},
  };
  for (const auto& names : cases) {
    TriangleSetup setup = fixed_setup();
    setup.identities.clear();
    for (size_t i = 0; i < names.size(); ++i)
      setup.identities.push_back(fixed_identity(names[i], "peer-" + std::to_string(i), "", "mac"));
    TempDir dir;
    auto written = export_bundles_to(dir / "velmorrane_triangle_config.zip", setup);
    EXPECT_TRUE(written) << names[0] << ": " << written.error();
  }
}

TEST(ExportArchive, WrittenWholeWithModeSixHundred) {
  TempDir dir;
  const fs::path archive = dir / "velmorrane_triangle_config.zip";
  // An older archive that others could read ends private.
  std::ofstream(archive) << "old";
  fs::permissions(archive, fs::perms(0644));
  ASSERT_TRUE(export_bundles_to(archive, fixed_setup()));
  EXPECT_EQ(mode_of(archive), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"velmorrane_triangle_config.zip"});

  // A place that cannot take the archive keeps nothing of it.
  TempDir blocked;
  fs::create_directory(blocked / "velmorrane_triangle_config.zip");
  auto written = export_bundles_to(blocked / "velmorrane_triangle_config.zip", fixed_setup());
  EXPECT_FALSE(written);
  EXPECT_EQ(names_in(blocked.path()), std::vector<std::string>{"velmorrane_triangle_config.zip"});
  EXPECT_TRUE(fs::is_empty(blocked / "velmorrane_triangle_config.zip"));
}

TEST(ExportArchive, NoDevicesIsAnEmptyArchive) {
  TriangleSetup setup = fixed_setup();
  setup.identities.clear();
  auto bytes = build_export_archive(setup, std::chrono::system_clock::now());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 22u);
  EXPECT_EQ(bytes->substr(0, 4), "PK\x05\x06");
}

// The installer runs two levels below the repository root; the Android
// project sits beside it.
class AndroidBuild : public ::testing::Test {
 protected:
  TempDir repo;
  fs::path working = repo / "apps" / "installer-gui";
  fs::path project = repo / "apps" / "android";

  void SetUp() override { fs::create_directories(working); }

  void gradlew(const std::string& body) {
    fs::create_directories(project);
    std::ofstream(project / "gradlew") << "#!/bin/sh\n" << body << "\n";
    fs::permissions(project / "gradlew", fs::perms(0755));
  }
  fs::path setup_json() const { return project / "app" / "src" / "main" / "assets" / "setup.json"; }
};

TEST_F(AndroidBuild, OutcomesOfTheGradleWrapper) {
  struct Case {
    const char* name;
    std::optional<std::string> script;  // none: no wrapper at all
    fs::perms wrapper_mode;
    std::string outcome;  // reply, or message after "ERR "
  };
  const Case cases[] = {
      {"builds", "[ \"$1\" = assembleDebug ] && [ \"$(basename \"$PWD\")\" = android ] && echo noise",
       fs::perms(0755), std::string(APK_BUILT_MESSAGE)},
      {"fails", "echo out; echo 'line one' >&2; printf 'bad \\377 byte' >&2; exit 3", fs::perms(0755),
       "ERR Gradle build failed: line one\nbad \xEF\xBF\xBD byte"},
      {"killed", "kill -9 $$", fs::perms(0755), "ERR Gradle build failed: "},
      {"missing", std::nullopt, fs::perms(0755), "ERR Failed to run gradlew: No such file or directory"},
      {"writable by others", "exit 0", fs::perms(0757),
       "ERR Failed to run gradlew: " + (project / "gradlew").string() +
           " is not owned by the current user or is writable by others"},
  };
  for (const auto& c : cases) {
    fs::remove_all(project);
    if (c.script) {
      gradlew(*c.script);
      fs::permissions(project / "gradlew", c.wrapper_mode);
    }
    auto built = build_android_apk(fixed_setup(), working);
    EXPECT_EQ(built ? *built : "ERR " + built.error(), c.outcome) << c.name;
    // The set-up file is written before the build, whatever its outcome.
    ASSERT_TRUE(fs::is_regular_file(setup_json())) << c.name;
    EXPECT_EQ(mode_of(setup_json()), 0600u) << c.name;
  }
  auto written = read_file(setup_json());
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"display_name\": \"Motorola Razr\""), std::string::npos) << *written;
}

// The phone's secrets never go where another account could take them: a
// project folder a group or everyone may write in is refused before anything
// is written into it.
TEST_F(AndroidBuild, ProjectFolderOpenToOthersIsRefusedBeforeWriting) {
  for (const auto mode : {fs::perms(0777), fs::perms(0775)}) {
    fs::remove_all(project);
    gradlew("exit 0");
    fs::permissions(project, mode);
    auto built = build_android_apk(fixed_setup(), working);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Not using the folder " + project.string() + ": other accounts may write in " +
                                 project.string());
    EXPECT_FALSE(fs::exists(project / "app")) << "nothing is written";
  }
}

// The folders down to the set-up file are made as the installer makes its
// own: 0755 less the umask, whatever the umask allows.
TEST_F(AndroidBuild, FoldersAreMadeClosedToOtherWriters) {
  for (const mode_t umask : {mode_t{000}, mode_t{002}, mode_t{027}}) {
    SCOPED_TRACE(umask);
    fs::remove_all(project);
    const mode_t old = ::umask(umask);
    auto built = build_android_apk(fixed_setup(), working);
    ::umask(old);
    EXPECT_EQ(built.error(), "Failed to run gradlew: No such file or directory");
    ASSERT_TRUE(fs::is_regular_file(setup_json()));
    for (fs::path folder = setup_json().parent_path(); folder != project.parent_path();
         folder = folder.parent_path())
      EXPECT_EQ(mode_of(folder), 0755u & ~umask) << folder;
  }
}

TEST_F(AndroidBuild, NoAndroidPhoneWritesNothing) {
  TriangleSetup setup = fixed_setup();
  setup.identities.pop_back();
  auto built = build_android_apk(setup, working);
  EXPECT_EQ(built.error(), NO_ANDROID_DEVICE_MESSAGE);
  EXPECT_FALSE(fs::exists(project));
}

}  // namespace
}  // namespace velmorrane::installer
