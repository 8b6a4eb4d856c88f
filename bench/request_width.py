#!/usr/bin/env python3
"""How the time to answer one request grows with the width of its argument
object. The windowless test tool answers a read_installer_log call whose
"args" holds N members; for N and 4N the script prints the time per member
and their ratio: about 1 when reading is linear, about 4 when each inserted
member pays for the ones before it.

    bench/request_width.py [members] [build folder]

members defaults to 20000 (4 x 20000 still fits the 1 MiB request bound).
"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
members = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "build")
cli = os.path.join(build, "tests", "velmorrane-core-cli")


def request(n):
    body = ",".join('"%d":0' % i for i in range(n))
    return '{"cmd":"read_installer_log","args":{%s}}\n' % body


def fastest_run(line, env, runs=5):
    best = None
    for _ in range(runs):
        start = time.monotonic()
        out = subprocess.run([cli], input=line, env=env, check=True, stdout=subprocess.PIPE).stdout
        took = time.monotonic() - start
        if line and not out.startswith(b'{"ok"'):
            sys.exit("unexpected reply: %r" % out[:200])
        best = took if best is None else min(best, took)
    return best


def seconds_per_member(n, home):
    env = dict(os.environ, HOME=home)
    # Start-up alone is subtracted; the fastest of several runs counts, as
    # the others measure the machine's load.
    idle = fastest_run(b"", env)
    busy = fastest_run(request(n).encode(), env)
    return max(busy - idle, 1e-6) / n


with tempfile.TemporaryDirectory() as home:
    small = seconds_per_member(members, home)
    large = seconds_per_member(4 * members, home)
    print("members %7d: %.3f us per member" % (members, small * 1e6))
    print("members %7d: %.3f us per member" % (4 * members, large * 1e6))
    print("ratio (4N / N per member): %.2f" % (large / small))
