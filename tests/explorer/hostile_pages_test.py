#!/usr/bin/env python3
"""The edge's own pages keep their web process busy, in the real explorer.

The edge's page in "main" (127.0.0.1) leaves a confirm, an alert or the print
dialog on screen for half a minute, works for 15 seconds from a timer, or is a
40 MB page, the last two with the explorer's processes on one core beside a
busy loop. None of it is a page that stopped answering: the web process is
never ended, main's page is not loaded again, the dialog still takes its
answer and the work completes.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: hostile_pages_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import collections
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, edge_home, run_driver, step)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

EDGE_PAGE = "<!doctype html><title>Edge home</title><h1>Home server</h1>"
NAME = 'OK:"Velmorrane"'
# How long each dialog is left on screen before the test answers it.
LEFT_OPEN = 30
# What the page calls, the key that answers it and the window that takes the
# key (the engine draws alert and confirm inside main's view), and what the
# call gives back then.
DIALOGS = [
    ("confirm", "confirm('Delete the 200 selected photos?')", "Return", "^Velmorrane$", "true"),
    ("alert", "alert('The 200 selected photos were deleted.')", "Return", "^Velmorrane$", "undefined"),
    ("print", "window.print()", "Escape", "^Print$", "undefined"),
]
WORK_SECONDS = 15
# The big page: paragraphs of text, and a script at its end that counts them.
BIG_PARAGRAPHS = 200_000
BIG_PARAGRAPH = "<p>" + "A line of the photo library's index. " * 6 + "\n"


def ended_lines(stderr):
    """The program writes one line for each end of a web process."""
    return [line for line in stderr.splitlines() if "web process" in line]


def counting_handler(requests):
    """Static files, never cached (a page loaded again is asked for again),
    with the requests per path counted."""

    class Handler(harness.QuietHandler):
        def do_GET(self):
            requests[self.path.partition("?")[0]] += 1
            super().do_GET()

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

    return Handler


def on_the_edge(name, edge_files, steps, on_step=lambda name, env: None, started=None):
    """Runs steps(edge) in the explorer on a display of its own, its edge a
    loopback server of `edge_files` (name to text). Gives the results, the
    program's error lines and the edge's requests per path."""
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        edge_dir = os.path.join(root, "edge")
        os.makedirs(edge_dir)
        for file_name, text in dict({"index.html": EDGE_PAGE}, **edge_files).items():
            with open(os.path.join(edge_dir, file_name), "w") as f:
                f.write(text)
        requests = collections.Counter()
        with harness.site("127.0.0.1", edge_dir, counting_handler(requests)) as port:
            env["HOME"] = harness.edge_home(root, "home", port)
            results, status, stderr = harness.run_driver(env, steps(f"http://127.0.0.1:{port}"),
                                                         lambda step_name: on_step(step_name, env), started=started)
    check(f"{name}: exit status", status, 0)
    return results, stderr, requests


def a_dialog_left_open(name, call, key, window, answer):
    """The page's dialog stays on screen for LEFT_OPEN seconds; then the test
    answers it as the user would and the page gets the answer."""
    stop = threading.Event()
    pressed = {}
    presser = []

    def press(env):
        if stop.wait(LEFT_OPEN):
            return  # the run ended first: nothing is left to answer
        typed = subprocess.run(["xdotool", "search", "--name", window, "windowfocus", "--sync", "key", key],
                               env=env, capture_output=True, text=True, timeout=60)
        pressed["key"] = (typed.returncode, typed.stderr)

    def on_step(step_name, env):
        if step_name == "ask":
            presser.append(threading.Thread(target=press, args=(env,)))
            presser[0].start()

    def steps(edge):
        return [
            # From a timer: the step's own answer is not held by the dialog.
            step("ask", "main", f"""window.mark = 'first';
                 setTimeout(() => {{ window.answer = String({call}); }}, 100); return true;"""),
            step("answered", "main", "return [window.mark === 'first', window.answer, await call('app.name')];",
                 until="return window.answer !== undefined || window.mark === undefined;"),
            {"name": "end", "exit": 0},
        ]

    results, stderr, _ = on_the_edge(name, {}, steps, on_step)
    stop.set()
    for thread in presser:
        thread.join()
    check(f"{name}: no web process ended", ended_lines(stderr), [])
    check(f"{name}: the page was kept and got the dialog's answer", results.get("answered"), [True, answer, NAME])
    if "key" in pressed:
        check(f"{name}: the key that answered it", pressed["key"], (0, ""))


class BusyCore:
    """The explorer's processes on one core beside a busy loop: the core is
    taken for the driver at its start (its threads and the processes it
    starts keep it) and checked once main's page is shown."""

    def __init__(self, core):
        self.core = core
        self.hog = None
        self.driver = None
        self.pinned = None

    def __enter__(self):
        self.hog = subprocess.Popen([sys.executable, "-c", "while True: pass"])
        os.sched_setaffinity(self.hog.pid, {self.core})
        return self

    def __exit__(self, *exc):
        self.hog.kill()
        self.hog.wait()

    def started(self, process):
        self.driver = process.pid
        os.sched_setaffinity(process.pid, {self.core})

    def check_pinned(self):
        """The cores of every thread of the driver and of the processes
        under it, then each pinned (in case a thread was made before the
        driver was)."""
        cores = set()
        under = descendants(self.driver)
        for pid in [self.driver] + under:
            try:
                tasks = [int(task) for task in os.listdir(f"/proc/{pid}/task")]
            except FileNotFoundError:
                continue
            for task in tasks:
                try:
                    cores |= os.sched_getaffinity(task)
                    os.sched_setaffinity(task, {self.core})
                except (ProcessLookupError, PermissionError):
                    pass
        self.pinned = (len(under) > 0, sorted(cores))


