#!/usr/bin/env python3
"""Native objects released on navigation, and events fanned out to many
listeners, run under a display (xvfb-run -a):

  the explorer's main page creates images and menu items through the page
  operations, then reloads, again and again. The objects belong to the page
  and go with it, so the UI process's memory settles instead of growing with
  every cycle. Printed: its RSS after each cycle, and the growth over the
  second half of the cycles as a ratio to the first cycle's RSS and per
  cycle (a page that leaked would add about the bytes it creates, also
  printed).

  python3 bench/page_objects.py --build build [--cycles 30] [--objects 400]

  With --fan-out: five windows (main and four pop-ups of the edge) listen 256
  times each, and main emits ten 64 KiB payloads at once, round after round.
  An event goes once to each listening document, so a round is 50 deliveries
  however many listeners there are. Printed per round: the emits taken, the
  time until every call was answered and until every listener of every window
  heard every emit (and that per emit), and the UI process's RSS before the
  round and at its highest during it.

  python3 bench/page_objects.py --build build --fan-out [--rounds 5]

  With --app-menu: main makes a menu bar of 1,024 entries (four submenus
  sharing 255 items), opens a number of windows, sets the bar as the
  application menu, then opens as many windows again. Printed: the UI
  process's RSS per window opened before and after the bar was set, the time
  of the one menu.set_as_app_menu and of the call main makes right after it,
  and the time of a menu.remove or menu.append on the shown bar.

  python3 bench/page_objects.py --build build --app-menu [--windows 60]

  With --popups: main shows one menu of 100 items as a pop-up menu again and
  again, with no user input. Printed: the UI process's RSS after the first
  pop-up and every 50 after it.

  python3 bench/page_objects.py --build build --popups [--count 300] [--items 100]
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
import time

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

FAN_WINDOWS = 5
FAN_LISTENERS = 256
FAN_EMITS = 10
FAN_PAYLOAD = 64 * 1024 - 2  # 64 KiB as JSON

LISTEN = """
window.heard = 0;
addEventListener('velmorrane:event', () => { heard++; });
for (let i = 0; i < %d; i++) await invoke('event.listen', {event: 'fan'});
return 1;
""" % FAN_LISTENERS

OPEN = """
window.pops = [];
for (let i = 0; i < %d; i++) pops.push(window.open('/index.html?pop' + i, '_blank'));
const ready = (w) => { try { return w.document.readyState === 'complete' && typeof w.invoke === 'function'; }
                       catch (e) { return false; } };
while (!pops.every(ready)) await new Promise((r) => setTimeout(r, 10));
return pops.length;
""" % (FAN_WINDOWS - 1)

# Ten emits at once; then waits until every listener of every window heard
# every emit taken.
FAN = """
const windows = [window, ...pops];
const start = windows.map((w) => w.heard);
const payload = 'x'.repeat(%d);
const t0 = performance.now();
const answers = await Promise.allSettled(Array.from({length: %d}, () => invoke('event.emit', {event: 'fan', payload})));
const answered = performance.now() - t0;
const taken = answers.filter((a) => a.status === 'fulfilled').length;
while (!windows.every((w, i) => w.heard - start[i] === taken * %d)) await new Promise((r) => setTimeout(r, 2));
return {taken, answered, heard: performance.now() - t0};
""" % (FAN_PAYLOAD, FAN_EMITS, FAN_LISTENERS)


# A bar of 1,024 entries in 260 objects: four submenus that share 255 items.
APP_MENU = """
const items = [];
for (let i = 0; i < 255; i++) items.push(await invoke('menu.create', {kind: 'item', text: 'Entry ' + i}));
window.bar = await invoke('menu.create', {kind: 'menu'});
window.subs = [];
for (let s = 0; s < 4; s++) {
  const sub = await invoke('menu.create', {kind: 'submenu', text: 'Menu ' + s});
  for (const item of items) await invoke('menu.append', {id: sub, item});
  await invoke('menu.append', {id: bar, item: sub});
  subs.push(sub);
}
window.lastItem = items[254];
window.pops = [];
return 1;
"""

# Opens %d more windows and waits until each can call.
OPEN_MORE = """
const from = pops.length;
for (let i = 0; i < %d; i++) pops.push(window.open('/index.html?pop' + (from + i), '_blank', 'width=400,height=300'));
const ready = (w) => { try { return w.document.readyState === 'complete' && typeof w.invoke === 'function'; }
                       catch (e) { return false; } };
