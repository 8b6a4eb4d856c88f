#include "velmorrane/base/own_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <system_error>
#include <vector>

#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/os.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane {
namespace fs = std::filesystem;

namespace {

struct RegularFile {
  base::Fd fd;
  std::uintmax_t size = 0;
};

Result<RegularFile> open_regular_file(const fs::path& path, std::string (*describe)(int error)) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  base::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.open()) return fail(describe(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(describe(errno));
  if (S_ISDIR(info.st_mode)) return fail(describe(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  return RegularFile{std::move(fd), static_cast<std::uintmax_t>(info.st_size)};
}

// Whether a group or everyone may write in the folder: what its owner can
// take away with chmod go-w.
bool others_may_write(const struct stat& info, FolderRole role, std::optional<gid_t> administrators) {
  mode_t writers = S_IWGRP | S_IWOTH;
  // Its members may become root anyway.
  if (administrators && info.st_gid == *administrators) writers = S_IWOTH;
  const bool shared_sticky = role == FolderRole::PassedThrough && (info.st_mode & S_ISVTX) != 0;
  return (info.st_mode & writers) != 0 && !shared_sticky;
}

// why_others_may_change for the folder open at `fd`, and on a volume that
// ignores ownership every account may change it whatever its owner and mode.
std::optional<std::string> why_not_own(int fd, const fs::path& path, const struct stat& info, FolderRole role,
                                       std::optional<gid_t> administrators) {
  if (auto why = why_others_may_change(path, info, role, administrators)) return why;
  auto ignored = base::volume_ignores_ownership(fd);
  if (!ignored) return "cannot tell who may change " + path.string() + ": " + ignored.error();
  if (*ignored) return path.string() + " is on a volume that ignores ownership";
  return std::nullopt;
}

// `name` in the folder `at`, known as `path`, opened. A link there is followed
// by follow_own_link; a folder there is used only when no other account may
// change it.
Result<base::Fd> open_folder_at(int at, const fs::path& name, const fs::path& path) {
  base::Fd dir(::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.open()) {
    const int error = errno;
    struct stat info {};
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      auto linked = follow_own_link(path);
      if (!linked) return linked.take_error();
      return std::move(linked->folder);
    }
    if (error == ENOTDIR) return fail(path.string() + " is not a folder");
    return fail("Cannot open the folder " + path.string() + ": " + os_error_text(error));
  }
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0)
    return fail("Cannot open the folder " + path.string() + ": " + os_error_text(errno));
  if (auto why = why_not_own(dir.get(), path, info, FolderRole::Used, base::administrators_group()))
    return fail("Not using the folder " + path.string() + ": " + *why);
  return dir;
}

}  // namespace

std::optional<std::string> why_others_may_change(const fs::path& path, const struct stat& info,
                                                 FolderRole role, std::optional<gid_t> administrators) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0)
    return path.string() + " belongs to uid " + std::to_string(info.st_uid);
  if (others_may_write(info, role, administrators)) return "other accounts may write in " + path.string();
  return std::nullopt;
}

