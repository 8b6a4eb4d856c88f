"""Reads installer logs of Express installs and prints how long each stretch
of the installation took, one line per log and the mean, in seconds.

    python3 install_phases.py installer.log...
"""
import re
import sys
from datetime import datetime

LINE = re.compile(r"^(\S+) +\S+ +\S+: (.*)$")
# The stretches in the order the installation runs them; each ends at the
# "Install step done" event that names it.
STEPS = ["plan", "files", "cluster", "agents", "readiness", "hosts", "desktop_app"]


def timestamp(text):
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").timestamp()


def phases(path):
    started = None
    marks = {}
    finished = None
    with open(path, encoding="utf-8") as log:
        for line in log:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            at, message = timestamp(m.group(1)), m.group(2)
            if message.startswith("Starting self-hosted install"):
                started, marks, finished = at, {}, None
            elif message.startswith("Install step done step=") and started is not None:
                marks[message.split("step=", 1)[1].split()[0]] = at
            elif message.startswith("Self-hosted install completed") and started is not None:
                finished = at
    if started is None or finished is None or any(step not in marks for step in STEPS):
        return None
    row, before = [], started
    for step in STEPS:
        row.append(marks[step] - before)
        before = marks[step]
    row.append(finished - started)
    return row


def main(paths):
    header = STEPS + ["total"]
    print("run  " + "".join("%12s" % name for name in header))
    rows = []
    for i, path in enumerate(paths, 1):
        row = phases(path)
        if row is None:
            print("%-5d no complete installation in %s" % (i, path))
            continue
        rows.append(row)
        print("%-5d" % i + "".join("%12.2f" % value for value in row))
    if rows:
        mean = [sum(column) / len(rows) for column in zip(*rows)]
        print("mean " + "".join("%12.2f" % value for value in mean))
    return 0 if rows else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
