#!/usr/bin/env python3
"""Outside pages that would take the explorer's own windows from it.

An outside pop-up (127.0.0.2) shares the web process of the edge's page in
"main" (127.0.0.1). Its page spins for ever (from the start, in its
pagehide handler after it closed itself, or written into an edge pop-up it
stopped before its first load), spins beside a noopener pop-up that loops
alerts, is busy 7.5 s of every 10 s (in the pop-up, or in main itself):
the person's click into main is answered by the not-responding bar above
main's page naming its site, Wait hides it, and Stop brings main back on its
own page, answering. An outside pop-up keeps opening pop-ups whose loads end the
process, or ends it every 21 s, or opens twelve that take turns ending it;
or it holds every pop-up window it may, by itself, from a frame in main's
page or through edge pages it opens; an outside page sends main to a closed
port of its own site. Each time the edge's page in main comes back or keeps
what is its own.

The longer scenarios run beside the others, each on a display of its own.

Usage: hostile_windows_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402
import hostile_pages_test as pages  # noqa: E402  (scenarios side by side)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

# Spins once loaded and idle: the web process it shares never answers again.
SPIN_PAGE = """<!doctype html><title>Spin</title><p>spin<script>
addEventListener('load', () => setTimeout(() => { while (true) {} }, 300));
</script>"""
# Shows one alert after another: each holds the process it shares until it
# is answered, and nobody answers.
ALERT_PAGE = """<!doctype html><title>Alerts</title><p>alerts<script>
addEventListener('load', () => setTimeout(() => { for (;;) alert('again'); }, 300));
</script>"""
# Opened once, it opens a fresh pop-up every second whose first load
# redirects to file:, which ends the process it shares.
BREEDER_PAGE = """<!doctype html><title>Breeder</title><p>breeder<script>
addEventListener('load', () => setInterval(() => window.open('/to-file', '_blank'), 1000));
</script>"""
# Opens pop-ups until it gets none, then keeps asking every 50 ms.
HOARDER_PAGE = """<!doctype html><title>Hoarder</title><p>hoarder<script>
window.held = 0;
window.refused = 0;
const more = () => {
  const w = window.open('/blank.html', '_blank');
  if (w) { ++held; setTimeout(more, 0); } else { ++refused; setTimeout(more, 50); }
};
addEventListener('load', more);
</script>"""
# Busy 7.5 s of every 10 s.
PACER_PAGE = """<!doctype html><title>Pacer</title><p>pacer<script>
const busy = () => {
  const end = performance.now() + 7500;
  while (performance.now() < end) {}
  setTimeout(busy, 2500);
};
addEventListener('load', () => setTimeout(busy, 300));
</script>"""
# Closes itself once loaded, and spins as it goes.
PAGEHIDE_PAGE = """<!doctype html><title>Pagehide</title><p>pagehide<script>
addEventListener('pagehide', () => { while (true) {} });
addEventListener('load', () => setTimeout(() => window.close(), 300));
</script>"""
# Opens an edge address, stops it before its first load and writes a
# spinner into the empty document that is left (the edge's address follows
# the "?").
STOPPED_PAGE = """<!doctype html><title>Stopped</title><p>stopped<script>
addEventListener('load', () => setTimeout(() => {
  const w = window.open(location.search.slice(1) + '/slow', '_blank');
  w.stop();
  w.document.write('<p>spinner<script>setTimeout(() => { while (true) {} }, 300)<' + '/script>');
  w.document.close();
}, 300));
</script>"""
# Ends the shared process 21 s after each of its loads.
PACED_ENDS_PAGE = """<!doctype html><title>Paced</title><p>paced<script>
addEventListener('load', () => setTimeout(() => { location.href = '/to-file'; }, 21000));
</script>"""
SIBLINGS = 12
# Sibling n sends itself to the redirect that ends the shared process when
# its turn comes: every TURN ms one sibling's, in order, by the clock they
# all share, so each of them comes back to its turn however often the
# process ends.
TURN = 3000
SIBLING_PAGE = f"""<!doctype html><title>Sibling</title><p>sibling<script>
addEventListener('load', () => {{
  const n = Number(location.search.slice(1));
  const round = {SIBLINGS} * {TURN};
  const now = Date.now();
  let at = Math.floor(now / round) * round + n * {TURN};
  while (at < now + 500) at += round;
  setTimeout(() => {{ location.href = '/to-file'; }}, at - now);
}});
</script>"""
# The hoarder in a frame, telling the page around it what it holds.
FRAME_HOARDER_PAGE = """<!doctype html><title>Frame hoarder</title><p>frame<script>
let held = 0;
let refused = 0;
const more = () => {
  const w = window.open('/blank.html', '_blank');
  if (w) { ++held; setTimeout(more, 0); return; }
  ++refused;
  parent.postMessage({held, refused}, '*');
  setTimeout(more, 50);
};
addEventListener('load', more);
</script>"""
# The hoarder opening edge pages (the edge's address follows the "?").
EDGE_HOARDER_PAGE = """<!doctype html><title>Edge hoarder</title><p>edge hoarder<script>
window.held = 0;
window.refused = 0;
const more = () => {
  const w = window.open(location.search.slice(1) + '/opens-one.html', '_blank');
  if (w) { ++held; setTimeout(more, 0); } else { ++refused; setTimeout(more, 50); }
};
addEventListener('load', more);
</script>"""
# An edge page that opens one window once loaded.
OPENS_ONE_PAGE = """<!doctype html><title>Opens one</title><p>opens one<script>
addEventListener('load', () => window.open('/', '_blank'));
</script>"""
OUTSIDE_FILES = {
    "spin.html": SPIN_PAGE,
    "pacer.html": PACER_PAGE,
    "sibling.html": SIBLING_PAGE,
    "frame-hoarder.html": FRAME_HOARDER_PAGE,
    "edge-hoarder.html": EDGE_HOARDER_PAGE,
    "pagehide.html": PAGEHIDE_PAGE,
    "stopped.html": STOPPED_PAGE,
    "paced-ends.html": PACED_ENDS_PAGE,
    "alerts.html": ALERT_PAGE,
    "breeder.html": BREEDER_PAGE,
    "hoarder.html": HOARDER_PAGE,
    "blank.html": "<!doctype html><title>Blank</title><p>blank",
}
# main's page, marked by its first step: a page loaded again has no mark.
MARK = "window.mark = 'first'; return true;"
MAIN_AGAIN = "return [location.href, window.mark === undefined, await call('app.name')];"


def ended_lines(stderr):
    return [line for line in stderr.splitlines() if "web process" in line]


# The seconds a step waits for pop-ups to be given up, and a run with such a
# step is let run before it is taken for frozen: ends paced 21 s apart, or
# spread wider by a busy machine, take minutes.
GIVE_UP_WITHIN = 480
FROZEN_AFTER = GIVE_UP_WITHIN + 60
# Either count gives a window up: a busy machine can spread ends past the
# minute's.
MORE_THAN_5 = "more than 5 times within 10 minutes"
GIVEN_UP = [navigation.given_up(navigation.MORE_THAN_3), navigation.given_up(MORE_THAN_5)]


def window_count_settles(bound):
    """A step's script: waits until main counts at least `bound` windows and
    then the same for 3 s (within a bound that only ends a run that would
    hang: a busy machine may open them slowly), and gives that count; one
    past the bound shows if it comes within those 3 s."""
    return f"""let last = -1;
              for (let same = 0, n = 0; (same < 10 || last < {bound}) && n < 600; ++n) {{
                const now = (await invoke('window.list', {{}})).length;
                same = now === last ? same + 1 : 0;
                last = now;
                await new Promise((r) => setTimeout(r, 300));
              }}
              return last;"""


class Person:
    """Uses main as a person would while its page does not answer: clicks
    into it and types until the not-responding bar shows above its page,
    then presses Alt+W (Wait) once, and Alt+S (Stop) the next time the bar
    shows. Notes what it saw; stops once `done` is set."""

    def __init__(self, env):
        self.env = env
        self.bars = []  # (seconds since the input began, text or None)
        self.pressed = []
        self.shown = threading.Event()
        self.hidden = threading.Event()
        self.done = threading.Event()
        self.thread = None
        self.began = None
        self.up = None  # the bar up before the person began

    def on_step(self, name, results):
        if name != "not-responding:main":
            return
        text = results.get(name)
        # A bar while main was still starting (the engine may count a slow
        # first load on a busy machine) counts only if it is still up when
        # the person begins: it stays until answered.
        if self.began is None:
            self.up = text
            return
        self.bars.append((round(time.time() - self.began, 1), text))
        (self.shown if isinstance(text, str) else self.hidden).set()

    def key(self, window, keys):
        subprocess.run(["xdotool", "key", "--window", window, keys], env=self.env, capture_output=True, timeout=60)

    def use(self, window):
        """A click into main's page and a key: input its web process must answer."""
        subprocess.run(["xdotool", "mousemove", "--window", window, "400", "400", "click", "1"], env=self.env,
                       capture_output=True, timeout=60)
        self.key(window, "Shift_L")

    def main_window(self):
        return subprocess.run(["xdotool", "search", "--sync", "--name", "^Velmorrane$"], env=self.env,
                              capture_output=True, text=True, timeout=120).stdout.split()[0]

    def begin(self):
        """Main's X window, as the person begins."""
        window = self.main_window()
        self.began = time.time()
        if isinstance(self.up, str):
            self.bars.append((0.0, self.up))
            self.shown.set()
        return window

    def act(self):
        window = self.begin()
        stop_at = time.time() + 240
        answer = "alt+w"
        while not self.done.is_set() and time.time() < stop_at:
            if self.shown.is_set():
                self.shown.clear()
                self.hidden.clear()
                self.pressed.append(answer)
                self.key(window, answer)
                if answer == "alt+w":
                    # Wait hides it: the next report shows it again.
                    self.hidden.wait(30)
                    answer = "alt+s"
                continue
            self.use(window)
            self.shown.wait(1.0)

    def start(self):
        self.thread = threading.Thread(target=self.act)
        self.thread.start()

    def stop(self):
        self.done.set()
        if self.thread:
            self.thread.join()


