#!/usr/bin/env bash
# Runs the sandbox runner from outside (as root) and checks what it promises
# the machine: the command's exit status comes back, every process the
# command left behind is gone (even one that ignores SIGTERM), the sandbox
# folder is removed and the real /etc/hosts is untouched; the same when the
# runner itself is stopped.
set -euo pipefail
runner="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/run-in-sandbox.sh"
passes=0
failures=0
check() {
  if eval "$2"; then
    echo "ok: $1"
    passes=$((passes + 1))
  else
    echo "FAILED: $1"
    failures=$((failures + 1))
  fi
}

hosts_before="$(sha256sum /etc/hosts)"
seconds="37$((RANDOM % 1000 + 1000))"
set +e
root="$(VELMORRANE_SANDBOX_STOP_SECONDS=2 "$runner" -- /bin/sh -c "
  setsid /bin/sh -c 'trap \"\" TERM; touch \"\$HOME/ready\"; exec sleep $seconds' </dev/null >/dev/null 2>&1 &
  while [ ! -e \"\$HOME/ready\" ]; do sleep 0.05; done
  echo '127.0.0.1 runner-test.invalid' >>/etc/hosts
  echo \"\$VELMORRANE_SANDBOX_ROOT\"
  exit 7")"
status=$?
set -e

check "the command's exit status is passed on" '[ "$status" -eq 7 ]'
check "the command ran in a sandbox folder" '[ -n "$root" ]'
check "the sandbox folder is removed" '[ ! -e "$root" ]'
check "no process of the sandbox is left" '! pgrep -f "sleep $seconds" >/dev/null'
check "the real /etc/hosts is untouched" '[ "$(sha256sum /etc/hosts)" = "$hosts_before" ]'

set +e
"$runner" --keep -- /bin/sh -c 'echo "$VELMORRANE_SANDBOX_ROOT"; touch "$HOME/kept"' >/tmp/runner-test.$$ 2>&1
set -e
kept="$(head -n 1 /tmp/runner-test.$$)"
rm -f /tmp/runner-test.$$
check "--keep leaves the sandbox folder for a look" '[ -f "$kept/home/kept" ]'
[ -n "$kept" ] && [ -d "$kept" ] && rm -rf --one-file-system "$kept"

# An output folder outside the sandbox (here under /tmp, which the sandbox
# replaces) is made, written by the test user and kept.
output_parent="$(mktemp -d /tmp/velmorrane-runner-output.XXXXXX)"
VELMORRANE_SANDBOX_OUTPUT="$output_parent/shots" "$runner" -- /bin/sh -c \
  'echo picture >"$VELMORRANE_SANDBOX_OUTPUT/shot.txt"' >/dev/null 2>&1 || true
check "the output folder outlives the sandbox with what the test user wrote" \
  '[ "$(cat "$output_parent/shots/shot.txt" 2>/dev/null)" = picture ] &&
   [ "$(stat -c %U "$output_parent/shots/shot.txt")" != root ]'
rm -rf "$output_parent"

# A runner that is told to stop (as by a time-out) stops everything inside.
out="$(mktemp /var/tmp/velmorrane-runner-test.XXXXXX)"
seconds="37$((RANDOM % 1000 + 1000))"
"$runner" -- /bin/sh -c "echo \"\$VELMORRANE_SANDBOX_ROOT\"; exec sleep $seconds" >"$out" 2>&1 &
runner_pid=$!
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.1
done
kill -TERM "$runner_pid"
set +e
wait "$runner_pid"
status=$?
set -e
stopped="$(head -n 1 "$out")"
rm -f "$out"
check "a stopped runner reports the signal" '[ "$status" -eq 143 ]'
check "a stopped runner leaves no process" '! pgrep -f "sleep $seconds" >/dev/null'
check "a stopped runner removes its sandbox" '[ -n "$stopped" ] && [ ! -e "$stopped" ]'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
