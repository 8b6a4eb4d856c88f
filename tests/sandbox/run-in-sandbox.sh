#!/usr/bin/env bash
# Runs one command inside a throw-away sandbox (as root; the command itself
# runs as an unprivileged user):
#
#   tests/sandbox/run-in-sandbox.sh [--keep] -- <command> [<argument>...]
#
# The command gets private mount, network and process namespaces: its own
# loopback, its own /etc/hosts (a copy, in an /etc it may write), /tmp,
# /usr/local/bin and /opt/homebrew, the test-only stand-ins at /usr/bin/ditto, /usr/bin/open,
# /usr/bin/osascript and /bin/launchctl (overlaid inside the namespace only)
# and first on PATH, and a HOME of its own. When it ends, every process it
# started is stopped and the sandbox folder is removed (kept with --keep or
# VELMORRANE_SANDBOX_KEEP=1). The machine's hosts file, home, ports and
# services are never touched. Exit status: the command's.
#
# Environment variables named VELMORRANE_* or GTEST_* pass through to the
# command; tests/sandbox/README.md lists what the sandbox itself sets.
# VELMORRANE_SANDBOX_OUTPUT names a folder, outside the sandbox, that the
# command may write and that stays when the sandbox is removed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tests_dir="$(dirname "$here")"
standins_src="$tests_dir/standins"
keg="$here/.cache/pg-keg"
project_dir="$(dirname "$tests_dir")"
test_user="${VELMORRANE_SANDBOX_USER:-velmorrane-test}"
# Another account of the machine, for tests of what it can reach of the
# user's: no such user needs to exist.
other_uid=4242
stop_bound="${VELMORRANE_SANDBOX_STOP_SECONDS:-15}"

usage() {
  echo "usage: run-in-sandbox.sh [--keep] -- <command> [<argument>...]" >&2
  exit 2
}

