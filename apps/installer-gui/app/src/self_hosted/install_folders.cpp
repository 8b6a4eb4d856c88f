/*
 * Compares folders through open descriptors, so that differing names or links for one place do not
 * matter. Folders that others may write in are refused first; then `web` is opened once, and that
 * descriptor is held against the install root and against the other folders that exist. The first
 * refusal ends the check. The root is tested in one direction, since `web` normally lies inside
 * it, while the other folders are tested in both.
 */
#include "self_hosted/install_folders.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "velmorrane/base/own_files.hpp"

namespace velmorrane::self_hosted {
namespace fs = std::filesystem;

namespace {

// lstat looks at the name itself, so a link whose target is missing still counts as there and is
// judged rather than skipped.
bool is_there(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The install root holds the gateway's configuration and its database
// password.
Status check_web_holds_no_root(const InstallLayout& layout, const base::Fd& web) {
  auto root = open_own_folder(layout.root, {}, MissingFolder::Fail);
  if (!root) return root.take_error();
  auto holds = folder_holds(web.get(), root->get());
  if (!holds)
    return fail("Cannot compare " + layout.web.string() + " with " + layout.root.string() + ": " +
                holds.error());
  if (!*holds) return {};
  // The link is followed here just to name its target in the refusal; the decision has already
  // been made from the descriptors.
  auto followed = follow_own_link(layout.web);
  if (!followed) return followed.take_error();
  return fail("Not following the link " + layout.web.string() + " to " + followed->target.string() +
              ": the edge would serve the install root " + layout.root.string() + " to every account");
}

// The cluster's files (the role's password verifier among them), the logs,
// the blocks and the edge's configuration are this user's alone. Compared as
// opened, so that no name or link can hide one inside the other.
Status check_web_apart_from(const InstallLayout& layout, const base::Fd& web, const fs::path& folder) {
  auto other = open_own_folder(layout.root, folder.lexically_relative(layout.root), MissingFolder::Fail);
  if (!other) return other.take_error();
  // The pair is tried both ways round, because either folder lying inside the other would expose
  // files.
  for (const auto& [outer, inner] :
       {std::pair{web.get(), other->get()}, std::pair{other->get(), web.get()}}) {
    auto holds = folder_holds(outer, inner);
    if (!holds)
      return fail("Cannot compare " + layout.web.string() + " with " + folder.string() + ": " +
                  holds.error());
    if (*holds)
      return fail("Not serving " + layout.web.string() + ": it and " + folder.string() +
                  " lead into one another, and the edge would serve what " + folder.string() +
                  " holds to every account");
  }
  return {};
}

}  // namespace

Status check_install_folders(const InstallLayout& layout) {
  // The layout has no field used here for `data`, so it is taken as the parent of the block store:
  // "data/blocks" gives "data".
  const fs::path data = layout.data_blocks.parent_path();
  if (auto open = refuse_folders_others_may_write({layout.root, data, layout.data_blocks, layout.logs,
                                                   layout.edge, layout.web, layout.bin, layout.postgres});
      !open)
    return open;
  // With no `web` folder there is nothing to compare yet, and the write check above has already
  // passed.
  if (!is_there(layout.web)) return {};
  auto web = open_own_folder(layout.root, layout.web.lexically_relative(layout.root), MissingFolder::Fail);
  if (!web) return web.take_error();
  if (auto apart = check_web_holds_no_root(layout, *web); !apart) return apart;
  for (const auto& folder :
       {data, layout.data_blocks, layout.logs, layout.edge, layout.bin, layout.postgres}) {
    if (!is_there(folder)) continue;
    if (auto apart = check_web_apart_from(layout, *web, folder); !apart) return apart;
  }
  return {};
}

}  // namespace velmorrane::self_hosted