Result<FollowedLink> follow_own_link(const fs::path& link) {
  auto cannot_follow = [&](int error) {
    return fail("Cannot open the folder " + link.string() + ": " + os_error_text(error));
  };
  std::error_code ec;
  const fs::path absolute = fs::absolute(link, ec);
  if (ec) return cannot_follow(ec.value());
  const std::optional<gid_t> administrators = base::administrators_group();
  struct Entered {
    base::Fd fd;
    fs::path path;
    struct stat info;
  };
  // The folders from / down to the one the walk is in; each was checked when
  // it was entered.
  std::vector<Entered> way;
  const fs::path names = absolute.relative_path();
  std::deque<fs::path> ahead(names.begin(), names.end());
  auto refuse = [&](const fs::path& at, const std::string& why) {
    fs::path to = at;
    for (const auto& name : ahead) to /= name;
    return fail("Not following the link " + link.string() + " to " + to.string() + ": " + why);
  };
  auto enter = [&](base::Fd fd, const fs::path& path, FolderRole role) -> Status {
    struct stat info {};
    if (!fd.open() || ::fstat(fd.get(), &info) != 0)
      return fail("Cannot open the folder " + path.string() + ": " + os_error_text(errno));
    if (auto why = why_not_own(fd.get(), path, info, role, administrators)) return refuse(path, *why);
    way.push_back({std::move(fd), path, info});
    return {};
  };
  if (auto root =
          enter(base::Fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "/", FolderRole::PassedThrough);
      !root)
    return root.take_error();
  int links = 0;
  while (!ahead.empty()) {
    const fs::path name = ahead.front();
    ahead.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (way.size() > 1) way.pop_back();
      continue;
    }
    const fs::path path = way.back().path / name;
    struct stat info {};
    if (::fstatat(way.back().fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      return cannot_follow(errno);
    if (!S_ISLNK(info.st_mode)) {
      // Without following links: one put here meanwhile is refused.
      base::Fd next(
          ::openat(way.back().fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next.open() && errno == ENOTDIR) return fail(link.string() + " is not a folder");
      if (auto entered = enter(std::move(next), path, FolderRole::PassedThrough); !entered)
        return entered.take_error();
      continue;
    }
    if (++links > MAX_FOLLOWED_LINKS) return cannot_follow(ELOOP);
    // Whoever may change the link may send the walk anywhere; a link in a
    // shared sticky folder (/tmp) only its owner or root may change.
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
      return refuse(path, path.string() + " is a link of uid " + std::to_string(info.st_uid));
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(way.back().fd.get(), name.c_str(), text, sizeof text);
    if (length < 0) return cannot_follow(errno);
    if (static_cast<std::size_t>(length) >= sizeof text) return cannot_follow(ENAMETOOLONG);
    const fs::path target(std::string(text, static_cast<std::size_t>(length)));
    // A relative target is taken from the folder that holds the link.
    if (target.is_absolute()) way.resize(1);
    const fs::path parts = target.relative_path();
    ahead.insert(ahead.begin(), parts.begin(), parts.end());
  }
  // Passed through on the way down, it is used now: a shared folder is not
  // enough.
  if (auto why = why_others_may_change(way.back().path, way.back().info, FolderRole::Used, administrators))
    return refuse(way.back().path, *why);
  return FollowedLink{std::move(way.back().fd), way.back().path};
}

Result<bool> folder_holds(int outer, int inner) {
  struct stat wanted {};
  struct stat at {};
  if (::fstat(outer, &wanted) != 0 || ::fstat(inner, &at) != 0) return fail(os_error_text(errno));
  // Up through "..", which is never a link, until / (its own "..").
  std::string up = "..";
  while (at.st_dev != wanted.st_dev || at.st_ino != wanted.st_ino) {
    struct stat above {};
    if (::fstatat(inner, up.c_str(), &above, 0) != 0) return fail(os_error_text(errno));
    if (above.st_dev == at.st_dev && above.st_ino == at.st_ino) return false;
    at = above;
    up += "/..";
  }
  return true;
}

Result<bool> make_folder_at(int at, const fs::path& name, mode_t mode) {
  // Looked at first: a Mac does not answer EEXIST for every folder that is
  // there.
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (::mkdirat(at, name.c_str(), mode) == 0) return true;
  const int error = errno;
  // Made meanwhile by another program, or answered as a Mac answers.
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
  return fail(os_error_text(error));
}

Status make_folders(const fs::path& path) {
  fs::path made;
  for (const auto& part : path) {
    if (part.empty()) continue;
    made /= part;
    auto cannot = [&](const std::string& why) {
      return fail("Cannot create the folder " + made.string() + ": " + why);
    };
    auto there = make_folder_at(AT_FDCWD, made, NEW_FOLDER_MODE);
    if (!there) return cannot(there.error());
    if (*there) continue;
    // A link to a folder serves as one.
    struct stat info {};
    if (::stat(made.c_str(), &info) != 0) return cannot(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return cannot(os_error_text(ENOTDIR));
  }
  return {};
}

Status refuse_folders_others_may_write(const std::vector<fs::path>& folders) {
  const std::optional<gid_t> administrators = base::administrators_group();
  std::vector<fs::path> open;
  for (const auto& folder : folders) {
    struct stat info {};
    // Another account's folder, and one a link leads to, is refused by name
    // where it is opened: chmod would not mend it, or not there.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (others_may_write(info, FolderRole::Used, administrators)) open.push_back(folder);
  }
  if (open.empty()) return {};
  std::string names;
  std::string command = "chmod go-w";
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (i > 0) names += i + 1 == open.size() ? " and " : ", ";
    names += open[i].string();
    command += " " + shell_single_quoted(open[i].string());
  }
  const bool one = open.size() == 1;
  const std::string them = one ? "it" : "them";
  return fail(std::string(one ? "Not using the folder " : "Not using the folders ") + names +
              ": other accounts may write in " + them + ". To let only this user write in " + them +
              ", run: " + command);
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes,
                                      std::string (*describe)(int error)) {
  if (!describe) describe = os_error_text;
  const std::string too_large = "file is larger than " + std::to_string(max_bytes) + " bytes";
  auto file = open_regular_file(path, describe);
  if (!file) return file.take_error();
  if (file->size > max_bytes) return fail(too_large);
  std::string text;
  text.reserve(static_cast<std::size_t>(file->size));
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(file->fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(describe(errno));
    }
    if (n == 0) break;
    // The file may have grown since it was looked at.
    if (static_cast<std::size_t>(n) > max_bytes - text.size()) return fail(too_large);
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

Result<std::string> read_regular_file_end(const fs::path& path, std::size_t max_bytes,
                                          std::string (*describe)(int error)) {
  if (!describe) describe = os_error_text;
  auto file = open_regular_file(path, describe);
  if (!file) return file.take_error();
  const bool cut = file->size > max_bytes;
  // One byte more than is kept when cutting: whether it is a line break says
  // whether the kept part already starts a line.
  const std::uintmax_t from = cut ? file->size - max_bytes - 1 : 0;
  // What is appended meanwhile is left for the next read.
  std::string text(static_cast<std::size_t>(file->size - from), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        ::pread(file->fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(from + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(describe(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  if (!cut || text.empty()) return text;
  std::size_t start = text.find('\n');
  if (start != std::string::npos) {
    ++start;
  } else {
    start = 1;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) ++start;
  }
  text.erase(0, start);
  return text;
}

Result<base::Fd> open_own_folder(const fs::path& base, const fs::path& relative, MissingFolder missing,
                                 std::optional<mode_t> mode) {
  if (missing == MissingFolder::Create) {
    if (auto made = make_folders(base); !made) return made.take_error();
  }
  const fs::path base_name = base.has_filename() ? base : base.parent_path();
  auto dir = open_folder_at(AT_FDCWD, base_name, base_name);
  if (!dir) return dir.take_error();
  fs::path walked = base;
  bool created = false;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    if (part == "..") return fail(walked.string() + " is not a folder");
    created = false;
    if (missing == MissingFolder::Create) {
      auto made = make_folder_at(dir->get(), part, NEW_FOLDER_MODE);
      if (!made) return fail("Cannot create the folder " + walked.string() + ": " + made.error());
      created = *made;
    }
    // A link the user put here (to keep the cluster or the logs on another
    // disk) is followed, into a folder only the user or root may change.
    auto next = open_folder_at(dir->get(), part, walked);
    if (!next) return next.take_error();
    dir = std::move(next);
  }
  // A folder that was already there keeps the mode its owner gave it.
  if (mode && created && ::fchmod(dir->get(), *mode) != 0)
    return fail("Cannot set the mode of the folder " + walked.string() + ": " + os_error_text(errno));
  return std::move(*dir);
}

Result<base::Fd> open_private_append(int dir_fd, const fs::path& name, HardLinks hard_links) {
  // O_NONBLOCK: a FIFO planted under the name must not hold the caller. A
  // FIFO nobody reads fails here (ENXIO); one that is read is refused below.
  base::Fd fd(::openat(dir_fd, name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd.open()) {
    const int error = errno;
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
      return fail("not a regular file");
    return fail(os_error_text(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // Before anything is written or its mode changed: another name of the file
  // may be one of the user's files that is no log.
  if (hard_links == HardLinks::Refused && info.st_nlink > 1)
    return fail("the file has " + std::to_string(info.st_nlink) + " hard links");
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
  if (::fchmod(fd.get(), 0600) != 0) return fail(os_error_text(errno));
  return fd;
}

Status make_private_file(const fs::path& path) {
  auto fd = open_private_append(AT_FDCWD, path);
  if (!fd) return fd.take_error();
  return {};
}

}  // namespace velmorrane