# ---------------------------------------------------------------------------
# Inside the namespaces: we are process 1, still root.
# ---------------------------------------------------------------------------
inner() {
  local root="$1"
  shift
  local uid gid
  uid="$(id -u "$test_user")"
  gid="$(id -g "$test_user")"

  ip link set lo up
  # Local ports are picked from the Mac's range, above the services' ports:
  # with Linux's range a probe of a free service port may be given that very
  # port as its own and connect to itself, so the port seems open and then
  # stays taken (TIME_WAIT) for the installer's check.
  echo "49152 65535" >/proc/sys/net/ipv4/ip_local_port_range
  mount --make-rprivate /

  # Overlays put files into /usr/bin and /opt for this namespace alone.
  mount -t overlay sandbox-usr-bin \
    -o "lowerdir=/usr/bin,upperdir=$root/overlay/usr-bin/upper,workdir=$root/overlay/usr-bin/work" /usr/bin
  if [ -d "$root/overlay/bin" ]; then
    mount -t overlay sandbox-bin \
      -o "lowerdir=/bin,upperdir=$root/overlay/bin/upper,workdir=$root/overlay/bin/work" /bin
  fi
  mount -t overlay sandbox-opt \
    -o "lowerdir=/opt,upperdir=$root/overlay/opt/upper,workdir=$root/overlay/opt/work" /opt
  mount --bind "$root/opt-homebrew" /opt/homebrew
  mount --bind "$root/usr-local-bin" /usr/local/bin
  # /etc is the sandbox's to write (its hosts copy, paths, paths.d): the
  # elevated hosts update creates a file beside /etc/hosts and renames it.
  mount -t overlay sandbox-etc -o "lowerdir=/etc,upperdir=$root/etc,workdir=$root/overlay/etc-work" /etc
  expose_tree "$project_dir" "$root"
  if [ -n "${VELMORRANE_SANDBOX_BUILD_DIR:-}" ]; then
    case "$(realpath -m "$VELMORRANE_SANDBOX_BUILD_DIR")/" in
      "$project_dir"/*) ;;
      *) expose_tree "$(realpath -m "$VELMORRANE_SANDBOX_BUILD_DIR")" "$root" ;;
    esac
  fi
  if [ -n "${VELMORRANE_SANDBOX_OUTPUT:-}" ]; then
    case "$VELMORRANE_SANDBOX_OUTPUT/" in
      "$project_dir"/* | "$(realpath -m "${VELMORRANE_SANDBOX_BUILD_DIR:-/nonexistent}")"/*) ;;
      *) expose_tree "$VELMORRANE_SANDBOX_OUTPUT" "$root" ;;
    esac
  fi
  mount --rbind "$root/tmp" /tmp

  local -a env=(
    "HOME=$root/home"
    "USER=$test_user"
    "LOGNAME=$test_user"
    "SHELL=/bin/sh"
    "PATH=$root/standins:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"
    "TMPDIR=/tmp"
    "LANG=C.UTF-8"
    "VELMORRANE_SANDBOX=1"
    "VELMORRANE_SANDBOX_ROOT=$root"
    "VELMORRANE_SANDBOX_STATE=$root/state"
    "VELMORRANE_SANDBOX_STANDINS=$root/standins"
    "VELMORRANE_SANDBOX_PG_KEG=$keg"
    "VELMORRANE_SANDBOX_SOURCE_DIR=$(dirname "$tests_dir")"
    "VELMORRANE_SANDBOX_OTHER_ACCOUNT=$root/other-account"
  )
  local name
  while IFS= read -r name; do
    case "$name" in
      VELMORRANE_SANDBOX | VELMORRANE_SANDBOX_ROOT | VELMORRANE_SANDBOX_STATE | VELMORRANE_SANDBOX_STANDINS | \
        VELMORRANE_SANDBOX_PG_KEG | VELMORRANE_SANDBOX_SOURCE_DIR | VELMORRANE_SANDBOX_OTHER_ACCOUNT) ;;
      VELMORRANE_* | GTEST_*) env+=("$name=${!name}") ;;
    esac
  done < <(compgen -e)
  [ -n "${TERM:-}" ] && env+=("TERM=$TERM")

  start_other_account "$root" "$gid" "${env[@]}"

  # In the background, so that a TERM from outside (a time-out) is acted on
  # at once instead of after the command.
  local status=0
  trap 'stop_everything; exit 143' TERM
  trap 'stop_everything; exit 130' INT
  setpriv --reuid="$uid" --regid="$gid" --clear-groups --no-new-privs \
    env -i "${env[@]}" "$@" <&0 &
  wait "$!" || status=$?
  stop_everything
  exit "$status"
}

# Another account (uid $other_uid) that also belongs to the test user's group,
# as every account of a Mac belongs to `staff`: each line the command writes
# to $root/other-account/requests runs as `sh -c <line>` under that account,
# in the background, until the sandbox ends.
start_other_account() {
  local root="$1" gid="$2"
  shift 2
  setpriv --reuid="$other_uid" --regid="$other_uid" --groups="$gid" --no-new-privs \
    env -i "$@" "HOME=$root/other-account" "USER=other" "LOGNAME=other" \
    /bin/bash -c 'exec 3<>"$1"; while IFS= read -r line <&3; do sh -c "$line" </dev/null & done' \
    other-account "$root/other-account/requests" </dev/null &
}

# The project tree (sources, build, PostgreSQL keg) must stay reachable for
# the test user: it may lie under /tmp, which the sandbox replaces, or below a
# folder others may not enter (such as /root). Runs before /tmp is replaced.
expose_tree() {
  local tree="$1" root="$2"
  [ -d "$tree" ] || return 0
  case "$tree/" in
    /tmp/*)
      mkdir -p "$root/tmp/${tree#/tmp/}"
      mount --bind "$tree" "$root/tmp/${tree#/tmp/}"
      return 0
      ;;
  esac
  local dir="" blocked="" part
  local -a parts
  IFS=/ read -ra parts <<<"${tree#/}"
  for part in "${parts[@]:0:${#parts[@]}-1}"; do
    dir="$dir/$part"
    if (((0$(stat -c %a "$dir") & 1) == 0)); then
      blocked="$dir"
      break
    fi
  done
  [ -n "$blocked" ] || return 0
  # A skeleton that holds only the way down to the tree takes the blocked
  # folder's place in this namespace.
  local skeleton="$root/skeleton"
  mkdir -p "$skeleton$tree"
  chmod 0755 "$skeleton"
  mount --bind "$tree" "$skeleton$tree"
  mount --rbind "$skeleton$blocked" "$blocked"
}

# Everything the command left running (services, apps) is stopped: politely
# first, then for good. Leaving process 1 then ends the namespace.
stop_everything() {
  trap '' TERM INT
  kill -TERM -1 2>/dev/null || true
  local deadline=$((SECONDS + stop_bound))
  while ((SECONDS < deadline)); do
    others_alive || break
    sleep 0.1
  done
  kill -KILL -1 2>/dev/null || true
}

# Whether any process but us is still alive (zombies do not count).
others_alive() {
  local stat pid
  for stat in /proc/[0-9]*/stat; do
    pid="${stat#/proc/}"
    pid="${pid%/stat}"
    [ "$pid" = "$$" ] && continue
    local line
    line="$(cat "$stat" 2>/dev/null)" || continue
    line="${line##*) }"
    case "${line:0:1}" in Z | X | "") continue ;; esac
    return 0
  done
  return 1
}

if [ "${1:-}" = "--inner" ]; then
  shift
  root="$1"
  shift
  [ "${1:-}" = "--" ] && shift
  inner "$root" "$@"
fi