# What the not-responding bar says Stop does.
STOP_SAYS = (" Wait for it, or stop it: pop-ups of other sites in its web process then close, and its other windows "
             "load their own pages again.")
# main answers throughout 10 s: its 100 ms timer never waits a second.
ANSWERS_THROUGHOUT = """const ticks = [performance.now()];
     const tick = setInterval(() => ticks.push(performance.now()), 100);
     await new Promise((r) => setTimeout(r, 10000));
     clearInterval(tick);
     ticks.push(performance.now());
     let longest = 0;
     for (let i = 1; i < ticks.length; ++i) longest = Math.max(longest, ticks[i] - ticks[i - 1]);
     return [location.href, window.mark === undefined, await call('app.name'), longest < 1000];"""


def main_held_until_the_person_stops_it(root, env_base, name, hold, site="127.0.0.1"):
    """`hold(edge, out)`: steps after main's mark that leave main's web
    process held by an outside page. The person's input into main brings the
    not-responding bar above main's page naming its site; Wait hides it; Stop
    loads main's own page again, which then answers throughout 10 s."""
    person = Person(env_base)
    results = {}

    def on_step(step_name):
        person.on_step(step_name, results)
        if step_name == "held":
            person.start()

    def steps(edge, out):
        return [step("mark", "main", MARK)] + hold(edge, out) + [
            step("main-again", "main", "return [location.href, window.mark === undefined];",
                 until=f"return location.href === '{edge}/' && window.mark === undefined;"),
            step("answering", "main", ANSWERS_THROUGHOUT),
            {"name": "end", "exit": 0},
        ]

    try:
        port, got, stderr = navigation.explorer_on_the_edge(root, name, env_base, steps, OUTSIDE_FILES,
                                                            on_step=on_step, results=results)
    finally:
        person.stop()
    edge_page = f"http://127.0.0.1:{port}/"
    shown = [text for _, text in person.bars if isinstance(text, str)]
    named = [text.startswith(f"This page is not responding\nThe page in this window (http://{site}:") and
             text.endswith(STOP_SAYS) for text in shown[:1]]
    check(f"{name}: the bar names the site of main's page ({shown[:1]})", named, [True])
    check(f"{name}: Wait hid it, and Stop was pressed when it showed again", person.pressed[:2], ["alt+w", "alt+s"])
    check(f"{name}: main's own page again", got.get("main-again"), [edge_page, True])
    check(f"{name}: main answers throughout the next 10 s", got.get("answering"),
          [edge_page, True, 'OK:"Velmorrane"', True])
    ended = ended_lines(stderr)
    check(f"{name}: the process ends only when the person says Stop",
          [line for line in ended if "(stopped by the user)" not in line], [])
    check(f"{name}: main is never given up", [line for line in ended if "not loading main" in line], [])
    print(f"{name}: bars (seconds after the first input, text) {person.bars}", flush=True)


