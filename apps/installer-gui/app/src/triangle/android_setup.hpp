// The development build of the Android app: the phone's manifest goes into
// the Android project as its set-up file, then the project's Gradle wrapper
// builds the debug package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "triangle/triangle.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::installer {

inline constexpr std::string_view ANDROID_PROJECT_DIR = "../../apps/android";
inline constexpr std::string_view ANDROID_ASSETS_DIR = "../../apps/android/app/src/main/assets";
inline constexpr std::string_view APK_BUILT_MESSAGE =
    "APK built successfully at apps/android/app/build/outputs/apk/debug/app-debug.apk";
inline constexpr std::string_view NO_ANDROID_DEVICE_MESSAGE =
    "No Android device found in the triangle (name a device with Android in the label, e.g. Motorola Razr).";

// How much of a failed build's standard error is kept for the message: its
// end, where the reason is.
inline constexpr std::size_t GRADLE_STDERR_TAIL_BYTES = 64 * 1024;

// Writes the Android phone's set-up file and builds the project. The project
// paths are taken relative to `working_dir` (the process's own working
// folder in the installer).
Result<std::string> build_android_apk(const TriangleSetup& setup,
                                      const std::filesystem::path& working_dir = ".");

}  // namespace velmorrane::installer
