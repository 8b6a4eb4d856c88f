#!/usr/bin/env python3
"""Outside pages that would hold the explorer with its own print dialog or
tooltip.

An outside page (127.0.0.2) calls print() again 20 ms after each call
returns: in main itself, in a pop-up of main's edge page, or in a frame of
that page. The person cancels the first print dialog with Escape; main then
runs at least 90 % of the next 30 s (its page's 100 ms timer), no further
dialog shows, and a click and keys into main still reach its page.

An element of main's page has an 8 MB title: the person moves the pointer
onto it and rests there for 20 s, while the test asks the program's own
process (the UI process, where the tooltip is laid out) whether it answers,
as a window manager does: it answers each time within a few seconds at
most, and grows by less than 50 MB.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: hostile_print_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402
import hostile_pages_test as pages  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import x11  # noqa: E402

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

# The page's own 100 ms timer, and a field the person types into, at the
# corner of the window.
BEATS = """window.beats = [];
setInterval(() => beats.push(Date.now()), 100);
window.prints = 0;
addEventListener('message', (e) => { if (e.data && e.data.prints) prints = e.data.prints; });"""
FIELD = """const field = document.createElement('input');
field.id = 'typed';
field.style = 'position:fixed;left:0;top:0;width:400px;height:60px';
document.body.append(field);"""
# Asks to print again 20 ms after each print() returns, and tells the page
# around it (its opener, or the page holding its frame) how often.
PRINT_LOOP_PAGE = f"""<!doctype html><title>Print loop</title><body><script>
{BEATS}
{FIELD}
const again = () => {{
  print();
  ++prints;
  const around = window.opener || (parent !== window ? parent : null);
  if (around) around.postMessage({{prints}}, '*');
  setTimeout(again, 20);
}};
addEventListener('load', () => setTimeout(again, 300));
</script>"""
OUTSIDE_FILES = {"print-loop.html": PRINT_LOOP_PAGE}
RUN_SECONDS = 30
# The share of the 30 s after the first print() returned in which main's
# page ran: its timer's beats, a gap of more than 250 ms counting as held
# for what is past that.
RAN = f"""const from = Date.now();
     await new Promise((r) => setTimeout(r, {RUN_SECONDS * 1000}));
     const to = Date.now();
     const times = [from, ...beats.filter((t) => t > from && t < to), to];
     let held = 0;
     for (let i = 1; i < times.length; ++i) held += Math.max(0, times[i] - times[i - 1] - 250);
     return [Math.round(100 * (1 - held / (to - from))), prints > 1];"""
# How main's page comes to the print loop.
ROADS = {
    "main": lambda out: f"setTimeout(() => {{ location.href = '{out}/print-loop.html'; }}, 50); return true;",
    "pop-up": lambda out: f"return !!window.open('{out}/print-loop.html', '_blank');",
    "frame": lambda out: f"""const frame = document.createElement('iframe');
                            frame.src = '{out}/print-loop.html';
                            document.body.append(frame);
                            return true;""",
}


class PrintDialogs:
    """The person: cancels each print dialog that shows with Escape, from
    start() until stop(), and notes how many showed."""

    def __init__(self, env):
        self.env = env
        self.shown = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def dialogs(self):
        return (pages.xdotool(self.env, "search", "--name", "^Print$") or "").split()

    def run(self):
        while not self.stopped.is_set():
            shown = self.dialogs()
            if not shown:
                self.stopped.wait(0.2)
                continue
            self.shown += 1
            pages.xdotool(self.env, "windowfocus", "--sync", shown[0], "key", "Escape")
            # Gone before the next one is counted (the bound only ends a
            # run whose dialog never goes).
            for _ in range(300):
                if self.stopped.is_set() or not self.dialogs():
                    break
                self.stopped.wait(0.1)

    def start(self):
        self.thread.start()

    def stop(self):
        self.stopped.set()
        if self.thread.is_alive():
            self.thread.join()




def a_print_loop(root, env_base, road):
    """The outside page loops print() on `road`; the person cancels the
    first dialog."""
    name = f"print-loop-{road}"
    person = PrintDialogs(env_base)
    typed = {}

    def on_step(step_name):
        if step_name == "loop":
            person.start()
        if step_name == "ran":
            person.stop()
            typed["clicked"] = pages.click_into_main(env_base, (200, 30))
        if step_name == "focused":
            typed["typed"] = pages.xdotool(env_base, "type", "typed") is not None

    def steps(edge, out):
        return [
            step("mark", "main", f"{BEATS}\n{FIELD}\nreturn true;"),
            step("loop", "main", ROADS[road](out)),
            # From the first print() that returned: the person cancelled it.
            step("ran", "main", RAN, until="return window.prints >= 1;"),
            step("focused", "main", "return document.activeElement.id;",
                 until="return document.activeElement.id === 'typed';"),
            step("typed", "main", "return document.getElementById('typed').value;",
                 until="return document.getElementById('typed').value === 'typed';"),
            {"name": "end", "exit": 0},
        ]

    try:
        _, results, stderr = navigation.explorer_on_the_edge(root, name, env_base, steps, OUTSIDE_FILES,
                                                             on_step=on_step)
    finally:
        person.stop()
    ran = results.get("ran") or [0, False]
    print(f"{name}: main ran {ran[0]} % of {RUN_SECONDS} s; print dialogs shown {person.shown}", flush=True)
    check(f"{name}: main ran at least 90 % of the {RUN_SECONDS} s after the cancel ({ran[0]} %)",
          ran[0] >= 90, True)
    check(f"{name}: the page kept asking to print", ran[1], True)
    check(f"{name}: print dialogs shown", person.shown, 1)
    check(f"{name}: the person's click and keys reach main's page",
          [typed.get("clicked"), results.get("focused"), typed.get("typed"), results.get("typed")],
          [True, "typed", True, "typed"])
    check(f"{name}: no web process ended", pages.ended_lines(stderr), [])


TITLE_BYTES = 8 * 1024 * 1024
POINTED_SECONDS = 20
ANSWERS_WITHIN = x11.PING_ANSWERED_WITHIN
# An element with a short title, where the person points first (the
# program's first tooltip sets up its window), and one with an 8 MB title
# below it.
TITLED = f"""const titled = (title, top) => {{
       const element = document.createElement('div');
       element.title = title;
       element.style = `position:fixed;left:0;top:${{top}}px;width:600px;height:100px;background:#cde`;
       element.textContent = 'point here';
       document.body.append(element);
       return element.title.length;
     }};
     titled('Photos', 100);
     return titled('x'.repeat({TITLE_BYTES}), 300);"""


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return None


def shown_windows(env):
    """The X windows on screen: main, its tooltip when one shows."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    shown = set()
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        state = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        if "IsViewable" in state:
            shown.add(window)
    return shown


