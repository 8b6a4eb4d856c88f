#!/usr/bin/env python3
"""The edge's own pages keep their web process busy, in the real explorer.

The edge's page in "main" (127.0.0.1) leaves a confirm, an alert or the print
dialog on screen for a minute, works for 20 seconds from a timer while it
holds a data: frame, a sandboxed preview and an empty pop-up it wrote into,
or is a 40 MB page, the last two with the explorer's processes on one core
beside a busy loop. Nothing ends a web process for it: main's page is not
loaded again, the dialog still takes its answer and the work completes. When
the person clicks into main during the work, the not-responding bar above
the page says it does not answer; Wait (Alt+W) hides it and the work goes
on. A frame's
print() prints that frame, to a PDF file the print dialog writes.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: hostile_pages_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import collections
import glob
import os
import re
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
LEFT_OPEN = 60
# The program's own dialog for a page's alert, confirm or prompt: titled with
# the site of the window's page.
PAGE_DIALOG = r"^http://127\.0\.0\.[12]:[0-9]+$"
# What the page calls, the key that answers it and the window that takes the
# key, and what the call gives back then.
DIALOGS = [
    ("confirm", "confirm('Delete the 200 selected photos?')", "Return", PAGE_DIALOG, "true"),
    ("alert", "alert('The 200 selected photos were deleted.')", "Return", PAGE_DIALOG, "undefined"),
    ("print", "window.print()", "Escape", "^Print$", "undefined"),
]
WORK_SECONDS = 20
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


def on_the_edge(name, edge_files, steps, on_step=lambda name, env: None, started=None, results=None):
    """Runs steps(edge) in the explorer on a display of its own, its edge a
    loopback server of `edge_files` (name to text), in a scratch folder
    (where a print to a file goes; the edge's folder is edge_folder(env)).
    Gives the results (also in `results`), the program's error lines and the
    edge's requests per path."""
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
                                                         lambda step_name: on_step(step_name, env),
                                                         results=results, started=started, cwd=root)
    check(f"{name}: exit status", status, 0)
    return results, stderr, requests


def edge_folder(env):
    """The folder on_the_edge's edge serves: a file written there is the
    page's to fetch."""
    return os.path.join(os.path.dirname(env["HOME"]), "edge")


def xdotool(env, *args):
    """Runs xdotool; its output, or None when it failed."""
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=60)
    return done.stdout if done.returncode == 0 else None


def main_window(env):
    """Main's X window: the largest titled Velmorrane (a pop-up whose page
    has no title of its own is titled so too)."""
    sizes = {}
    for window in (xdotool(env, "search", "--name", "^Velmorrane$") or "").split():
        shape = dict(re.findall(r"(\w+)=(\d+)", xdotool(env, "getwindowgeometry", "--shell", window) or ""))
        sizes[window] = int(shape.get("WIDTH", 0)) * int(shape.get("HEIGHT", 0))
    return max(sizes, key=sizes.get) if sizes else None


def click_into_main(env, point):
    """The person clicks main's page at `point` (from the window's corner),
    main raised above the pop-ups first. True when every command ran."""
    window = main_window(env)
    return window is not None and all(xdotool(env, *args) is not None for args in (
        ("windowraise", window), ("windowfocus", "--sync", window),
        ("mousemove", "--window", window, str(point[0]), str(point[1])), ("click", "1")))


def poke_main(env):
    """The person clicks into main's page and types: input the engine waits
    to see answered (a click alone is not always enough for it)."""
    window = main_window(env)
    if window is None:
        return False
    return all(xdotool(env, *args) is not None for args in (
        ("mousemove", "--window", window, "300", "300", "click", "1"), ("key", "--window", window, "a"),
        ("mousemove", "300", "300", "click", "1")))


class NotRespondingBars:
    """What main's not-responding bar said each time it showed (its text) or
    hid (None), in order, from the driver's not-responding:main lines, since
    start() was called."""

    def __init__(self, results):
        self.results = results
        self.said = []
        self.first = 0
        self.changed = threading.Condition()

    def on_step(self, name):
        if name == "not-responding:main":
            with self.changed:
                self.said.append(self.results[name])
                self.changed.notify_all()

    def start(self):
        # A bar already up (the engine may count a slow first load on a busy
        # machine) stays until answered: it is the first the person sees.
        with self.changed:
            self.first = len(self.said) - (1 if self.said and isinstance(self.said[-1], str) else 0)

    def since_start(self):
        """The lines since start(), less the hiding of a bar shown before
        (a loaded machine can keep a web process from answering while it
        starts)."""
        with self.changed:
            said = self.said[self.first:]
        while said and said[0] is None:
            said = said[1:]
        return said

    def wait(self, count, seconds):
        """True once `count` lines came since start(), within `seconds`."""
        with self.changed:
            return self.changed.wait_for(lambda: len(self.since_start()) >= count, seconds)


