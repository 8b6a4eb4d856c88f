/*
 * Builds the rows of a folder tree one level at a time. Each row comes from entry(), which turns
 * away whatever is not a folder and looks one level further down to tell whether the row has
 * sub-folders. list_storage_roots() gives the starting rows and list_storage_dir_children() the
 * rows below a chosen one. Nothing is kept between calls, so each call reads the disk again.
 */
#include "triangle/storage_paths.hpp"

#include <algorithm>
#include <system_error>

#include "support/unicode_text.hpp"
#include "velmorrane/base/file_queries.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::storage_paths {
namespace fs = std::filesystem;

namespace {

// Calls `visit` for each readable item of `dir` until it returns false. Fails
// with the system's text when `dir` cannot be opened.
template <class Visit>
Status for_each_item(const fs::path& dir, Visit visit) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ec.message());
  for (fs::directory_iterator end; it != end;) {
    if (!visit(it->path())) break;
    it.increment(ec);
    if (ec) break;  // an unreadable rest of the listing ends it
  }
  return {};
}

// Stops at the first sub-folder found. A folder that cannot be opened counts as having none, since
// the failure is dropped.
bool has_sub_folder(const fs::path& dir) {
  bool found = false;
  (void)for_each_item(dir, [&](const fs::path& item) {
    found = is_folder(item);
    return !found;
  });
  return found;
}

}  // namespace

std::optional<StoragePathEntry> entry(const fs::path& path, const std::optional<std::string>& label) {
  if (!is_folder(path)) return std::nullopt;
  StoragePathEntry out;
  out.path = to_valid_utf8(path.native());
  if (label) {
    out.label = *label;
  } else {
    const fs::path name = path.filename();
    // A path without a last component, such as "/" or "/data/", is labelled with its whole text.
    out.label = name.empty() ? out.path : to_valid_utf8(name.native());
  }
  out.has_children = has_sub_folder(path);
  return out;
}

void push_unique(std::vector<StoragePathEntry>& list, StoragePathEntry item) {
  // Only the text is compared, so two paths that reach one folder through a link both stay.
  const bool known =
      std::any_of(list.begin(), list.end(), [&](const StoragePathEntry& e) { return e.path == item.path; });
  if (!known) list.push_back(std::move(item));
}

std::vector<StoragePathEntry> list_storage_roots(const fs::path& volumes_dir) {
  std::vector<StoragePathEntry> roots;
  if (auto home = env_var("HOME"))
    if (auto e = entry(*home, std::string("Home"))) push_unique(roots, std::move(*e));
  if (is_folder(volumes_dir)) {
    (void)for_each_item(volumes_dir, [&](const fs::path& item) {
      if (auto e = entry(item)) push_unique(roots, std::move(*e));
      return true;
    });
  }
  if (roots.empty())
    if (auto e = entry("/", std::string("Macintosh HD"))) roots.push_back(std::move(*e));
  return roots;
}

Result<std::vector<StoragePathEntry>> list_storage_dir_children(const std::string& parent) {
  const fs::path dir = trim(parent);
  if (!dir.is_absolute() || !is_folder(dir)) return fail(NOT_A_DIRECTORY_MESSAGE);
  std::vector<StoragePathEntry> children;
  auto listed = for_each_item(dir, [&](const fs::path& item) {
    if (auto e = entry(item)) children.push_back(std::move(*e));
    return true;
  });
  if (!listed) return listed.take_error();
  // Directory order is unspecified, so the rows are sorted: "beta", "Alpha" becomes "Alpha",
  // "beta". Labels that differ only in case keep their listing order.
  std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
    return unicode_lowercase(a.label) < unicode_lowercase(b.label);
  });
  return children;
}

Json storage_path_entries_to_json(const std::vector<StoragePathEntry>& entries) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json list = Json::array();
  for (const auto& e : entries) {
    Json j = Json::object();
    j["path"] = e.path;
    j["label"] = e.label;
    j["hasChildren"] = e.has_children;
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace velmorrane::installer::storage_paths
