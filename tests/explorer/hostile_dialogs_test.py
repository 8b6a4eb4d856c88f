#!/usr/bin/env python3
"""Pages' script dialogs, in the real explorer, answered by a person's keys.

An outside frame (127.0.0.2) of the edge's page in "main" asks one alert
after another: the person presses Alt+D and Return on each dialog; the
second carries the box, so no third shows, and main runs on for 30 s while
the frame keeps asking. Main's page then spins, and the person stops it
(Alt+S on the not-responding bar): main's page loads again, with the
frame, and again the second dialog is the last. An 8 MB alert, from main's page and three times from a
frame: the program's own process answers a window manager's ping within a
second throughout, and grows by less than 50 MB.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: hostile_dialogs_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import explorer_windows_test as harness  # noqa: E402  (display, site, edge_home, run_driver, step)
import hostile_menus_test as menus  # noqa: E402  (vm: a process's VmRSS)
import hostile_pages_test as pages  # noqa: E402  (all_at_once, xdotool, main_window, PAGE_DIALOG)
import not_responding_test as not_responding  # noqa: E402  (Person: input until the bar, then Alt+S)
import x11  # noqa: E402  (Pinger)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

MARK = "window.mark = 'first'; return true;"
# One alert after another from its load on; the frame tells its page how
# many it asked and how many in a row were answered at once.
ALERTS_PAGE = """<!doctype html><title>Alerts</title><p>alerts<script>
let asked = 0, quick = 0;
const next = () => {
  const from = performance.now();
  alert('Your session has ended. Sign in again.');
  quick = performance.now() - from < 250 ? quick + 1 : 0;
  parent.postMessage({asked: ++asked, quick}, '*');
  setTimeout(next, 10);
};
addEventListener('load', () => setTimeout(next, 300));
</script>"""
# Three alerts of 8 MB each, one after the other, once its page says go.
BIG_ALERTS_PAGE = """<!doctype html><title>Big</title><p>big<script>
addEventListener('message', (e) => {
  if (e.data !== 'go') return;
  for (let n = 0; n < 3; ++n) alert('A'.repeat(8 << 20));
  parent.postMessage('done', '*');
});
</script>"""
OUTSIDE_FILES = {"alerts.html": ALERTS_PAGE, "big-alerts.html": BIG_ALERTS_PAGE}


def edge_page(frame=""):
    """The edge's page: it keeps what its frame last said."""
    return f"""<!doctype html><title>Edge home</title><h1>Home server</h1><script>
window.frame_said = null;
addEventListener('message', (e) => {{ frame_said = e.data; }});
</script>{frame}"""


def explorer_with(root, name, env_base, frame, steps, on_step=lambda _: None, started=None, results=None):
    """Runs `steps(edge, out)` in the explorer whose edge (127.0.0.1) serves
    a page holding an iframe of `frame` on the outside site (127.0.0.2), or
    none when it is empty. Gives the results and the program's error lines."""
    edge_dir = os.path.join(root, name, "edge")
    outside_dir = os.path.join(root, name, "outside")
    os.makedirs(edge_dir)
    os.makedirs(outside_dir)
    for file_name, text in OUTSIDE_FILES.items():
        with open(os.path.join(outside_dir, file_name), "w") as f:
            f.write(text)
    with harness.site("127.0.0.1", edge_dir) as port, harness.site("127.0.0.2", outside_dir) as outside:
        edge, out = f"http://127.0.0.1:{port}", f"http://127.0.0.2:{outside}"
        with open(os.path.join(edge_dir, "index.html"), "w") as f:
            f.write(edge_page(f'<iframe src="{out}/{frame}"></iframe>' if frame else ""))
        env = dict(env_base, HOME=harness.edge_home(root, os.path.join(name, "home"), port))
        results, status, stderr = harness.run_driver(env, steps(edge, out), on_step, results, started=started)
    check(f"{name}: exit status", status, 0)
    return port, results, stderr


def dialogs_on_screen(env):
    return (pages.xdotool(env, "search", "--name", pages.PAGE_DIALOG) or "").split()


def gone(env, window, seconds):
    """True once the X window `window` is gone, within `seconds`."""
    until = time.time() + seconds
    while time.time() < until:
        if pages.xdotool(env, "getwindowname", window) is None:
            return True
        time.sleep(0.1)
    return False