while (!pops.every(ready)) await new Promise((r) => setTimeout(r, 10));
// Each window has drawn its page (two frames; a window that draws none
// gives up after a second).
const drawn = (w) => new Promise((r) => { w.requestAnimationFrame(() => w.requestAnimationFrame(r));
                                          setTimeout(r, 1000); });
await Promise.all(pops.slice(from).map(drawn));
return pops.length;
"""

# The UI process settles before the last reading and the end.
SETTLE = "await new Promise((r) => setTimeout(r, 2000)); return 1;"

SET_APP_MENU = """
const t0 = performance.now();
await invoke('menu.set_as_app_menu', {id: bar});
const set = performance.now() - t0;
const t1 = performance.now();
await invoke('app.name', {});
const next = performance.now() - t1;
const changes = [];
for (let i = 0; i < 5; i++) {
  const t = performance.now();
  await invoke('menu.remove', {id: subs[0], item: lastItem});
  await invoke('menu.append', {id: subs[0], item: lastItem});
  changes.push((performance.now() - t) / 2);
}
return {set, next, change: changes.sort((a, b) => a - b)[2]};
"""

POPUP_MENU = """
window.menu = await invoke('menu.create', {kind: 'menu'});
for (let i = 0; i < %d; i++)
  await invoke('menu.append', {id: menu, item: await invoke('menu.create', {kind: 'item', text: 'Entry ' + i})});
return 1;
"""

POPUPS = """
for (let i = 0; i < %d; i++) await invoke('menu.popup', {id: menu, x: 20 + i %% 7, y: 20});
return 1;
"""

POPUP_BATCH = 50


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def run_explorer(build, steps, on_line):
    """Plays `steps` in the explorer (through the test driver) against a
    loopback edge; on_line(entry, pid) gets each step's result."""
    driver = os.path.join(build, "tests", "explorer", "velmorrane-explorer-driver")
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
        steps_file = os.path.join(home, "steps.json")
        with open(steps_file, "w") as f:
            json.dump(steps, f)
        proc = subprocess.Popen([driver, steps_file], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=shell.sandbox_env(home))
        for line in proc.stdout:
            on_line(json.loads(line), proc.pid)
        proc.wait(timeout=30)
        server.shutdown()


def objects(args):
    fill = FILL % {"bytes": SIDE * SIDE * 4, "objects": args.objects, "side": SIDE}
    steps = []
    for n in range(args.cycles):
        steps.append({"name": f"fill-{n}", "window": "main", "script": fill})
        steps.append({"name": f"reload-{n}", "window": "main", "script": RELOAD})
    steps.append({"name": "close", "window": "main", "script": "setTimeout(() => window.close(), 10); return 1;"})
    curve = []

    def on_line(entry, pid):
        if entry["step"].startswith("fill-"):
            if entry.get("result") != 1:
                raise SystemExit("the page could not create its objects: %r" % entry)
            curve.append(shell.memory(pid)[0])

    run_explorer(args.build, steps, on_line)
    for n, rss in enumerate(curve):
        print("cycle %2d: UI RSS %d KiB" % (n + 1, rss))
    half = len(curve) // 2
    created = args.objects * (SIDE * SIDE * 4) // 1024
    growth = (curve[-1] - curve[half]) / max(1, len(curve) - 1 - half)
    print("created per cycle: about %d KiB of pixels in %d images, %d menus and %d items"
          % (created, args.objects, args.objects, args.objects))
    print("UI RSS, last / first cycle: %.2f; second half: %+.0f KiB per cycle (%.2f of what a cycle creates)"
          % (curve[-1] / curve[0], growth, growth / created if created else float("nan")))