class KeyPresser:
    """The person pressing `key` in the page's dialog every 1.5 s, while one
    is shown, until stopped; failed keeps what did not run."""

    def __init__(self, key):
        self.key = key
        self.stopped = threading.Event()
        self.thread = None
        self.failed = []

    def start(self, env):
        self.thread = threading.Thread(target=self.run, args=(env,))
        self.thread.start()

    def run(self, env):
        while not self.stopped.wait(1.5):
            window = (xdotool(env, "search", "--name", PAGE_DIALOG) or "").split()[:1]
            if window and xdotool(env, "windowfocus", "--sync", window[0], "key", self.key) is None:
                # A dialog answered meanwhile is gone: nothing was left to press.
                if not self.stopped.is_set() and xdotool(env, "getwindowname", window[0]) is not None:
                    self.failed.append(f"key {self.key} in {window}")

    def stop(self):
        self.stopped.set()
        if self.thread is not None and self.thread is not threading.current_thread():
            self.thread.join()


def bar_text(site):
    return (f"This page is not responding\nThe page in this window ({site}) does not answer. Wait for it, or stop "
            "it: pop-ups of other sites in its web process then close, and its other windows load their own pages "
            "again.")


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
    with a busy loop, while it holds documents it made itself: a data: frame,
    a sandboxed srcdoc preview and an empty pop-up it wrote a print preview
    into. The person clicks into main during the work: the not-responding
    bar says the page does not answer, and Wait hides it. The work completes
    in the page that started it, nothing ended."""
    results = {}
    bars = NotRespondingBars(results)
    work_done = threading.Event()
    person = {}

    def click_until_told(env):
        # Clicks and types into main until the bar shows (the first click
        # may come before the work starts, when the page answers it), then
        # presses Alt+W.
        for _ in range(12):
            person["poked"] = poke_main(env)
            if bars.wait(1, 5) or work_done.is_set():
                break
        if not bars.since_start():
            return
        harness.screenshot(env, "hostile-pages-not-responding.png")
        window = main_window(env)
        person["wait"] = window is not None and xdotool(env, "key", "--window", window, "alt+w") is not None
        bars.wait(2, 60)

    clicker = []

    def on_step(name, env):
        bars.on_step(name)
        if name == "built":
            busy.check_pinned()
        if name == "start":
            bars.start()
            clicker.append(threading.Thread(target=click_until_told, args=(env,)))
            clicker[0].start()

    def steps(edge):
        return [
            step("built", "main", """window.mark = 'first';
                 const data = document.createElement('iframe');
                 data.src = 'data:text/html,<p>data frame</p>';
                 const preview = document.createElement('iframe');
                 preview.sandbox = '';
                 preview.srcdoc = '<p>preview</p>';
                 const loaded = (frame) => new Promise((r) => frame.addEventListener('load', r, {once: true}));
                 const both = Promise.all([loaded(data), loaded(preview)]);
                 document.body.append(data, preview);
                 await both;
                 window.printout = window.open('about:blank', '_blank', 'width=500,height=400');
                 try {
                   printout.document.write('<!doctype html><title>Print preview</title><p>print preview');
                   printout.document.close();
                   return [frames.length, printout.document.body.textContent];
                 } catch (e) { return [frames.length, 'ERR:' + e]; }"""),
            step("start", "main", f"""setTimeout(() => {{
                   const end = performance.now() + {WORK_SECONDS * 1000};
                   let rounds = 0;
                   while (performance.now() < end) ++rounds;
                   window.worked = rounds > 0;
                 }}, 100);
                 return true;"""),
            step("worked", "main", """return [window.mark === 'first', window.worked, await call('app.name'),
                 frames.length, printout.document.body.textContent, (await invoke('window.list', {})).length];""",
                 until="return window.worked !== undefined || window.mark === undefined;"),
            {"name": "end", "exit": 0},
        ]

    with BusyCore(core) as busy:
        try:
            _, stderr, _ = on_the_edge("work", {}, steps, on_step, started=busy.started, results=results)
        finally:
            work_done.set()
            for thread in clicker:
                thread.join()
    port = re.search(r"http://127\.0\.0\.1:(\d+)/", stderr)
    site = f"http://127.0.0.1:{port.group(1)}" if port else "the edge"
    check("work: the explorer's processes on one core", busy.pinned, (True, [core]))
    check("work: the page holds its own frames and pop-up", results.get("built"), [2, "print preview"])
    check("work: the person clicked into main", person.get("poked"), True)
    check("work: the bar shown, then hidden by Wait", bars.since_start(), [bar_text(site), None])
    check("work: Wait pressed", person.get("wait"), True)
    check("work: no web process ended", ended_lines(stderr), [])
    check("work: the page was kept and its work completed", results.get("worked"),
          [True, True, NAME, 2, "print preview", 2])


# An edge page whose frame, of the same site, prints itself.
FRAMED_PAGE = """<!doctype html><title>Report</title><h1>THE WHOLE REPORT</h1>
<iframe src="/frame.html"></iframe>"""
FRAME_PAGE = "<!doctype html><title>Frame</title><p>FRAME ONLY"


def a_frame_prints_itself():
    """The frame's print(): the engine's print dialog opens, the person
    picks Print to File and prints; the file holds the frame, not the page
    around it."""
    printed = {}
    helpers = []

    def choose_print_to_file(env):
        # The printers come in once the dialog is shown: the person picks
        # the first (the only one here, Print to File) and prints, again
        # until the dialog goes.
        dialog = (xdotool(env, "search", "--sync", "--name", "^Print$") or "").split()
        printed["dialog"] = len(dialog)
        for _ in range(20):
            if not dialog or xdotool(env, "search", "--name", "^Print$") is None:
                break
            xdotool(env, "windowfocus", "--sync", dialog[0], "key", "Down", "Return")
            for _ in range(30):
                if xdotool(env, "search", "--name", "^Print$") is None:
                    break
                threading.Event().wait(0.1)

    def wait_for_the_file(env):
        # The engine writes the file once the page has drawn its pages;
        # the page waits for the test to have read it.
        for _ in range(600):
            for pdf in glob.glob(os.path.join(os.path.dirname(env["HOME"]), "*.pdf")):
                text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True)
                if text.returncode == 0 and text.stdout.strip():
                    printed["text"] = text.stdout.split()
                    break
            if "text" in printed:
                break
            threading.Event().wait(0.2)
        with open(os.path.join(edge_folder(env), "read.txt"), "w") as f:
            f.write("read")

    def on_step(name, env):
        if name == "print":
            helpers.append(threading.Thread(target=choose_print_to_file, args=(env,)))
        if name == "printed":
            helpers.append(threading.Thread(target=wait_for_the_file, args=(env,)))
        if name in ("print", "printed"):
            helpers[-1].start()

    def steps(edge):
        return [
            step("print", "main", """setTimeout(() => { frames[0].print(); window.printed = true; }, 100);
                 return frames[0].document.body.textContent;"""),
            step("printed", "main", "return window.printed;", until="return window.printed === true;"),
            step("read", "main", "return await call('app.name');",
                 until="return (await fetch('/read.txt', {cache: 'no-store'})).ok;"),
            {"name": "end", "exit": 0},
        ]

    try:
        results, stderr, _ = on_the_edge("print-frame", {"index.html": FRAMED_PAGE, "frame.html": FRAME_PAGE},
                                         steps, on_step)
    finally:
        for thread in helpers:
            thread.join()
    check("print-frame: the frame's text", results.get("print"), "FRAME ONLY")
    check("print-frame: the print dialog", printed.get("dialog"), 1)
    check("print-frame: print() returned", results.get("printed"), True)
    check("print-frame: the printed text", printed.get("text"), ["FRAME", "ONLY"])
    check("print-frame: main answers after", results.get("read"), NAME)
    check("print-frame: no web process ended", ended_lines(stderr), [])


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
        a_frame_prints_itself,
        lambda: own_work_on_a_busy_core(cores[-1]),
        lambda: a_big_page_on_a_busy_core(cores[-2] if len(cores) > 1 else cores[-1]),
    ])


if __name__ == "__main__":
    sys.exit(main())
