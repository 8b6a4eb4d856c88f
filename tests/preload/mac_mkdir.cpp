// mkdir and mkdirat answering as a Mac answers, for tests: mkdir("/") fails
// with EISDIR, and a folder that is there with the error named by
// VELMORRANE_TEST_MAC_MKDIR ("EROFS" or "EACCES": the Mac's read-only system
// volume), where Linux answers EEXIST. "made-then-EACCES" makes the folder
// and still fails with EACCES, as when another program makes it between a
// look and a make. Without the variable both calls are the system's own.
//
// Linked into a test program, it answers for that program's own calls and
// those of the C++ library. As an LD_PRELOAD library (with
// VELMORRANE_TEST_MAC_MKDIR_IN naming the one program that is to get these
// answers) the named program gets them, and leaves the preload out of the
// environment of the programs it starts; any other program passes through.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

enum class Answer { System, Mac, MadeThenRefused };

Answer answer_now(int* error) {
  const char* chosen = std::getenv("VELMORRANE_TEST_MAC_MKDIR");
  if (chosen == nullptr) return Answer::System;
  const char* only_in = std::getenv("VELMORRANE_TEST_MAC_MKDIR_IN");
  if (only_in != nullptr && std::strcmp(only_in, program_invocation_short_name) != 0) return Answer::System;
  *error = EROFS;
  if (std::strcmp(chosen, "EACCES") == 0) *error = EACCES;
  if (std::strcmp(chosen, "made-then-EACCES") == 0) {
    *error = EACCES;
    return Answer::MadeThenRefused;
  }
  return Answer::Mac;
}

int system_mkdirat(int at, const char* path, mode_t mode) {
  return static_cast<int>(::syscall(SYS_mkdirat, at, path, mode));
}

int mac_mkdirat(int at, const char* path, mode_t mode) {
  int error = 0;
  const Answer answer = answer_now(&error);
  if (answer == Answer::System) return system_mkdirat(at, path, mode);
  if (answer == Answer::MadeThenRefused) {
    system_mkdirat(at, path, mode);
    errno = error;
    return -1;
  }
  struct stat there {};
  struct stat root {};
  if (::fstatat(at, path, &there, 0) != 0 || !S_ISDIR(there.st_mode)) return system_mkdirat(at, path, mode);
  errno = error;
  if (::stat("/", &root) == 0 && root.st_dev == there.st_dev && root.st_ino == there.st_ino) errno = EISDIR;
  return -1;
}

// The programs this one starts are not under test.
__attribute__((constructor)) void leave_children_alone() {
  const char* only_in = std::getenv("VELMORRANE_TEST_MAC_MKDIR_IN");
  if (only_in == nullptr || std::strcmp(only_in, program_invocation_short_name) != 0) return;
  ::unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" int mkdir(const char* path, mode_t mode) { return mac_mkdirat(AT_FDCWD, path, mode); }

extern "C" int mkdirat(int at, const char* path, mode_t mode) { return mac_mkdirat(at, path, mode); }
