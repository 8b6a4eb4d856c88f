// Changes to system files that need an administrator's approval.
#pragma once

#include <string_view>

#include "self_hosted/platform.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// Replaces the hosts file (`paths.hosts_file`) with `text` through
// the system's administrator prompt. Fails with "Administrator approval is
// required to register the hostname in /etc/hosts." when the prompt is
// declined or the copy fails.
Status write_hosts_file_elevated(std::string_view text, const SystemPaths& paths);

}  // namespace velmorrane::self_hosted
