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
// The first word of what the administrator's command prints when it leaves
// the file alone, followed by the reason and the path it stopped at.
constexpr std::string_view REFUSED = "velmorrane-hosts-refused ";

// What runs as administrator, with the hosts file as named in $1 and the
// staged text in $2 (set before it, each quoted: no value is ever part of the
// command's text).
//
// The hosts path is followed here, one name at a time, never taken as the
// user resolved it: a link on the way may sit in a folder of another account,
// who could point it anywhere between the user's look and this write. Every
// folder looked into, every link and the file must belong to root (or the
// administrator running this) and be writable by no one else, so nothing
// checked can change before the write. A shared folder (sticky, like /tmp) is
// passed through, since there no one may rename an entry of root's; the file's
// own folder may not even be shared, as the new copy is made in it. The copy
// keeps the file's owner and mode and is renamed over it, so a reader never
// sees half a file; a failed step takes the copy away again. A link in the
// hosts file's place stays a link and the file it names gets the text.
constexpr std::string_view ELEVATED_WRITE = R"sh(unset IFS
set -f
PATH=/usr/bin:/bin
export PATH
me=$(id -u) || exit 1
refuse() {
  printf 'velmorrane-hosts-refused %s %s' "$1" "$2"
  exit 0
}
look() {
  l=$(ls -ldn "$e") || exit 1
  set -- $l
  kind=${1%"${1#?}"}
  case $3 in 0|"$me") ;; *) refuse owner "$e" ;; esac
  open=no
  case $1 in ?????w*|????????w*) open=yes ;; esac
}
case $1 in /*) ;; *) exit 1 ;; esac
p=$1
dir=
file=
hops=0
e=/
look
[ "$open" = no ] || refuse writable /
while [ -n "$p" ]; do
  [ -z "$file" ] || exit 1
  case $p in
  */*) c=${p%%/*}; p=${p#*/} ;;
  *) c=$p; p= ;;
  esac
  case $c in
  '' | .) continue ;;
  ..) dir=${dir%/*}; continue ;;
  esac
  e=$dir/$c
  look
  case $kind in
  l)
    hops=$((hops + 1))
    [ "$hops" -le 32 ] || exit 1
    t=$(readlink "$e" && echo .) || exit 1
    t=${t%??}
    case $t in /*) dir= ;; esac
    p=$t/$p
    ;;
  d)
    case $open$l in no*|yes?????????[tT]*) ;; *) refuse writable "$e" ;; esac
    dir=$e
    ;;
  -)
    [ "$open" = no ] || refuse writable "$e"
    file=$e
    ;;
  *) refuse kind "$e" ;;
  esac
done
[ -n "$file" ] || refuse kind "$1"
e=${dir:-/}
look
[ "$open" = no ] || refuse writable "$e"
t=$(mktemp "$dir/.velmorrane-hosts.XXXXXX") || exit 1
cp -p "$file" "$t" && cat "$2" >"$t" && mv -f "$t" "$file" || {
  rm -f "$t"
  exit 1
}
)sh";

// The body of an AppleScript string literal.
std::string applescript_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Why the administrator's command left the file alone, for the user.
std::string refusal_message(std::string_view reply, const std::filesystem::path& hosts) {
  if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
  reply.remove_prefix(REFUSED.size());
  const std::size_t space = reply.find(' ');
  const std::string_view reason = reply.substr(0, space);
  const std::string where(space == std::string_view::npos ? std::string_view() : reply.substr(space + 1));
  std::string why;
  if (reason == "owner")
    why = where + " belongs to another account, which could turn the write onto another file";
  else if (reason == "writable")
    why = "other accounts may write in " + where + ", and could turn the write onto another file";
  else
    why = where + " is not a regular file";
  return "Left " + hosts.string() + " unchanged: " + why +
         ". The hosts file, and every folder and link on the way to it, must belong to root and be "
         "writable by no one else.";
}

}  // namespace

std::string elevated_hosts_write_script(const std::filesystem::path& hosts,
                                        const std::filesystem::path& staged) {
  const std::string command = "set -- " + shell_single_quoted(hosts.string()) + " " +
                              shell_single_quoted(staged.string()) + "\n" + std::string(ELEVATED_WRITE);
  return "do shell script \"" + applescript_escape(command) + "\" with administrator privileges";
}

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
  prompt.args = {"-e", elevated_hosts_write_script(paths.hosts_file, *staged)};
  auto ran = run_process(prompt);
  std::filesystem::remove(*staged, ec);
  if (!ran) return fail("Failed to run elevated hosts update: " + ran.error());
  if (!ran->success()) {
    logging::warn(logging::TARGET_SELF_HOSTED, "Elevated hosts update did not complete",
                  {{"status", ran->status_text()}, {"stderr", ran->stderr_text}});
    return fail(std::string(APPROVAL_REQUIRED));
  }
  if (ran->stdout_text.rfind(REFUSED, 0) == 0) {
    std::string message = refusal_message(ran->stdout_text, paths.hosts_file);
    logging::warn(logging::TARGET_SELF_HOSTED, "Hosts file left unchanged", {{"reason", message}});
    return fail(std::move(message));
  }
  logging::info(logging::TARGET_SELF_HOSTED, "Hosts file updated", {{"path", paths.hosts_file.string()}});
  return {};
}

}  // namespace velmorrane::self_hosted
