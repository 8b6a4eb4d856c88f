// A program's own folders and files under a folder it was given (an install
// root in the home folder): folders whose mode is set only when they are made
// here, so a folder elsewhere that a link leads to keeps its own; files
// opened without waiting, so a FIFO or a device under the name cannot hold
// the caller; and reads within a size bound, so one huge file cannot exhaust
// memory.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "velmorrane/base/fd.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane {

// The whole of a regular file of at most `max_bytes`, symbolic links
// followed. Fails with the system's description of the open or read failure
// (given by `describe`; a folder is "Is a directory"), "not a regular file",
// or "file is larger than {max_bytes} bytes".
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                      std::string (*describe)(int error) = nullptr);

// The end of a regular file, for a file that only grows (a log): the whole of
// it when it holds at most `max_bytes`, else what follows the first line
// start within its last `max_bytes` bytes (without a line break there, the
// first character start of UTF-8 text). Opened and refused as
// read_regular_file does, without the size bound.
Result<std::string> read_regular_file_end(const std::filesystem::path& path, std::size_t max_bytes,
                                          std::string (*describe)(int error) = nullptr);

enum class MissingFolder { Create, Fail };

// The mode of a folder made here, less the umask: whatever the umask, no
// group or other account may write in it.
inline constexpr mode_t NEW_FOLDER_MODE = 0755;

// The most links one way may take before it counts as a loop.
inline constexpr int MAX_FOLLOWED_LINKS = 40;

// `path` with the folders above it, each made NEW_FOLDER_MODE where missing.
// Fails with "Cannot create the folder {path}: " and the system's error text.
Status make_folders(const std::filesystem::path& path);

// The folder `relative` (plain names, no "..") under `base`, opened, links
// followed (the user's own links, to folders on another disk, say): a link at
// `base` itself or at a name of `relative` as follow_own_link follows it.
// `base` and each folder of `relative` that is no link must belong to this
// user or root and no group or other account may write in it, or it fails
// with "Not using the folder {path}: {why}" (as why_others_may_change says
// it). With MissingFolder::Create, `base` is made with its parents and each
// component of `relative` when missing, as NEW_FOLDER_MODE; with `mode`, the
// last one is set to it when this call made it, and a folder that was there
// keeps its mode. Fails with "{path} is not a folder" or "Cannot create|open
// the folder {path}: " and the system's error text.
Result<base::Fd> open_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative,
                                 MissingFolder missing, std::optional<mode_t> mode = std::nullopt);

struct FollowedLink {
  base::Fd folder;
  std::filesystem::path target;  // the folder's path, every link resolved
};

// The folder the link `link` leads to, followed one name at a time from /
// (a relative link from the folder that holds it), at most 40 links. Each
// link on the way must belong to this user or root, each folder on the way,
// and so the folders that hold the links, must pass why_others_may_change as
// passed through, and the folder reached as used; otherwise it fails, before
// anything there is opened, with "Not following the link {link} to {folder}:
// {why}", where {folder} is the way as far as it was followed and {why} is
// "{path} is a link of uid {uid}" or why_others_may_change's text. Fails with
// "{link} is not a folder" when it leads to something else, "Cannot open the
// folder {link}: " and the system's error text when the way ends or loops,
// "Cannot open the folder {path}: …" when a folder on it cannot be entered.
Result<FollowedLink> follow_own_link(const std::filesystem::path& link);

enum class FolderRole { PassedThrough, Used };

// Why another account could change what is in the folder `path` (`info` as
// fstat gives it), if it could: "{path} belongs to uid {uid}" when it belongs
// to neither this user nor root, "other accounts may write in {path}" when a
// group or everyone may write in it. A shared folder with the sticky bit
// (/tmp) lets nobody rename or remove another's entries: it may be passed
// through, never used. The group `administrators` may write in it: its members
// may become root anyway.
std::optional<std::string> why_others_may_change(const std::filesystem::path& path, const struct stat& info,
                                                 FolderRole role, std::optional<gid_t> administrators);

// Whether the folder `outer` is the folder `inner` or one above it. Fails
// with the system's error text.
Result<bool> folder_holds(int outer, int inner);

enum class HardLinks { Allowed, Refused };

// `name` in the folder `dir_fd` (AT_FDCWD: the working folder), opened for
// appending, only its owner may read or write it: created 0600 when missing,
// never through a link, without waiting, refused unless it is a regular file
// ("not a regular file"), with HardLinks::Refused refused when another name
// leads to the file too ("the file has {n} hard links"), and set to 0600.
// Otherwise fails with the system's error text.
Result<base::Fd> open_private_append(int dir_fd, const std::filesystem::path& name,
                                     HardLinks hard_links = HardLinks::Allowed);

// open_private_append for a file another program appends to (a service's
// log), so that it never starts out readable by others; what it holds stays.
Status make_private_file(const std::filesystem::path& path);

}  // namespace velmorrane