class Person:
    """Presses Alt+D and then Return on each page dialog that shows, and
    notes its title under the phase it came in."""

    def __init__(self, env):
        self.env = env
        self.phase = "first"
        self.dialogs = []  # (phase, title)
        self.failed = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.act)

    def answer(self, window):
        title = (pages.xdotool(self.env, "getwindowname", window) or "").strip()
        self.dialogs.append((self.phase, title))
        for keys in ("alt+d", "Return"):
            if pages.xdotool(self.env, "windowfocus", "--sync", window, "key", keys) is None:
                self.failed.append(f"{keys} in {title}")
        if not gone(self.env, window, 60):
            self.failed.append(f"the dialog {title} stayed")

    def act(self):
        while not self.done.wait(0.2):
            shown = dialogs_on_screen(self.env)
            if shown:
                self.answer(shown[0])

    def start(self):
        self.thread.start()

    def stop(self):
        self.done.set()
        if self.thread.is_alive():
            self.thread.join()


# main runs while it waits 30 s: the share of that time no beat of its
# 100 ms timer came later than 500 ms after the last.
MAIN_RUNS = """const beats = [performance.now()];
     const beat = setInterval(() => beats.push(performance.now()), 100);
     const asked = frame_said.asked;
     await new Promise((r) => setTimeout(r, 30000));
     clearInterval(beat);
     beats.push(performance.now());
     let held = 0;
     for (let i = 1; i < beats.length; ++i) held += Math.max(0, beats[i] - beats[i - 1] - 500);
     const total = beats[beats.length - 1] - beats[0];
     return {runs: (total - held) / total >= 0.9, share: Math.round(100 * (total - held) / total),
             asking: frame_said.asked > asked};"""
# A frame that has had 20 alerts in a row answered at once.
SILENCED = "return !!frame_said && frame_said.quick >= 20;"


# Main's page (and its frame, in the same web process) busy for two
# minutes, from a timer: the step's own answer is not held.
SPIN = """setTimeout(() => { const end = performance.now() + 120000; while (performance.now() < end); }, 100);
          return true;"""


def focus_and_key(env, window, _):
    """The person puts main in front (the dialog that had the focus is gone,
    and no window manager gives it back) and presses a key in it."""
    pages.xdotool(env, "windowfocus", "--sync", window, "key", "--window", window, "Shift_L")


def an_outside_frame_that_keeps_alerting(root, env_base):
    person = Person(env_base)
    stopper = not_responding.Person(env_base, focus_and_key)
    results = {}

    def on_step(name):
        stopper.on_step(name, results)
        if name == "silenced":
            person.phase = "ran"
        if name == "spin":
            person.phase = "again"
            stopper.start()

    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("silenced", "main", "return frame_said.asked;", until=SILENCED),
            step("runs", "main", MAIN_RUNS),
            step("spin", "main", SPIN),
            step("loaded", "main", "return [location.href, window.mark === undefined];",
                 until="return window.mark === undefined;"),
            step("silenced-again", "main", "return location.href;", until=SILENCED),
            {"name": "end", "exit": 0},
        ]

    person.start()
    try:
        port, got, stderr = explorer_with(root, "alerts", env_base, "alerts.html", steps, on_step, results=results)
    finally:
        person.stop()
        stopper.stop()
    edge = f"http://127.0.0.1:{port}"
    # Main's site names every dialog, whichever frame asked.
    titles = {title for _, title in person.dialogs}
    check("alerts: each dialog titled with main's site", titles, {edge})
    phases = [phase for phase, _ in person.dialogs]
    check("alerts: the second dialog's box ticked, none more showed; after a Stop, two again",
          [phases.count(p) for p in ("first", "ran", "again")], [2, 0, 2])
    check("alerts: the person stopped main's spinning page from the bar", stopper.stopped_at is not None, True)
    check("alerts: main runs at least 90 % of the next 30 s while the frame keeps asking",
          {k: v for k, v in (results.get("runs") or {}).items() if k != "share"}, {"runs": True, "asking": True})
    check("alerts: main's page again", results.get("loaded"), [edge + "/", True])
    check("alerts: the keys pressed", person.failed, [])
    ended = [line for line in stderr.splitlines() if "web process" in line]
    check("alerts: a web process ends only when the person says Stop",
          [line for line in ended if "(stopped by the user)" not in line], [])
    print(f"alerts: main ran {(results.get('runs') or {}).get('share')} % of 30 s; dialogs {person.dialogs}",
          flush=True)