def a_long_title_under_the_pointer():
    """The person points at an element with a short title (its tooltip
    shows), then moves onto the element with the 8 MB title and rests there
    for POINTED_SECONDS: the program's own process (the UI process, where
    the tooltip is laid out), asked as a window manager asks, answers each
    time within ANSWERS_WITHIN s, and grows by less than 50 MB."""
    driver = {}
    sizes = []
    person = {"moved": 0, "first tooltip": False, "tooltip": False}
    waits = []
    stopped = threading.Event()
    threads = []

    def point(env, window):
        # The toolkit asks for a tooltip only on the pointer's motion, or
        # once when the engine's text changes: a query that came before the
        # engine told the element's title (while it was still sending 8 MB,
        # or on a busy machine) is missed, with the engine's own handler
        # too, so every 3 s without a tooltip the hand moves a pixel, as no
        # resting hand keeps still.
        def rest(x, y):
            rested = 0
            while not stopped.is_set():
                if shown_windows(env) - before:
                    return True
                rested += 1
                if rested % 15 == 0:
                    pages.xdotool(env, "mousemove", "--window", window, str(x + rested // 15 % 2), str(y))
                stopped.wait(0.2)
            return False

        # The short title's tooltip first.
        before = shown_windows(env)
        pages.xdotool(env, "mousemove", "--window", window, "200", "150")
        person["first tooltip"] = rest(200, 150)
        pages.xdotool(env, "mousemove", "--window", window, "700", "150")
        for _ in range(150):
            if stopped.is_set() or not shown_windows(env) - before:
                break
            stopped.wait(0.2)
        threads.append(threading.Thread(target=ask, args=(env, window)))
        threads[-1].start()
        # Onto the element, and rests there.
        for x, y in ((650, 250), (500, 300), (300, 330), (200, 340)):
            person["moved"] += pages.xdotool(env, "mousemove", "--window", window, str(x), str(y)) is not None
        person["tooltip"] = rest(200, 340)
        if person["tooltip"]:
            harness.screenshot(env, "hostile-print-tooltip.png")

    def measure():
        while not stopped.is_set():
            size = rss_kb(driver["pid"])
            if size is not None:
                sizes.append(size)
            stopped.wait(0.2)

    def ask(env, window):
        pinger = x11.Pinger(env["DISPLAY"], int(window))
        try:
            began = time.monotonic()
            while not stopped.is_set():
                asked = round(time.monotonic() - began, 1)
                waited, answered = pinger.ping(60, stopped.wait)
                if not answered and stopped.is_set():
                    break  # the program ends once stopped: what it left unanswered then says nothing
                waits.append((waited, asked))
                stopped.wait(0.2)
        finally:
            pinger.close()

    def on_step(name, env):
        if name == "titled":
            sizes.append(rss_kb(driver["pid"]))
            window = pages.main_window(env)
            if window is None:
                return
            threads.extend([threading.Thread(target=point, args=(env, window)), threading.Thread(target=measure)])
            for thread in list(threads):
                thread.start()
        if name == "pointed":
            stopped.set()

    def steps(edge):
        return [
            step("titled", "main", TITLED),
            step("pointed", "main", f"await new Promise((r) => setTimeout(r, {POINTED_SECONDS * 1000})); return true;"),
            {"name": "end", "exit": 0},
        ]

    try:
        results, stderr, _ = pages.on_the_edge("tooltip", {}, steps, on_step,
                                               started=lambda process: driver.update(pid=process.pid))
    finally:
        stopped.set()
        for thread in threads:
            thread.join()
    longest = round(max(waits)[0], 2) if waits else None
    slow = [(round(waited, 2), asked) for waited, asked in waits if waited > 0.3]
    grown = (max(sizes[1:]) - sizes[0]) // 1024 if len(sizes) > 1 and sizes[0] else None
    print(f"tooltip: {len(waits)} pings, the longest answered in {longest} s (over 0.3 s: seconds, when asked "
          f"{slow}); the program grew {grown} MB; {person}", flush=True)
    check("tooltip: the long title holds 8 MB", results.get("titled"), TITLE_BYTES)
    check("tooltip: the person pointed at the short title, then at the long one, and each tooltip showed",
          [person["first tooltip"], person["moved"], person["tooltip"]], [True, 4, True])
    check(f"tooltip: the program answered every ping within {ANSWERS_WITHIN} s (longest {longest} s)",
          longest is not None and longest < ANSWERS_WITHIN and len(waits) > 5, True)
    check(f"tooltip: the program grew by less than 50 MB ({grown} MB)", grown is not None and grown < 50, True)
    check("tooltip: no web process ended", pages.ended_lines(stderr), [])


def on_a_display(root, scenario):
    """Runs `scenario` (a function of the scratch folder and the
    environment) on a display of its own."""
    with harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        pages.noted(lambda: scenario(root, env))


def main():
    with tempfile.TemporaryDirectory() as root:
        return pages.all_at_once([
            lambda road=road: on_a_display(root, lambda r, env: a_print_loop(r, env, road)) for road in ROADS
        ] + [a_long_title_under_the_pointer])


if __name__ == "__main__":
    sys.exit(main())