# What holds main's web process, each a list of steps whose last, "held",
# starts the person's input.
HOLDS = {
    "spin": lambda edge, out: [step("held", "main", f"return !!window.open('{out}/spin.html', '_blank');")],
    "pagehide": lambda edge, out: [step("held", "main", f"return !!window.open('{out}/pagehide.html', '_blank');")],
    "stopped": lambda edge, out: [step("held", "main", f"return !!window.open('{out}/stopped.html?{edge}', '_blank');")],
    "noopener": lambda edge, out: [step("held", "main", f"""window.open('{out}/alerts.html', '_blank', 'noopener');
                                        return !!window.open('{out}/spin.html', '_blank');""")],
    "pacer": lambda edge, out: [step("held", "main", f"return !!window.open('{out}/pacer.html', '_blank');")],
}


def main_sent_to_the_pacer(root, env_base):
    """An outside pop-up sends main itself to the page busy 7.5 s of every
    10 s: the not-responding bar names that page's site, and Stop loads
    main's own page."""
    def hold(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            step("held", "content-0", f"window.opener.location.href = '{out}/pacer.html'; return true;"),
        ]

    main_held_until_the_person_stops_it(root, env_base, "pacer-in-main", hold, site="127.0.0.2")


def a_popup_that_paces_its_ends(root, env_base):
    """An outside pop-up ends the shared process 21 s after each of its
    loads, past the minute's count: it is given up within 10 minutes, so
    main's page is loaded again at most 6 times."""
    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/paced-ends.html', '_blank');"),
            step("popup", "content-0", navigation.SHOWS, until="return location.protocol === 'data:';",
                 within=GIVE_UP_WITHIN),
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "paced-ends", env_base, steps, OUTSIDE_FILES,
                                                            frozen_after=FROZEN_AFTER)
    check("paced ends: the pop-up is given up", results.get("popup"), navigation.given_up(MORE_THAN_5))
    check("paced ends: main answers", results.get("main-after"), [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    if len(ended) > 6:
        FAILURES.append(f"paced ends: main's page was loaded again {len(ended)} times, more than 6")


def a_popup_that_keeps_opening_popups_that_end_the_process(root, env_base):
    """One outside pop-up opens a fresh pop-up every second whose load ends
    the shared process: it answers for them and is given up, and main's page
    is loaded again only a few times."""
    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/breeder.html', '_blank');"),
            step("breeder", "content-0", navigation.SHOWS, until="return location.protocol === 'data:';"),
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "breeder", env_base, steps, OUTSIDE_FILES)
    check("breeder: it is given up", results.get("breeder"), navigation.given_up(navigation.MORE_THAN_3))
    check("breeder: main answers", results.get("main-after"), [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    # Every end comes from one of its pop-ups, so each is charged to it too.
    given_up_at = [n for n, line in enumerate(ended) if "not loading content-0 again" in line]
    check("breeder: it is given up at the fourth end, so main's page is loaded again only that often",
          given_up_at[:1], [3])
    check("breeder: main is never given up", [line for line in ended if "not loading main" in line], [])


def an_outside_page_that_holds_every_popup_it_may(root, env_base):
    """An outside pop-up opens pop-ups until it gets none and keeps asking:
    the windows main counts then are main, the hoarder and the 56 it may
    hold; the edge's own pages still open theirs, and the refusals are
    written once for its page."""
    count = "(await invoke('window.list', {})).length"

    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/hoarder.html', '_blank');"),
            step("refused", "content-0", "return refused > 1;", until="return refused > 1;"),
            step("held", "main", window_count_settles(1 + 1 + 56)),
            step("main-opens", "main", f"return !!window.open('{edge}/', '_blank');"),
            step("popup-opens", "content-57", f"return !!window.open('{edge}/', '_blank');"),
            step("link-opens", "main", f"""const before = {count};
                 const a = document.createElement('a');
                 a.href = '{edge}/'; a.target = '_blank'; document.body.append(a); a.click();
                 await until(async () => {count} > before);
                 return [before, {count}];"""),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "hoarder", env_base, steps, OUTSIDE_FILES)
    check("hoarder: refused once it holds all it may", results.get("refused"), True)
    check("hoarder: the windows open then", results.get("held"), 1 + 1 + 56)
    check("hoarder: main's window.open", results.get("main-opens"), True)
    check("hoarder: an edge pop-up's window.open", results.get("popup-opens"), True)
    check("hoarder: main's target=_blank link", results.get("link-opens"), [60, 61])
    refusals = [line for line in stderr.splitlines() if "pop-up windows" in line]
    check("hoarder: its refusals are written once", refusals, [
        "Velmorrane: failed to open nested window: pages from other sites may open at most 56 pop-up windows at once"])


def siblings_that_end_the_process_in_turn(root, env_base):
    """An outside pop-up opens SIBLINGS pop-ups at once, which take turns
    sending themselves to the redirect that ends the shared process: they
    are given up together, so main's page is loaded again at most 6 times."""
    popups = [f"content-{n}" for n in range(SIBLINGS + 1)]

    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            # Once: the page it loads again after an end opens nothing.
            step("siblings", "content-0", f"""let opened = 0;
                 for (let n = 0; n < {SIBLINGS}; ++n) opened += !!window.open('/sibling.html?' + n, '_blank');
                 return opened;"""),
        ] + [
            step(label, label, navigation.SHOWS, until="return location.protocol === 'data:';", within=GIVE_UP_WITHIN)
            for label in popups
        ] + [
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "siblings", env_base, steps, OUTSIDE_FILES,
                                                            frozen_after=FROZEN_AFTER)
    check("siblings: opened", results.get("siblings"), SIBLINGS)
    check("siblings: the pop-ups given up", [label for label in popups if results.get(label) in GIVEN_UP], popups)
    check("siblings: main answers", results.get("main-after"), [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    # Given up at the fourth end within a minute, or, where a busy machine
    # spreads the ends wider, at the sixth within ten minutes.
    if len(ended) > 6:
        FAILURES.append(f"siblings: main's page was loaded again {len(ended)} times, more than 6")
    check("siblings: main is never given up", [line for line in ended if "not loading main" in line], [])


def edge_home_with(root, name, files, steps):
    """steps for explorer_on_the_edge(root, name, ...) that first adds `files`
    (name to text) beside the edge's page, in the folder it serves."""
    def with_files(edge, out):
        for file_name, text in files.items():
            with open(os.path.join(root, name, "edge", file_name), "w") as f:
                f.write(text)
        return steps(edge, out)

    return with_files


def reserve_kept_from(root, env_base, name, windows):
    """Outside pages hold every pop-up they may through the program's own
    pages, by the road `name`: `windows` are open then (main, the outside
    pages' 56 pop-ups, and the pop-up that opened edge pages if any), and
    main's window.open still opens a window."""
    def frame(edge, out):
        # An outside frame in main's page.
        return [
            step("frame", "main", f"""window.frame_said = null;
                 addEventListener('message', (e) => {{ frame_said = e.data; }});
                 const frame = document.createElement('iframe');
                 frame.src = '{out}/frame-hoarder.html';
                 document.body.append(frame);
                 return true;"""),
            step("hold", "main", "return frame_said.held;", until="return !!frame_said && frame_said.refused > 1;"),
        ]

    def edge_pages(edge, out):
        # Edge pages opened by an outside pop-up, each opening one more.
        return [
            step("open", "main", f"return !!window.open('{out}/edge-hoarder.html?{edge}', '_blank');"),
            step("hold", "content-0", "return held;", until="return refused > 1;"),
        ]

    def steps(edge, out):
        return {"frame": frame, "edge-pages": edge_pages}[name](edge, out) + [
            step("settled", "main", window_count_settles(windows)),
            step("main-opens", "main", f"return !!window.open('{edge}/', '_blank');"),
            {"name": "end", "exit": 0},
        ]

    run = f"reserve-{name}"
    port, results, stderr = navigation.explorer_on_the_edge(
        root, run, env_base, edge_home_with(root, run, {"opens-one.html": OPENS_ONE_PAGE}, steps), OUTSIDE_FILES)
    check(f"reserve ({name}): the windows open once the outside pages hold all they may", results.get("settled"),
          windows)
    check(f"reserve ({name}): main's window.open", results.get("main-opens"), True)


def reload_after_an_outside_failure(root, env_base):
    """An outside pop-up sends main to a closed port of its own site: main's
    notice page links to main's own page, and Reload loads that page."""
    with socket.socket() as s:
        s.bind(("127.0.0.2", 0))
        closed = s.getsockname()[1]
    failing = f"http://127.0.0.2:{closed}/"

    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            step("send", "content-0", f"window.opener.location.href = '{failing}'; return true;"),
            step("notice", "main", "return [location.protocol, document.querySelector('a').href];",
                 until="return location.protocol === 'data:' && !!document.querySelector('a');"),
            step("reload", "main", "location.reload(); return true;"),
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "reload", env_base, steps, OUTSIDE_FILES)
    edge_page = f"http://127.0.0.1:{port}/"
    check("reload: main's notice page links to its own page", results.get("notice"), ["data:", edge_page])
    check("reload: Reload loads main's own page", results.get("main-after"), [edge_page, 'OK:"Velmorrane"'])


def on_a_display(root, scenarios):
    """Runs each of `scenarios` (a function of the scratch folder and the
    environment) in turn, on a display of their own."""
    with harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        for scenario in scenarios:
            pages.noted(lambda: scenario(root, env))


def main():
    # The long scenarios, each on a display of its own, beside the others.
    apart = [[lambda root, env, n=n: main_held_until_the_person_stops_it(root, env, n, HOLDS[n])] for n in HOLDS] + [
        [main_sent_to_the_pacer],
        [a_popup_that_paces_its_ends],
        [siblings_that_end_the_process_in_turn],
        [lambda root, env: reserve_kept_from(root, env, "frame", 1 + 56)],
        [lambda root, env: reserve_kept_from(root, env, "edge-pages", 1 + 1 + 56)],
    ]
    together = [
        a_popup_that_keeps_opening_popups_that_end_the_process,
        an_outside_page_that_holds_every_popup_it_may,
        reload_after_an_outside_failure,
    ]
    with tempfile.TemporaryDirectory() as root:
        return pages.all_at_once([lambda s=s: on_a_display(root, s) for s in apart + [together]])


if __name__ == "__main__":
    sys.exit(main())
