#include "velmorrane/base/own_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "velmorrane/base/atomic_file.hpp"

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

// Why another account could change what is in the folder `path` (`info`), if
// it could: it belongs to neither this user nor root, or a group or everyone
// may write in it. A shared folder with the sticky bit (/tmp) lets nobody
// rename or remove another's entries, so it may be passed through, but not
// ended in.
std::optional<std::string> open_to_others(const fs::path& path, const struct stat& info,
                                          bool passed_through) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0)
    return path.string() + " belongs to uid " + std::to_string(info.st_uid);
  const bool shared_sticky = passed_through && (info.st_mode & S_ISVTX) != 0;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !shared_sticky)
    return "other accounts may write in " + path.string();
  return std::nullopt;
}

// The folder the link `link` leads to, entered again from / without following
// any link, so that each folder on the way is the one that was checked.
Result<base::Fd> open_linked_folder(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return fail("Cannot follow the link " + link.string() + ": " + os_error_text(ec.value()));
  const fs::path parts = target.relative_path();
  fs::path walked = target.root_path();
  base::Fd dir(::open(walked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (auto part = parts.begin();; ++part) {
    struct stat info {};
    if (!dir.open() || ::fstat(dir.get(), &info) != 0)
      return fail("Cannot open the folder " + walked.string() + ": " + os_error_text(errno));
    if (auto why = open_to_others(walked, info, part != parts.end()))
      return fail("Not following the link " + link.string() + " to " + target.string() + ": " + *why);
    if (part == parts.end()) return dir;
    walked /= *part;
    // Without following links: one put on the way meanwhile is refused.
    base::Fd next(::openat(dir.get(), part->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.open()) return fail("Cannot open the folder " + walked.string() + ": " + os_error_text(errno));
    dir = std::move(next);
  }
}

// `dir`, opened by the name `path`, kept when that name is no link; the
// folder a link there leads to is taken only when no other account can
// change it or the folders above it.
Status take_linked_folder(base::Fd& dir, int at, const fs::path& name, const fs::path& path) {
  struct stat info {};
  if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) return {};
  auto linked = open_linked_folder(path);
  if (!linked) return linked.take_error();
  dir = std::move(*linked);
  return {};
}

}  // namespace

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
  auto cannot = [](std::string_view what, const fs::path& path, int error) {
    return fail("Cannot " + std::string(what) + " the folder " + path.string() + ": " + os_error_text(error));
  };
  if (missing == MissingFolder::Create) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return cannot("create", base, ec.value());
  }
  base::Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.open()) return cannot("open", base, errno);
  const fs::path base_name = base.has_filename() ? base : base.parent_path();
  if (auto taken = take_linked_folder(dir, AT_FDCWD, base_name, base_name); !taken) return taken.take_error();
  fs::path walked = base;
  bool created = false;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    walked /= part;
    if (part == "..") return fail(walked.string() + " is not a folder");
    created = missing == MissingFolder::Create && ::mkdirat(dir.get(), part.c_str(), 0777) == 0;
    if (missing == MissingFolder::Create && !created && errno != EEXIST)
      return cannot("create", walked, errno);
    // A link the user put here (to keep the cluster or the logs on another
    // disk) is followed, into a folder only the user or root may change.
    base::Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next.open()) {
      if (errno == ENOTDIR) return fail(walked.string() + " is not a folder");
      return cannot("open", walked, errno);
    }
    if (auto taken = take_linked_folder(next, dir.get(), part, walked); !taken) return taken.take_error();
    dir = std::move(next);
  }
  // A folder that was already there keeps the mode its owner gave it.
  if (mode && created && ::fchmod(dir.get(), *mode) != 0) return cannot("set the mode of", walked, errno);
  return dir;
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
