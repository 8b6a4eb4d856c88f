"""Reads installer logs of Express installs and prints how long each stretch
of the installation took, one line per log and the mean, in seconds. A
"removal_seconds N" line after a log (express_install_inside.py writes one)
adds the removal's time.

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
    removal = None
    with open(path, encoding="utf-8") as log:
        for line in log:
            if line.startswith("removal_seconds "):
                removal = float(line.split()[1])
                continue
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
    row.append(removal)
    return row


def cell(value):
    return "%12s" % "-" if value is None else "%12.2f" % value


def main(paths):
    header = STEPS + ["total", "removal"]
    print("run  " + "".join("%12s" % name for name in header))
    rows = []
    for i, path in enumerate(paths, 1):
        row = phases(path)
        if row is None:
            print("%-5d no complete installation in %s" % (i, path))
            continue
        rows.append(row)
        print("%-5d" % i + "".join(cell(value) for value in row))
    if rows:
        mean = [None if None in column else sum(column) / len(rows) for column in zip(*rows)]
        print("mean " + "".join(cell(value) for value in mean))
    return 0 if rows else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
