#include "self_hosted/elevation.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "self_hosted/platform.hpp"
#include "support/logging.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

namespace logging = installer::logging;

constexpr std::string_view APPROVAL_REQUIRED =
    "Administrator approval is required to register the hostname in /etc/hosts.";
// The first word of what the administrator's command prints when it leaves
// the file alone, followed by the path it was following ("hosts" or
// "staged"), the reason, the owner of what it looked at last (for "links",
// the staged file's number of names; for "kind", the type letter `ls` shows;
// for "size", the most bytes allowed) and the path it stopped at.
constexpr std::string_view REFUSED = "velmorrane-hosts-refused ";
// The refusal names paths and numbers only; what the prompt reports beyond
// this is dropped.
constexpr std::size_t MAX_PROMPT_OUTPUT_BYTES = 64 * 1024;

// What runs as administrator, with the hosts file as named in $1, the staged
// text in $2, the uid of the user running the installer in $3, the most bytes
// a hosts file may hold in $4 and the most links a way may take in $5 (set
// before it, each quoted: no value is ever part of the command's text).
//
// Both paths are followed here, one name at a time, never taken as the user
// resolved them: a link on the way may sit in a folder of another account,
// who could point it anywhere between the user's look and this command. Every
// folder looked into and every link must belong to root (or the administrator
// running this) and be writable by no one else, so nothing checked can change
// before the write. A shared folder (sticky, like /tmp) is passed through,
// since there no one may rename an entry of someone else's.
//
// The hosts file itself only has to be a regular file: its owner and mode are
// whatever the tools that manage it chose, and it is replaced by name in a
// folder no one else may write, so neither can turn the write elsewhere. The
// file's own folder may not even be shared, as the new copy is made in it.
// The copy keeps the file's owner and mode and is renamed over it, so a reader
// never sees half a file; a failed step takes the copy away again. A link in
// the hosts file's place stays a link and the file it names gets the text.
//
// The staged text lies in the user's temporary folder, so there the user may
// own folders. The name is still the user's to change after the walk (to a
// link, or to a second name of a root-only file), so it is opened once, and
// what was opened is what is judged (through /dev/fd/0, which on a Mac as on
// Linux shows the opened file) and copied: a regular file of the user's, with
// no other name and no one else allowed to write it. Its text is then one the
// user could read anyway. A name that no longer opens (a socket put there
// since the walk) is refused by the kind it has when looked at again (a
// regular file by then: the name changed, and it is still refused);
// `command` keeps the failed opening from ending the shell before it can
// say so. At most one byte more than a hosts file may hold is copied, and a
// text that reaches it is refused: the installer reads no larger hosts file
// back.
constexpr std::string_view ELEVATED_WRITE = R"sh(unset IFS
set -f
PATH=/usr/bin:/bin
export PATH
max_bytes=$4
max_links=$5
me=$(id -u) || exit 1
refuse() {
  printf 'velmorrane-hosts-refused %s %s %s %s' "$what" "$1" "${2:-$owner}" "$e"
  exit 0
}
seen() {
  kind=${1%"${1#?}"}
  links=$2
  owner=$3
  open=no
  case $1 in ?????w*|????????w*) open=yes ;; esac
}
look() {
  l=$(ls -ldn "$e") || exit 1
  seen $l
}
mine() {
  case $owner in 0|"$me"|"$own") ;; *) refuse owner ;; esac
}
walk() {
  case $1 in /*) ;; *) exit 1 ;; esac
  p=$1
  dir=
  file=
  hops=0
  e=/
  look
  mine
  [ "$open" = no ] || refuse writable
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
      mine
      [ -n "$p" ] || [ "$what" = hosts ] || refuse kind "$kind"
      hops=$((hops + 1))
      [ "$hops" -le "$max_links" ] || exit 1
      t=$(readlink "$e" && echo .) || exit 1
      t=${t%??}
      case $t in /*) dir= ;; esac
      p=$t/$p
      ;;
    d)
      mine
      case $open$l in no*|yes?????????[tT]*) ;; *) refuse writable ;; esac
      dir=$e
      ;;
    -) file=$e ;;
    *) refuse kind "$kind" ;;
    esac
  done
  [ -n "$file" ] || {
    e=$1
    refuse kind "$kind"
  }
}
what=hosts
own=$me
walk "$1"
hosts=$file
at=${dir:-/}
e=$at
look
[ "$open" = no ] || refuse writable
what=staged
own=$3
walk "$2"
e=$file
command exec <"$file" || {
  look
  refuse kind "$kind"
}
l=$(ls -ldLn /dev/fd/0) || exit 1
seen $l
[ "$kind" = - ] || refuse kind "$kind"
[ "$owner" = "$own" ] || refuse notyours
[ "$links" = 1 ] || refuse links "$links"
[ "$open" = no ] || refuse writable
t=$(mktemp "$at/.velmorrane-hosts.XXXXXX") || exit 1
drop() {
  rm -f "$t"
  exit 1
}
cp -p "$hosts" "$t" && head -c "$((max_bytes + 1))" >"$t" || drop
n=$(wc -c <"$t") || drop
[ $n -le "$max_bytes" ] || {
  rm -f "$t"
  refuse size "$max_bytes"
}
mv -f "$t" "$hosts" || drop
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

// What `ls -l` shows by the type letter `kind`, for a refusal; none for a
// kind without a plain name.
std::optional<std::string> kind_name(std::string_view kind) {
  if (kind == "d") return "a folder";
  if (kind == "l") return "a link";
  if (kind == "s") return "a socket";
  if (kind == "p") return "a named pipe";
  if (kind == "c") return "a character device";
  if (kind == "b") return "a block device";
  return std::nullopt;
}

// The next space-separated word of `text`, taken off its front.
std::string_view take_word(std::string_view& text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  return word;
}

// Why the administrator's command left the file alone, for the user. The
// reply names which path it stopped on (the hosts file's or the staged
// text's), the reason, the owner of what it looked at last and that path.
std::string refusal_message(std::string_view reply, const std::filesystem::path& hosts,
                            const std::filesystem::path& staged) {
  if (!reply.empty() && reply.back() == '\n') reply.remove_suffix(1);
  reply.remove_prefix(REFUSED.size());
  const bool staged_text = take_word(reply) == "staged";
  const std::string_view reason = take_word(reply);
  const std::string owner(take_word(reply));
  const std::string where(reply);
  const std::string could =
      staged_text ? "swap the text for another file" : "turn the write onto another file";
  if (reason == "size")
    return "Left " + hosts.string() + " unchanged: the new text staged at " + staged.string() +
           " holds more than " + owner + " bytes, the most the installer reads from a hosts file.";
  std::string why;
  if (reason == "owner")
    why = where + " belongs to uid " + owner + (staged_text ? ", not root or you" : ", not root") +
          ", and that account could " + could;
  else if (reason == "notyours")
    why = where + " belongs to uid " + owner + ", not you, and may be a file you could not read";
  else if (reason == "links")
    why = where + " has " + owner + " hard links, and may be a file you could not read";
  else if (reason == "writable")
    why = "other accounts may write in " + where + ", and could " + could;
  else if (const auto kind = kind_name(owner))
    why = where + " is " + *kind + ", not a regular file";
  else
    why = where + " is not a regular file";
  if (staged_text)
    return "Left " + hosts.string() + " unchanged: the new text staged at " + staged.string() +
           " was not read, as " + why +
           ". The staged file must be your own, with no other name, and every folder and link on the way "
           "to it (the temporary folder, TMPDIR) must belong to you or root; none may be writable by anyone "
           "else.";
  return "Left " + hosts.string() + " unchanged: " + why +
         ". Every folder and link on the way to the hosts file must belong to root and be writable by no one "
         "else.";
}

}  // namespace

std::string elevated_hosts_write_script(const std::filesystem::path& hosts,
                                        const std::filesystem::path& staged, uid_t user) {
  std::string command = "set --";
  for (const std::string& value : {hosts.string(), staged.string(), std::to_string(user),
                                   std::to_string(MAX_HOSTS_FILE_BYTES), std::to_string(MAX_FOLLOWED_LINKS)})
    command += " " + shell_single_quoted(value);
  command += "\n" + std::string(ELEVATED_WRITE);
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
  prompt.args = {"-e", elevated_hosts_write_script(paths.hosts_file, *staged, ::getuid())};
  prompt.max_output_bytes = MAX_PROMPT_OUTPUT_BYTES;
  auto ran = run_process(prompt);
  std::filesystem::remove(*staged, ec);
  if (!ran) return fail("Failed to run elevated hosts update: " + ran.error());
  if (!ran->success()) {
    logging::warn(logging::TARGET_SELF_HOSTED, "Elevated hosts update did not complete",
                  {{"status", ran->status_text()}, {"stderr", ran->stderr_text}});
    return fail(std::string(APPROVAL_REQUIRED));
  }
  if (ran->stdout_text.rfind(REFUSED, 0) == 0) {
    std::string message = refusal_message(ran->stdout_text, paths.hosts_file, *staged);
    logging::warn(logging::TARGET_SELF_HOSTED, "Hosts file left unchanged", {{"reason", message}});
    return fail(std::move(message));
  }
  logging::info(logging::TARGET_SELF_HOSTED, "Hosts file updated", {{"path", paths.hosts_file.string()}});
  return {};
}

}  // namespace velmorrane::self_hosted
