#!/usr/bin/env python3
"""Desktop app benchmark, run under a display (e.g. xvfb-run -a):

  start-up to first paint of the edge's page and memory after start (the UI
  process's RSS and the proportional set size of all its web processes),
  each run beside the minimal WebKitGTK program of bench/shell.py opening the
  same page, reported as ratios (explorer / bare). The page is the installer's
  static placeholder: the explorer shows the edge's pages, not the
  installer's, and a static page does the same in both programs. The
  explorer runs its own
  start-up through the test driver (tests/explorer), on a profile in a
  temporary HOME that names a loopback HTTP server serving the page.

  python3 bench/explorer.py --build build [--runs 5]

With --idle instead: CPU use while idle, main alone on its painted page, for
--seconds (after half a minute for start-up work to finish), beside the same
minimal program in the same run: percent of one core of the UI process and
all its child processes, and wake-ups per second (voluntary context
switches) of the UI thread and of every thread of them all.

  python3 bench/explorer.py --build build --idle [--runs 5] [--seconds 30]
"""
import argparse
import functools
import http.server
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell  # noqa: E402  (memory(), idle(), run_bare(), sandbox_env(), PLACEHOLDER, PAINT)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_explorer(driver, port, idle_seconds=None):
    """First paint and memory, or with idle_seconds the figures of shell.idle()."""
    # The close step waits long enough to take the figures first.
    linger = 1.5 if idle_seconds is None else shell.IDLE_SETTLE + idle_seconds + 3
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, ".velmorrane"))
        with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": port}, f)
        steps = os.path.join(home, "steps.json")
        with open(steps, "w") as f:
            json.dump([{"name": "painted", "window": "main", "script": shell.PAINT},
                       {"name": "close", "window": "main",
                        "script": "await new Promise(r => setTimeout(r, %d)); setTimeout(() => window.close(), 10); return 1;"
                                 % (linger * 1000)}], f)
        start = time.perf_counter()
        proc = subprocess.Popen([driver, steps], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=shell.sandbox_env(home))
        line = proc.stdout.readline()
        painted = time.perf_counter() - start
        if '"painted"' not in line:
            raise SystemExit("explorer did not paint: %r" % line)
        if idle_seconds is None:
            time.sleep(0.5)
            figures = painted, shell.memory(proc.pid)
        else:
            figures = shell.idle(proc.pid, idle_seconds)
        proc.stdout.read()
        proc.wait(timeout=10)
        return figures


def idle_runs(driver, bare, port, runs, seconds):
    ours, theirs = [], []
    for run in range(runs):
        theirs.append(shell.run_bare(bare, shell.idle_then_end(seconds), shell.PLACEHOLDER))
        ours.append(run_explorer(driver, port, seconds))
        print("run %d: CPU %.2f %% vs %.2f %% of one core; wake-ups/s, UI thread %.1f vs %.1f, all threads %.1f vs %.1f"
              % (run + 1, ours[-1][0], theirs[-1][0], ours[-1][1], theirs[-1][1], ours[-1][2], theirs[-1][2]))
    # An idle bare window can use no whole clock tick in a run, so the ratio
    # is taken of the medians rather than run by run.
    cpu, ui, every = (statistics.median(f[i] for f in ours) for i in range(3))
    bare_cpu, bare_ui, bare_every = (statistics.median(f[i] for f in theirs) for i in range(3))
    print("idle CPU over %d s, median of %d runs: %.2f %% vs %.2f %% of one core, explorer / bare %.2f"
          % (seconds, runs, cpu, bare_cpu, cpu / bare_cpu if bare_cpu else float("nan")))
    print("wake-ups per second, median: UI thread %.1f vs %.1f, all threads %.1f vs %.1f"
          % (ui, bare_ui, every, bare_every))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", action="store_true", help="measure CPU use while idle instead")
    parser.add_argument("--seconds", type=int, default=30, help="the idle stretch measured")
    args = parser.parse_args()
    driver = os.path.join(args.build, "tests", "explorer", "velmorrane-explorer-driver")
    bare = os.path.join(args.build, "bench", "velmorrane-bench-bare-webkit")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=shell.PLACEHOLDER))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    if args.idle:
        idle_runs(driver, bare, port, args.runs, args.seconds)
        server.shutdown()
        return
    paint, rss, pss = [], [], []
    for run in range(args.runs):
        bare_paint, (bare_rss, bare_pss) = shell.run_bare(bare, page=shell.PLACEHOLDER)
        ours_paint, (ours_rss, ours_pss) = run_explorer(driver, port)
        paint.append(ours_paint / bare_paint)
        rss.append(ours_rss / bare_rss)
        pss.append(ours_pss / bare_pss if bare_pss else float("nan"))
        print("run %d: first paint %.0f ms vs %.0f ms; UI RSS %d vs %d KiB; web processes PSS %d vs %d KiB"
              % (run + 1, ours_paint * 1000, bare_paint * 1000, ours_rss, bare_rss, ours_pss, bare_pss))
    server.shutdown()
    print("start-up to first paint, explorer / bare: median %.2f (runs: %s)"
          % (statistics.median(paint), ", ".join("%.2f" % r for r in paint)))
    print("UI process RSS, explorer / bare: median %.2f" % statistics.median(rss))
    print("web processes PSS, explorer / bare: median %.2f" % statistics.median(pss))


if __name__ == "__main__":
    main()