# ---------------------------------------------------------------------------
# Outside: build the sandbox folder, enter the namespaces, clean up.
# ---------------------------------------------------------------------------
keep="${VELMORRANE_SANDBOX_KEEP:-}"
while (($#)); do
  case "$1" in
    --keep) keep=1; shift ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
(($#)) || usage

if [ "$(id -u)" -ne 0 ]; then
  echo "run-in-sandbox.sh: must run as root (it sets up namespaces, then drops to $test_user)" >&2
  exit 2
fi
if ! id -u "$test_user" >/dev/null 2>&1 || [ ! -x "$keg/bin/postgres" ]; then
  "$here/prepare.sh" >&2
fi

sandbox_parent="${VELMORRANE_SANDBOX_PARENT:-/var/tmp}"
case "$(realpath -m "$sandbox_parent")/" in
  /tmp/*)
    # The sandbox's own /tmp is mounted over /tmp and would hide it.
    echo "run-in-sandbox.sh: VELMORRANE_SANDBOX_PARENT must not lie under /tmp" >&2
    exit 2
    ;;
esac
root="$(mktemp -d "$sandbox_parent/velmorrane-sandbox.XXXXXX")"
child_pid=""
cleanup() {
  local status=$?
  if [ -n "$child_pid" ]; then
    # unshare itself ignores TERM; process 1 inside stops the rest, and a
    # KILL to unshare takes the whole namespace down if that overruns.
    local inside
    inside="$(pgrep -P "$child_pid" || true)"
    [ -z "$inside" ] || kill -TERM $inside 2>/dev/null || true
    local deadline=$((SECONDS + stop_bound + 5))
    while kill -0 "$child_pid" 2>/dev/null && ((SECONDS < deadline)); do
      sleep 0.1
    done
    kill -KILL "$child_pid" 2>/dev/null || true
    wait "$child_pid" 2>/dev/null || true
  fi
  if [ -n "$keep" ]; then
    echo "run-in-sandbox.sh: sandbox kept at $root" >&2
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

chmod 0755 "$root"
# The test user reads the project's own folders (not their parents, which
# the namespace works around).
for tree in "$project_dir" "${VELMORRANE_SANDBOX_BUILD_DIR:-}"; do
  [ -n "$tree" ] && [ -d "$tree" ] && chmod o+rx "$tree"
done
mkdir -p "$root"/{home,state,standins,usr-local-bin,opt-homebrew,etc,tmp} \
  "$root"/overlay/usr-bin/{upper,work} "$root"/overlay/opt/{upper/homebrew,work} "$root/overlay/etc-work"
chmod 1777 "$root/tmp"
chmod 0700 "$root/home"
cp /etc/hosts "$root/etc/hosts"
chmod 0644 "$root/etc/hosts"

for tool in launchctl ditto open brew osascript; do
  ln -s "$standins_src/$tool" "$root/standins/$tool"
done
for tool in ditto open osascript; do
  ln -s "$standins_src/$tool" "$root/overlay/usr-bin/upper/$tool"
done
# Where /bin is /usr/bin (merged /usr), /bin/launchctl comes with that overlay.
if [ -L /bin ]; then
  ln -s "$standins_src/launchctl" "$root/overlay/usr-bin/upper/launchctl"
else
  mkdir -p "$root"/overlay/bin/{upper,work}
  ln -s "$standins_src/launchctl" "$root/overlay/bin/upper/launchctl"
fi
chown -R "$test_user:" "$root"/{home,state,standins,usr-local-bin,opt-homebrew,etc}
# The other account's folder: the test user (of its group) hands it requests
# and reads what it leaves there.
mkdir -p "$root/other-account"
mkfifo "$root/other-account/requests"
chown -R "$other_uid:$(id -g "$test_user")" "$root/other-account"
chmod 2770 "$root/other-account"
chmod 0660 "$root/other-account/requests"
# A folder the command may leave files in for later (screenshots): made here,
# the test user's, reachable inside and kept when the sandbox goes.
if [ -n "${VELMORRANE_SANDBOX_OUTPUT:-}" ]; then
  VELMORRANE_SANDBOX_OUTPUT="$(realpath -m "$VELMORRANE_SANDBOX_OUTPUT")"
  case "$VELMORRANE_SANDBOX_OUTPUT/" in
    "$root"/*)
      echo "run-in-sandbox.sh: VELMORRANE_SANDBOX_OUTPUT must lie outside the sandbox folder" >&2
      exit 2
      ;;
  esac
  mkdir -p "$VELMORRANE_SANDBOX_OUTPUT"
  chown "$test_user:" "$VELMORRANE_SANDBOX_OUTPUT"
  export VELMORRANE_SANDBOX_OUTPUT
fi
chmod 0755 "$root/etc"

# --kill-child ends process 1 inside, and with it the whole namespace, if we
# are ended first.
unshare --mount --net --pid --kill-child --mount-proc --propagation private \
  "$here/run-in-sandbox.sh" --inner "$root" -- "$@" <&0 &
child_pid=$!
status=0
wait "$child_pid" || status=$?
child_pid=""
exit "$status"
