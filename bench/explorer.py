#!/usr/bin/env python3
"""Desktop app benchmark, run under a display (e.g. xvfb-run -a):

  start-up to first paint of the edge's page and memory after start (the UI
  process's RSS and the proportional set size of all its web processes),
  each run beside the minimal WebKitGTK program of bench/shell.py opening the
  same page, reported as ratios (explorer / bare). The explorer runs its own
  start-up through the test driver (tests/explorer), on a profile in a
  temporary HOME that names a loopback HTTP server serving the page.

  python3 bench/explorer.py --build build [--runs 5]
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
import shell  # noqa: E402  (memory(), run_bare(), sandbox_env(), PAGE, PAINT)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_explorer(driver, port):
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, ".velmorrane"))
        with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": port}, f)
        steps = os.path.join(home, "steps.json")
        with open(steps, "w") as f:
            json.dump([{"name": "painted", "window": "main", "script": shell.PAINT},
                       {"name": "close", "window": "main",
                        "script": "await new Promise(r => setTimeout(r, 1500)); setTimeout(() => window.close(), 10); return 1;"}], f)
        start = time.perf_counter()
        proc = subprocess.Popen([driver, steps], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=shell.sandbox_env(home))
        # The close step waits 1.5 s, long enough to take the memory first.
        line = proc.stdout.readline()
        painted = time.perf_counter() - start
        if '"painted"' not in line:
            raise SystemExit("explorer did not paint: %r" % line)
        time.sleep(0.5)
        mem = shell.memory(proc.pid)
        proc.stdout.read()
        proc.wait(timeout=10)
        return painted, mem


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    driver = os.path.join(args.build, "tests", "explorer", "velmorrane-explorer-driver")
    bare = os.path.join(args.build, "bench", "velmorrane-bench-bare-webkit")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=shell.PAGE))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    paint, rss, pss = [], [], []
    for run in range(args.runs):
        bare_paint, (bare_rss, bare_pss) = shell.run_bare(bare)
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
