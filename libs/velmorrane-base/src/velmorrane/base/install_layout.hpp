// The install root (HOME/.velmorrane) as both programs see it: its folders and
// files, and how much of each file the programs read. The desktop app reads
// the profile to find the local edge.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmorrane {

// The install root's folder in HOME.
inline constexpr std::string_view INSTALL_ROOT_FOLDER_NAME = ".velmorrane";
// The stored profile's file in the install root.
inline constexpr std::string_view PROFILE_FILE_NAME = "velmorrane-installer-profile.json";
inline constexpr std::string_view GATEWAY_MANIFEST_FILE_NAME = "velmorrane-gateway.json";
inline constexpr std::string_view TRIANGLE_MANIFEST_FILE_NAME = "velmorrane-triangle.json";

// Where everything of an installation lives under the install root. Each
// folder may be the user's own link to a folder elsewhere (another disk).
struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path data_blocks;  // root/data/blocks
  std::filesystem::path logs;         // root/logs
  std::filesystem::path edge;         // root/edge
  std::filesystem::path caddyfile;    // root/edge/Caddyfile
  std::filesystem::path web;          // root/web
  std::filesystem::path bin;          // root/bin
  std::filesystem::path postgres;     // root/postgres
  std::filesystem::path triangle_manifest;
  std::filesystem::path gateway_manifest;
  std::filesystem::path profile;
};
InstallLayout install_layout(const std::filesystem::path& install_root);

// The logs may quote addresses, names and failures: a logs folder the
// programs make is this user's alone.
inline constexpr mode_t LOGS_FOLDER_MODE = 0700;

// How much of a file is read. Each bound lies far above what the file holds
// in use; a larger file is not one of ours (or not one we understand) and is
// refused with its name before anything of it is read.

// The profile, the gateway configuration and the desktop app's staging
// records: a few hundred bytes each.
inline constexpr std::size_t MAX_RECORD_BYTES = 1024 * 1024;
// The hosts file, which other programs fill too (ad blocking lists run to
// megabytes).
inline constexpr std::size_t MAX_HOSTS_FILE_BYTES = 32 * 1024 * 1024;
// /etc/paths: a handful of folders.
inline constexpr std::size_t MAX_PATHS_FILE_BYTES = 1024 * 1024;
// A cluster's postgresql.conf: about 30 KB as initdb writes it.
inline constexpr std::size_t MAX_POSTGRES_CONF_BYTES = 1024 * 1024;
// read_installer_log answers at most this much of the log, its end: the whole
// text goes to the page in one reply.
inline constexpr std::size_t MAX_LOG_READ_BYTES = 16 * 1024 * 1024;

}  // namespace velmorrane
