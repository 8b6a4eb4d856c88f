// The install root's folders judged together, before anything is written
// there: whether other accounts may write in them, and whether the edge,
// which serves `web` to every account, would serve another of them.
#pragma once

#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

// Refused when a group or another account may write in folders of the
// install (one made under a loose umask by an older version, say): every such
// folder named in one message with the command that mends them
// (refuse_folders_others_may_write). Refused, after the user's links are
// followed, when `web` is the install root or a folder above it ("Not
// following the link {web} to {target}: the edge would serve the install root
// {root} to every account"), or when `web` and another folder of the install
// (`data`, `data/blocks`, `logs`, `edge`, `bin`, `postgres`) are one folder or
// one lies inside the other ("Not serving {web}: it and {folder} lead into
// one another, and the edge would serve what {folder} holds to every
// account"). Folders that are not there yet are made later, inside the root.
// Otherwise fails as open_own_folder and follow_own_link do.
Status check_install_folders(const InstallLayout& layout);

}  // namespace velmorrane::self_hosted
