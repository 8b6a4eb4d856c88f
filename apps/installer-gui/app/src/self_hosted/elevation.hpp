// Changes to system files that need an administrator's approval.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// Replaces the hosts file (`paths.hosts_file`, or the file a link there
// names) with `text` through the system's administrator prompt. Fails with
// "Administrator approval is required to register the hostname in
// /etc/hosts." when the prompt is declined or the copy fails, and with a
// message that names the path and says why when the administrator's command
// leaves the file alone because another account could redirect the write (a
// folder or link on the way that is not root's, or that others may write) or
// swap the staged text (a staged file that is a link, that is not the
// user's own, that has another name or that others may write, or a folder on
// the way to it that another account owns or may write), when either path
// leads to something other than a regular file (named by its kind: a
// socket, a folder, …), or when the text is larger than MAX_HOSTS_FILE_BYTES.
// The hosts file keeps its owner and mode.
Status write_hosts_file_elevated(std::string_view text, const SystemPaths& paths);

// The script given to the administrator prompt to put the staged file's text
// into the hosts file; `user` is the account running the installer, whose
// temporary folder holds the staged file. The script also carries the most
// bytes a hosts file may hold (MAX_HOSTS_FILE_BYTES) and the most links a way
// may take (MAX_FOLLOWED_LINKS), as the installer's own reads bound them.
std::string elevated_hosts_write_script(const std::filesystem::path& hosts,
                                        const std::filesystem::path& staged, uid_t user);

}  // namespace velmorrane::self_hosted
