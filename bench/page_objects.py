#!/usr/bin/env python3
"""Native objects released on navigation, run under a display (xvfb-run -a):

  the explorer's main page creates images and menu items through the page
  operations, then reloads, again and again. The objects belong to the page
  and go with it, so the UI process's memory settles instead of growing with
  every cycle. Printed: its RSS after each cycle, and the growth over the
  second half of the cycles as a ratio to the first cycle's RSS and per
  cycle (a page that leaked would add about the bytes it creates, also
  printed).

  python3 bench/page_objects.py --build build [--cycles 30] [--objects 400]
"""
import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell  # noqa: E402  (memory(), sandbox_env())

SIDE = 32  # each image is SIDE x SIDE RGBA

FILL = """
const pixels = Array.from({length: %(bytes)d}, (_, i) => i & 255);
for (let i = 0; i < %(objects)d; i++) {
  await invoke('image.from_rgba', {rgba: pixels, width: %(side)d, height: %(side)d});
  const menu = await invoke('menu.create', {kind: 'menu'});
  const item = await invoke('menu.create', {kind: 'check', text: 'Item ' + i});
  await invoke('menu.append', {id: menu, item});
}
return 1;
"""

# Never answers: the page it runs in goes away.
RELOAD = "location.reload(); await new Promise(() => {});"


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--cycles", type=int, default=30)
    parser.add_argument("--objects", type=int, default=400)
    args = parser.parse_args()
    driver = os.path.join(args.build, "tests", "explorer", "velmorrane-explorer-driver")
    fill = FILL % {"bytes": SIDE * SIDE * 4, "objects": args.objects, "side": SIDE}

    with tempfile.TemporaryDirectory() as home:
        page = os.path.join(home, "edge")
        os.makedirs(page)
        with open(os.path.join(page, "index.html"), "w") as f:
            f.write("<!doctype html><title>Objects</title><p>objects")
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=page))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        os.makedirs(os.path.join(home, ".velmorrane"))
        with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": server.server_address[1]}, f)
        steps = []
        for n in range(args.cycles):
            steps.append({"name": f"fill-{n}", "window": "main", "script": fill})
            steps.append({"name": f"reload-{n}", "window": "main", "script": RELOAD})
        steps.append({"name": "close", "window": "main", "script": "setTimeout(() => window.close(), 10); return 1;"})
        steps_file = os.path.join(home, "steps.json")
        with open(steps_file, "w") as f:
            json.dump(steps, f)
        proc = subprocess.Popen([driver, steps_file], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=shell.sandbox_env(home))
        curve = []
        for line in proc.stdout:
            entry = json.loads(line)
            if entry["step"].startswith("fill-"):
                if entry.get("result") != 1:
                    raise SystemExit("the page could not create its objects: %r" % entry)
                curve.append(shell.memory(proc.pid)[0])
        proc.wait(timeout=30)
        server.shutdown()

    for n, rss in enumerate(curve):
        print("cycle %2d: UI RSS %d KiB" % (n + 1, rss))
    half = len(curve) // 2
    created = args.objects * (SIDE * SIDE * 4) // 1024
    growth = (curve[-1] - curve[half]) / max(1, len(curve) - 1 - half)
    print("created per cycle: about %d KiB of pixels in %d images, %d menus and %d items"
          % (created, args.objects, args.objects, args.objects))
    print("UI RSS, last / first cycle: %.2f; second half: %+.0f KiB per cycle (%.2f of what a cycle creates)"
          % (curve[-1] / curve[0], growth, growth / created if created else float("nan")))


if __name__ == "__main__":
    main()
