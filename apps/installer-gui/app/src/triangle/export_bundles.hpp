// The triangle's per-device manifests handed to the other devices: one zip
// archive with a manifest per device, and the Android project's set-up file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "triangle/triangle.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::installer {

inline constexpr std::string_view EXPORT_ARCHIVE_NAME = "velmorrane_triangle_config.zip";
inline constexpr std::string_view EXPORT_DONE_MESSAGE =
    "Config bundles exported to velmorrane_triangle_config.zip (one velmorrane-triangle v1 JSON per device).";

// A device name as a file name: white space and control characters become
// "_", an empty name becomes "device", then each of \ / : * ? " < > | becomes
// "_". Nothing else changes.
std::string sanitized_device_filename(std::string_view name);

// The archive's bytes: one stored entry per identity, in order, all with the
// modification time `now` (UTC) and Unix mode 0600. Fails with the JSON or
// archive writer's text; devices whose names give one file name fail before
// any entry is made, with a sentence that names them.
Result<std::string> build_export_archive(const TriangleSetup& setup,
                                         std::chrono::system_clock::time_point now);

// Writes the archive to `path` in one piece with mode 0600: a failure leaves
// no partial archive behind.
Status export_bundles_to(const std::filesystem::path& path, const TriangleSetup& setup);

}  // namespace velmorrane::installer
