#include "triangle/android_setup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/unicode_text.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"
#include "velmorrane/triangle/manifest.hpp"

namespace velmorrane::installer {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view RUN_FAILED_PREFIX = "Failed to run gradlew: ";

// The wrapper runs with the user's rights and sees the secrets just written:
// it and its folder must be the user's own and closed to other writers.
Status check_trusted(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fail(path.string() + " is not owned by the current user or is writable by others");
  return {};
}

std::string tail_of(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  return text.substr(text.size() - limit);
}

}  // namespace

Result<std::string> build_android_apk(const TriangleSetup& setup, const fs::path& working_dir) {
  auto phone = android_identity(setup.identities);
  if (!phone) return fail(std::string(NO_ANDROID_DEVICE_MESSAGE));
  const auto manifest = triangle_manifest_for_identity(setup, *phone);

  std::error_code ec;
  const fs::path project = fs::absolute(working_dir / ANDROID_PROJECT_DIR, ec).lexically_normal();
  if (ec) return fail(std::string(RUN_FAILED_PREFIX) + ec.message());
  // The phone's secrets go only into folders no other account may change,
  // judged (and made where missing) before anything is written.
  const fs::path assets_inside = fs::path(ANDROID_ASSETS_DIR).lexically_relative(ANDROID_PROJECT_DIR);
  if (auto assets = open_own_folder(project, assets_inside, MissingFolder::Create); !assets)
    return assets.take_error();
  if (auto written = triangle::write_triangle_json(project / assets_inside / "setup.json", manifest);
      !written)
    return written.take_error();

  const fs::path gradlew = project / "gradlew";
  for (const auto& path : {project, gradlew})
    if (auto trusted = check_trusted(path); !trusted)
      return fail(std::string(RUN_FAILED_PREFIX) + trusted.error());

  ProcessSpec build;
  build.program = gradlew.string();
  build.args = {"assembleDebug"};
  build.cwd = project;
  auto ended = run_process(build);
  if (!ended) return fail(std::string(RUN_FAILED_PREFIX) + ended.error());
  if (ended->exit_code == 0) return std::string(APK_BUILT_MESSAGE);
  return fail("Gradle build failed: " + to_valid_utf8(tail_of(ended->stderr_text, GRADLE_STDERR_TAIL_BYTES)));
}

}  // namespace velmorrane::installer