def fan_out(args):
    labels = ["main"] + ["content-%d" % n for n in range(FAN_WINDOWS - 1)]
    steps = [{"name": "open", "window": "main", "script": OPEN}]
    steps += [{"name": "listen-" + label, "window": label, "script": LISTEN} for label in labels]
    for n in range(args.rounds):
        steps.append({"name": "before-%d" % n, "window": "main", "script": "return 1;"})
        steps.append({"name": "fan-%d" % n, "window": "main", "script": FAN})
    steps += [{"name": "close-" + label, "window": label, "script": "setTimeout(() => window.close(), 10); return 1;"}
              for label in reversed(labels)]
    rounds = []
    sampling = {"pid": None, "peak": 0, "on": False}

    def sample():
        while True:
            if sampling["on"] and sampling["pid"]:
                try:
                    sampling["peak"] = max(sampling["peak"], shell.memory(sampling["pid"])[0])
                except OSError:
                    return
            time.sleep(0.01)

    threading.Thread(target=sample, daemon=True).start()

    def on_line(entry, pid):
        name = entry["step"]
        if name.startswith("listen-") and entry.get("result") != 1:
            raise SystemExit("a window could not listen: %r" % entry)
        if name.startswith("before-"):
            sampling.update(pid=pid, peak=0, on=True)
            rounds.append({"before": shell.memory(pid)[0]})
        if name.startswith("fan-"):
            sampling["on"] = False
            if not isinstance(entry.get("result"), dict):
                raise SystemExit("the round failed: %r" % entry)
            rounds[-1].update(entry["result"], peak=max(sampling["peak"], shell.memory(pid)[0]))

    run_explorer(args.build, steps, on_line)
    print("%d windows x %d listeners, %d emits of 64 KiB at once per round" % (FAN_WINDOWS, FAN_LISTENERS, FAN_EMITS))
    for n, r in enumerate(rounds):
        print("round %d: %d taken; answered in %.0f ms, every listener heard all in %.0f ms (%.1f ms per emit); "
              "UI RSS %d KiB before, %d KiB at most" % (n + 1, r["taken"], r["answered"], r["heard"],
                                                        r["heard"] / max(1, r["taken"]), r["before"], r["peak"]))


def app_menu(args):
    n = args.windows
    steps = [{"name": "menu", "window": "main", "script": APP_MENU},
             {"name": "open-bare", "window": "main", "script": OPEN_MORE % n},
             {"name": "set", "window": "main", "script": SET_APP_MENU},
             {"name": "open-shown", "window": "main", "script": OPEN_MORE % n},
             {"name": "settle", "window": "main", "script": SETTLE},
             {"name": "exit", "exit": 0}]
    rss = {}
    answers = {}

    def on_line(entry, pid):
        if "result" not in entry or entry["result"] is None:
            raise SystemExit("a step failed: %r" % entry)
        rss[entry["step"]] = shell.memory(pid)[0]
        answers[entry["step"]] = entry["result"]

    run_explorer(args.build, steps, on_line)
    bare = (rss["open-bare"] - rss["menu"]) / n
    shown = (rss["open-shown"] - rss["set"]) / n
    timing = answers["set"]
    print("UI RSS: %d KiB with main alone, %d KiB with %d windows, %d KiB after the bar was set, "
          "%d KiB with %d windows" % (rss["menu"], rss["open-bare"], n + 1, rss["set"], rss["open-shown"], 2 * n + 1))
    print("per window opened: %.0f KiB before the application menu, %.0f KiB with it (%+.0f KiB)"
          % (bare, shown, shown - bare))
    print("menu.set_as_app_menu with %d windows open: %.0f ms; the next call answered after %.0f ms"
          % (n + 1, timing["set"], timing["next"]))
    print("menu.remove or menu.append on the shown bar (median of 5 pairs): %.1f ms" % timing["change"])


def popups(args):
    # The first pop-up menu sets up what every later one uses.
    steps = [{"name": "menu", "window": "main", "script": POPUP_MENU % args.items},
             {"name": "popups-1", "window": "main", "script": POPUPS % 1}]
    for n in range(0, args.count, POPUP_BATCH):
        steps.append({"name": "popups-%d" % (n + POPUP_BATCH), "window": "main",
                      "script": POPUPS % min(POPUP_BATCH, args.count - n)})
    steps.append({"name": "settle", "window": "main", "script": SETTLE})
    steps.append({"name": "exit", "exit": 0})
    curve = []

    def on_line(entry, pid):
        if entry.get("result") != 1:
            raise SystemExit("a step failed: %r" % entry)
        if entry["step"] != "settle":
            curve.append((entry["step"], shell.memory(pid)[0]))

    run_explorer(args.build, steps, on_line)
    for name, rss in curve:
        print("%s: UI RSS %d KiB" % (name, rss))
    print("growth over %d more pop-up menus of %d items after the first: %+d KiB"
          % (args.count, args.items, curve[-1][1] - curve[1][1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--cycles", type=int, default=30)
    parser.add_argument("--objects", type=int, default=400)
    parser.add_argument("--fan-out", action="store_true")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--app-menu", action="store_true")
    parser.add_argument("--windows", type=int, default=60)
    parser.add_argument("--popups", action="store_true")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--items", type=int, default=100)
    args = parser.parse_args()
    if args.app_menu:
        app_menu(args)
    elif args.popups:
        popups(args)
    elif args.fan_out:
        fan_out(args)
    else:
        objects(args)


if __name__ == "__main__":
    main()