class Watch:
    """Pings main's X window every 0.3 s and reads the program's VmRSS,
    from start() until `done`: the longest a ping waited (None: one never
    came back within 5 s) and the largest VmRSS. The program ends once done
    is set, and a ping it left unanswered as it ended says nothing."""

    def __init__(self, env):
        self.env = env
        self.pid = None
        self.pings = 0
        self.longest = 0.0
        self.peak = 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        main = pages.main_window(self.env)
        if main is None:
            return
        pinger = x11.Pinger(self.env["DISPLAY"], int(main))
        while not self.done.wait(0.3):
            waited, answered = pinger.ping(5, self.done.wait)
            if not answered and self.done.is_set():
                break
            self.pings += 1
            self.longest = None if not answered or self.longest is None else max(self.longest, waited)
            try:
                self.peak = max(self.peak, menus.vm(self.pid, "VmRSS"))
            except OSError:
                break  # the program ended
        pinger.close()


# Alerts of 8 MB: one from main's page, three from a frame of another site
# in it; the frame main's page holds, the script that starts them, and how
# many come.
BIG_ALERTS = [
    ("big-main", "", "setTimeout(() => { alert('A'.repeat(8 << 20)); frame_said = 'done'; }, 300); return true;", 1),
    ("big-frame", "big-alerts.html", "frames[0].postMessage('go', '*'); return true;", 3),
]


def big_alerts(root, env_base, name, frame, start, count):
    """The alerts of 8 MB that `start` brings: the person answers each with
    Return once it has shown for 3 s, while Watch looks at the program; main's
    page goes on once they are answered."""
    watch = Watch(env_base)
    base = {}
    answered = []
    stop = threading.Event()

    def person():
        while not stop.wait(0.2):
            shown = dialogs_on_screen(env_base)
            if not shown or stop.wait(3):
                continue
            title = (pages.xdotool(env_base, "getwindowname", shown[0]) or "").strip()
            pages.xdotool(env_base, "windowfocus", "--sync", shown[0], "key", "Return")
            if gone(env_base, shown[0], 60):
                answered.append(title)

    def started(proc):
        watch.pid = proc.pid

    def on_step(step_name):
        if step_name == "mark":
            base["rss"] = menus.vm(watch.pid, "VmRSS")
            watch.thread.start()
            threading.Thread(target=person, daemon=True).start()
        if step_name == "said":
            watch.done.set()  # the program ends next, and its windows with it

    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("alert", "main", start),
            step("said", "main", "return frame_said;", until="return frame_said === 'done';"),
            {"name": "end", "exit": 0},
        ]

    try:
        port, results, stderr = explorer_with(root, name, env_base, frame, steps, on_step, started)
    finally:
        stop.set()
        watch.done.set()
        if watch.thread.is_alive():
            watch.thread.join()
    check(f"{name}: the alerts answered, titled with main's site", answered,
          [f"http://127.0.0.1:{port}"] * count)
    longest = None if watch.longest is None else round(watch.longest, 2)
    check(f"{name}: the program answers within {x11.PING_ANSWERED_WITHIN} s throughout ({longest} s, "
          f"{watch.pings} pings)",
          longest is not None and longest < x11.PING_ANSWERED_WITHIN and watch.pings > 10, True)
    grown = (watch.peak - base.get("rss", 0)) // (1 << 20)
    check(f"{name}: the program grows by less than 50 MB ({grown} MB)", grown < 50, True)
    check(f"{name}: main's page went on", results.get("said"), "done")
    print(f"{name}: longest ping {longest} s, grown {grown} MB", flush=True)


def on_a_display(scenario):
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        scenario(root, env)


def main():
    big = [lambda root, env, b=b: big_alerts(root, env, *b) for b in BIG_ALERTS]
    return pages.all_at_once([lambda s=s: on_a_display(s) for s in [an_outside_frame_that_keeps_alerting] + big])


if __name__ == "__main__":
    sys.exit(main())
