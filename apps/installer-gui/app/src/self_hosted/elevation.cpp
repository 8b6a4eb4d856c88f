#include "self_hosted/elevation.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "self_hosted/platform.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace logging = installer::logging;

constexpr std::string_view APPROVAL_REQUIRED =
    "Administrator approval is required to register the hostname in /etc/hosts.";
// mktemp's template for the new copy beside the hosts file.
constexpr std::string_view COPY_TEMPLATE = ".velmorrane-hosts.XXXXXX";

// The body of an AppleScript string literal.
std::string applescript_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Run as administrator: the new text goes into a copy of the hosts file that
// keeps its owner and mode, made under a fresh name beside it, and the copy is
// renamed over it, so a reader never sees half a file. A failed step takes
// the copy away again.
std::string elevated_copy_script(const std::filesystem::path& staged, const std::filesystem::path& hosts) {
  const std::string dest = shell_single_quoted(hosts.string());
  const std::string copy_template = shell_single_quoted((hosts.parent_path() / COPY_TEMPLATE).string());
  const std::string command = "t=$(mktemp " + copy_template + ") && cp -p " + dest + " \"$t\" && cat " +
                              shell_single_quoted(staged.string()) + " > \"$t\" && mv -f \"$t\" " + dest +
                              " || { rm -f \"$t\"; exit 1; }";
  return "do shell script \"" + applescript_escape(command) + "\" with administrator privileges";
}

// The file that the hosts path names, through any links. The new text is
// renamed over that file, so a link in the hosts file's place stays a link
// and the file it names (which another tool may manage) gets the text. A
// path that cannot be resolved is used as it is: the copy then fails.
std::filesystem::path file_behind_links(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  return ec ? path : target;
}

}  // namespace

Status write_hosts_file_elevated(std::string_view text, const SystemPaths& paths) {
  std::error_code ec;
  std::filesystem::path temp_dir = std::filesystem::temp_directory_path(ec);
  if (ec) return fail("Failed to stage hosts file: " + ec.message());
  // A fresh name of our own: a file planted beforehand under a name we could
  // predict would be copied into the hosts file with administrator rights.
  auto staged = create_unique_file(temp_dir, "velmorrane-hosts-" + std::to_string(::getpid()) + "-", text);
  if (!staged) return fail("Failed to stage hosts file: " + staged.error());

  ProcessSpec prompt;
  prompt.program = paths.osascript.string();
  prompt.args = {"-e", elevated_copy_script(*staged, file_behind_links(paths.hosts_file))};
  auto ran = run_process(prompt);
  std::filesystem::remove(*staged, ec);
  if (!ran) return fail("Failed to run elevated hosts update: " + ran.error());
  if (!ran->success()) {
    logging::warn(logging::TARGET_SELF_HOSTED, "Elevated hosts update did not complete",
                  {{"status", ran->status_text()}, {"stderr", ran->stderr_text}});
    return fail(std::string(APPROVAL_REQUIRED));
  }
  logging::info(logging::TARGET_SELF_HOSTED, "Hosts file updated", {{"path", paths.hosts_file.string()}});
  return {};
}

}  // namespace velmorrane::self_hosted
