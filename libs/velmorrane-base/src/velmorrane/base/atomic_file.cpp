/*
 * Replaces a file by filling a temporary sibling, setting its mode, flushing it and renaming it
 * over the destination, so that a reader opens either the old bytes or the new ones. Both public
 * writers end in write_atomic and differ only in how the mode is chosen. create_unique_file shares
 * the write loop but keeps its generated name, with no flush or rename. Failures come back as the
 * text of errno, and a step that fails after the temporary file was made removes it first.
 */
#include "velmorrane/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace velmorrane {
namespace {

mode_t current_umask() {
  // umask can only be read by setting it; do it once at start.
  static const mode_t mask = [] {
    mode_t m = ::umask(0022);
    ::umask(m);
    return m;
  }();
  return mask;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // write may take fewer bytes than offered: if it takes 4 of 10, the next pass offers the other
    // 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status write_atomic(const std::filesystem::path& path, std::string_view data,
                    std::optional<mode_t> exact_mode) {
  mode_t mode;
  if (exact_mode) {
    mode = *exact_mode;
  } else {
    // An existing file at 0664 comes out as 0644; a new one under umask 0077 gets 0600.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      mode = st.st_mode & 07777;
    else
      mode = 0644 & ~current_umask();
    // Whatever the umask or an older file allowed, the file is written anew
    // by this program: no group or other account may change it.
    mode &= ~mode_t{S_IWGRP | S_IWOTH};
  }
  // A bare file name has no parent, so "." stands in. The sibling matters because rename cannot
  // cross file systems.
  std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string tmp_path(name.data());
  // Callers pass errno by value, before close and unlink can overwrite it.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp_path.c_str());
    return fail(os_error_text(err));
  };
  // fchmod ignores the umask, so the mode is exact, and it is set before the file appears under
  // its final name.
  if (::fchmod(fd, mode) != 0) return abandon(errno);
  if (auto w = write_all(fd, data); !w) {
    ::close(fd);
    ::unlink(tmp_path.c_str());
    return w;
  }
  // Flushed before the rename, or a crash could leave the final name on content that never reached
  // the disk.
  if (::fsync(fd) != 0) return abandon(errno);
  // No abandon here: it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp_path.c_str());
    return fail(os_error_text(err));
  }
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp_path.c_str());
    return fail(os_error_text(err));
  }
  return {};
}

}  // namespace

std::string os_error_text(int err) { return std::error_code(err, std::generic_category()).message(); }

Status write_file_atomic(const std::filesystem::path& path, std::string_view data, FileMode mode) {
  if (mode == FileMode::Private) return write_atomic(path, data, mode_t{0600});
  return write_atomic(path, data, std::nullopt);
}

Status write_file_atomic_mode(const std::filesystem::path& path, std::string_view data, mode_t mode) {
  return write_atomic(path, data, mode);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    // Zero bytes means the end, so an empty file gives an empty string, not an error.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::filesystem::path> create_unique_file(const std::filesystem::path& dir, std::string_view prefix,
                                                 std::string_view data) {
  std::string tmpl = (dir / (std::string(prefix) + "XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return fail(os_error_text(errno));
  std::string p(name.data());
  if (auto w = write_all(fd, data); !w) {
    ::close(fd);
    ::unlink(p.c_str());
    return w.take_error();
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(p.c_str());
    return fail(os_error_text(err));
  }
  return std::filesystem::path(p);
}

}  // namespace velmorrane
