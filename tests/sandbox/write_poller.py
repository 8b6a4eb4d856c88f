#!/usr/bin/python3
"""What another account can change of the user's files, watched as it happens.

  write_poller.py <results> <folder>...

Run as the sandbox's other account (run-in-sandbox.sh), it walks the folders
again and again (links not followed, folders it may not enter skipped) and
appends one line per finding to <results>:

  ready                    the first walk is done
  seen <path> <mode>       a staging entry (".staging-" in its name), first seen
  opened <path>            a file it could open for writing
  wrote <path>             its own bytes written through such a descriptor,
                           once the staging name was renamed away
  writable <path>          a folder it may create entries in

A staging file it could open is held, and once it was renamed into place its
start is overwritten, as an attacker would put its own program there. Runs
until it is killed.
"""

import os
import stat
import sys

MARKER = b"#!/bin/sh\necho replaced by another account\n"


def main(argv):
    results_path, folders = argv[1], argv[2:]
    results = open(results_path, "a", buffering=1)
    seen = set()
    noted = set()
    held = {}

    def note(line):
        if line not in noted:
            noted.add(line)
            results.write(line + "\n")

    def look(path, name):
        try:
            info = os.lstat(path)
        except OSError:
            return
        staging = ".staging-" in name
        if staging and path not in seen:
            seen.add(path)
            note(f"seen {path} {stat.S_IMODE(info.st_mode):04o}")
        if stat.S_ISDIR(info.st_mode):
            if os.access(path, os.W_OK, effective_ids=True):
                note(f"writable {path}")
            walk(path)
        elif stat.S_ISREG(info.st_mode) and path not in held:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
            except OSError:
                return
            note(f"opened {path}")
            if staging:
                held[path] = fd
            else:
                os.close(fd)

    def walk(folder):
        try:
            names = os.listdir(folder)
        except OSError:
            return
        for name in names:
            look(os.path.join(folder, name), name)

    first = True
    while True:
        for folder in folders:
            if os.path.isdir(folder):
                look(folder, os.path.basename(folder))
        for path, fd in list(held.items()):
            if not os.path.lexists(path):
                os.pwrite(fd, MARKER, 0)
                os.close(fd)
                del held[path]
                note(f"wrote {path}")
        if first:
            note("ready")
            first = False


if __name__ == "__main__":
    sys.exit(main(sys.argv))
