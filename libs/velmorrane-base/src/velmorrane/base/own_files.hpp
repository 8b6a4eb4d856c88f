// A program's own folders and files under a folder it was given (an install
// root in the home folder): folders whose mode is set only when they are made
// here, so a folder elsewhere that a link leads to keeps its own; files
// opened without waiting, so a FIFO or a device under the name cannot hold
// the caller; and reads within a size bound, so one huge file cannot exhaust
// memory.
#pragma once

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

// The folder `relative` (plain names, no "..") under `base`, opened, links
// followed (the user's own links, to folders on another disk, say). A link at
// `base` itself or at a name of `relative` is followed only into a folder that
// belongs to this user or root and that no group or other account may write
// in, below folders of the same kind from / down, where shared sticky folders
// (/tmp) may be passed through; otherwise it fails with "Not following the
// link {link} to {folder}: other accounts may write in {path}" or "…: {path}
// belongs to uid {uid}". With MissingFolder::Create, `base` is made with its
// parents and each component of `relative` when missing. Created folders get
// 0777 less the umask; with `mode`, the last one is set to it when this call
// made it, and a folder that was there keeps its mode. Fails with "{path} is
// not a folder" or "Cannot create|open the folder {path}: " and the system's
// error text.
Result<base::Fd> open_own_folder(const std::filesystem::path& base, const std::filesystem::path& relative,
                                 MissingFolder missing, std::optional<mode_t> mode = std::nullopt);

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