def descendants(pid):
    """The processes under `pid`, at any depth."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rpartition(")")[2].split()[1])
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                pass
    found = []
    frontier = [pid]
    while frontier:
        children = [p for p, parent in parents.items() if parent in frontier]
        found += children
        frontier = children
    return found


def own_work_on_a_busy_core(core):
    """The page works WORK_SECONDS from a timer, its process on a core shared
    with a busy loop: the work completes in the page that started it."""
    def steps(edge):
        return [
            step("start", "main", f"""window.mark = 'first';
                 setTimeout(() => {{
                   const end = performance.now() + {WORK_SECONDS * 1000};
                   let rounds = 0;
                   while (performance.now() < end) ++rounds;
                   window.worked = rounds > 0;
                 }}, 100);
                 return true;"""),
            step("worked", "main", "return [window.mark === 'first', window.worked, await call('app.name')];",
                 until="return window.worked !== undefined || window.mark === undefined;"),
            {"name": "end", "exit": 0},
        ]

    with BusyCore(core) as busy:
        results, stderr, _ = on_the_edge("work", {}, steps, lambda name, env: name == "start" and busy.check_pinned(),
                                         started=busy.started)
    check("work: the explorer's processes on one core", busy.pinned, (True, [core]))
    check("work: no web process ended", ended_lines(stderr), [])
    check("work: the page was kept and its work completed", results.get("worked"), [True, True, NAME])


def a_big_page_on_a_busy_core(core):
    """Main goes to a 40 MB page of the edge, its process on a core shared
    with a busy loop: the page is parsed to its end, once."""
    big = "<!doctype html><title>Index</title>\n" + BIG_PARAGRAPH * BIG_PARAGRAPHS + \
          "<script>window.parsed = document.getElementsByTagName('p').length;</script>\n"

    def steps(edge):
        return [
            step("mark", "main", "window.mark = 'first'; return true;"),
            step("go", "main", "setTimeout(() => { location.href = '/big.html'; }, 50); return true;"),
            # Main's own page again, without its mark, is the page loaded
            # again after an end.
            step("big", "main", "return [location.pathname, window.parsed, await call('app.name')];",
                 until="""return location.pathname === '/' ? window.mark === undefined
                                                             : window.parsed !== undefined;"""),
            {"name": "end", "exit": 0},
        ]

    with BusyCore(core) as busy:
        results, stderr, requests = on_the_edge("big", {"big.html": big}, steps,
                                                lambda name, env: name == "mark" and busy.check_pinned(),
                                                started=busy.started)
    check("big: the page holds 40 MB", len(big) >= 40 * 1000 * 1000, True)
    check("big: the explorer's processes on one core", busy.pinned, (True, [core]))
    check("big: no web process ended", ended_lines(stderr), [])
    check("big: the page was parsed to its end", results.get("big"), ["/big.html", BIG_PARAGRAPHS, NAME])
    check("big: main's page and the big page each asked for once", [requests["/"], requests["/big.html"]], [1, 1])


def noted(scenario):
    """Runs `scenario`: what it raises is a failure, and the others run on."""
    try:
        scenario()
    except Exception as e:  # noqa: BLE001  (any of them fails the run)
        FAILURES.append(f"{scenario}: {e!r}")


def all_at_once(runs):
    """Runs each of `runs` in a thread of its own; the exit status the
    failures noted make."""
    threads = [threading.Thread(target=noted, args=(run,)) for run in runs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


def main():
    cores = sorted(os.sched_getaffinity(0))
    return all_at_once([lambda d=d: a_dialog_left_open(*d) for d in DIALOGS] + [
        lambda: own_work_on_a_busy_core(cores[-1]),
        lambda: a_big_page_on_a_busy_core(cores[-2] if len(cores) > 1 else cores[-1]),
    ])


if __name__ == "__main__":
    sys.exit(main())
