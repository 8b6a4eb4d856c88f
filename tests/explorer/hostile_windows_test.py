#!/usr/bin/env python3
"""Outside pages that would take the explorer's own windows from it.

An outside pop-up (127.0.0.2) shares the web process of the edge's page in
"main" (127.0.0.1). Its page spins for ever, or is busy all but 50 ms of
every 9.55 s (in the pop-up, or in main itself), or keeps opening pop-ups
whose loads end the process, or opens twelve that take turns ending it, or
holds every pop-up window it may, by itself, from a frame in main's page or
through edge pages it opens; an outside page sends main to a closed port of
its own site. Each time the edge's page in main comes back or keeps what is
its own.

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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402
import hostile_pages_test as pages  # noqa: E402  (scenarios side by side)
import x11  # noqa: E402  (the close button's request)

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
# Busy 9.5 s of every 9.55 s: it answers once in each stretch, just in time.
PACER_PAGE = """<!doctype html><title>Pacer</title><p>pacer<script>
const busy = () => {
  const end = performance.now() + 9500;
  while (performance.now() < end) {}
  setTimeout(busy, 50);
};
addEventListener('load', () => setTimeout(busy, 300));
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
    "spin-closed.html": SPIN_PAGE,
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


def deadline(seconds):
    """A page's Date.now() `seconds` from now: a step waiting on its page
    for an event that may never come is bounded by it."""
    return int((time.time() + seconds) * 1000)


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


def a_popup_that_spins(root, env_base):
    """The pop-up's page never gives the shared process back: the process is
    ended, main loads its page again, and the pop-up that keeps spinning is
    given up."""
    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("open", "main", f"return !!window.open('{out}/spin.html', '_blank');"),
            step("main-again", "main", MAIN_AGAIN, until="return window.mark === undefined;"),
            step("popup", "content-0", navigation.SHOWS, until="return location.protocol === 'data:';"),
            step("main-after", "main", MAIN_AGAIN),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "spin", env_base, steps, OUTSIDE_FILES)
    edge_page = f"http://127.0.0.1:{port}/"
    check("spin: main's page runs again", results.get("main-again"), [edge_page, True, 'OK:"Velmorrane"'])
    check("spin: the pop-up is given up", results.get("popup"), navigation.given_up(navigation.MORE_THAN_3))
    check("spin: main still answers", results.get("main-after"), [edge_page, True, 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    check("spin: each end is of a process that stopped answering",
          [line for line in ended if "(stopped answering)" not in line], [])
    check("spin: the pop-up alone is given up", [line for line in ended if "not loading" in line], [
        "Velmorrane: the web process of main, content-0 ended (stopped answering); loading main again; "
        "not loading content-0 again: its web process ended more than 3 times within a minute"])


def close_once_shown(env, title):
    """on_step for a run whose step "open" opens a pop-up titled `title`:
    once that is shown and its page has had time to hold the process (the
    program finds that out within 2 to 3 seconds), the pop-up is closed as by
    its close button. Gives on_step and a function that waits for it."""
    closer = []

    def close():
        found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{title}$"], env=env,
                               capture_output=True, text=True, timeout=60).stdout.split()
        time.sleep(5)
        for window in found:
            x11.ask_to_close(env["DISPLAY"], int(window))

    def on_step(name):
        if name == "open":
            closer.append(threading.Thread(target=close))
            closer[0].start()

    def done():
        for thread in closer:
            thread.join()

    return on_step, done


def closing_a_popup_that_holds_the_process(root, env_base, name, page):
    """The pop-up showing `page`, whose page holds the process it shares
    (spinning, or alert after alert with one on screen: closed, it would go on
    holding it), is closed as by its close button (under no window manager):
    the process is ended then, and main loads its page."""
    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("open", "main", f"return !!window.open('{out}/{page}', '_blank');"),
            step("main-again", "main", MAIN_AGAIN, until="return window.mark === undefined;"),
            {"name": "end", "exit": 0},
        ]

    on_step, done = close_once_shown(env_base, page.replace(".", "\\."))
    port, results, stderr = navigation.explorer_on_the_edge(root, name, env_base, steps, OUTSIDE_FILES,
                                                            on_step=on_step)
    done()
    check(f"{name}: main's page runs again", results.get("main-again"),
          [f"http://127.0.0.1:{port}/", True, 'OK:"Velmorrane"'])
    check(f"{name}: the process it held was ended once", ended_lines(stderr),
          ["Velmorrane: the web process of main ended (stopped answering); loading its page again"])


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


def a_popup_that_paces(root, env_base):
    """The pop-up's page is busy 9.5 s of every 9.55 s: its process is ended
    for it all the same, the pop-up is given up, and main runs again."""
    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("open", "main", f"return !!window.open('{out}/pacer.html', '_blank');"),
            step("popup", "content-0", navigation.SHOWS,
                 until=f"return location.protocol === 'data:' || Date.now() > {deadline(200)};"),
            # The share of 10 s in which main's page ran its timer.
            step("main-after", "main", """const from = performance.now();
                 let ticks = 0;
                 const tick = setInterval(() => ++ticks, 100);
                 await new Promise((r) => setTimeout(r, 10000));
                 clearInterval(tick);
                 const share = Math.round(100 * ticks * 100 / (performance.now() - from)) / 100;
                 return [location.href, window.mark === undefined, await call('app.name'), share];"""),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "pacer", env_base, steps, OUTSIDE_FILES)
    check("pacer: the pop-up is given up", results.get("popup"), navigation.given_up(navigation.MORE_THAN_3))
    after = results.get("main-after")
    check("pacer: main's page again, answering", after[:3] if isinstance(after, list) else after,
          [f"http://127.0.0.1:{port}/", True, 'OK:"Velmorrane"'])
    share = after[3] if isinstance(after, list) and len(after) == 4 else None
    if not (isinstance(share, (int, float)) and share >= 0.5):
        FAILURES.append(f"pacer: main ran {share!r} of 10 s once the pop-up was given up, less than half")
    ended = ended_lines(stderr)
    check("pacer: its process is ended", len(ended) > 0, True)
    check("pacer: each end is of a process that stopped answering",
          [line for line in ended if "(stopped answering)" not in line], [])
    check("pacer: main is never given up", [line for line in ended if "not loading main" in line], [])


def main_sent_to_the_pacer(root, env_base):
    """An outside pop-up sends main itself to the page busy 9.5 s of every
    9.55 s: main's process is ended and main loads its own page, not that
    one."""
    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            step("mark", "main", MARK),
            step("send", "content-0", f"window.opener.location.href = '{out}/pacer.html'; return true;"),
            step("main-again", "main", MAIN_AGAIN,
                 until=f"""return (location.href === '{edge}/' && window.mark === undefined)
                                  || Date.now() > {deadline(120)};"""),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "pacer-in-main", env_base, steps, OUTSIDE_FILES)
    check("pacer in main: main loads its own page again", results.get("main-again"),
          [f"http://127.0.0.1:{port}/", True, 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    check("pacer in main: its process is ended", len(ended) > 0, True)
    check("pacer in main: each end is of a process that stopped answering",
          [line for line in ended if "(stopped answering)" not in line], [])


def siblings_that_end_the_process_in_turn(root, env_base):
    """An outside pop-up opens SIBLINGS pop-ups at once, which take turns
    sending themselves to the redirect that ends the shared process: they
    are given up together, so main's page is loaded again only a few times."""
    popups = [f"content-{n}" for n in range(SIBLINGS + 1)]

    def steps(edge, out):
        until = deadline(180)
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            # Once: the page it loads again after an end opens nothing.
            step("siblings", "content-0", f"""let opened = 0;
                 for (let n = 0; n < {SIBLINGS}; ++n) opened += !!window.open('/sibling.html?' + n, '_blank');
                 return opened;"""),
        ] + [
            step(label, label, navigation.SHOWS, until=f"return location.protocol === 'data:' || Date.now() > {until};")
            for label in popups
        ] + [
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = navigation.explorer_on_the_edge(root, "siblings", env_base, steps, OUTSIDE_FILES)
    check("siblings: opened", results.get("siblings"), SIBLINGS)
    check("siblings: the pop-ups given up",
          [label for label in popups if results.get(label) == navigation.given_up(navigation.MORE_THAN_3)], popups)
    check("siblings: main answers", results.get("main-after"), [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = ended_lines(stderr)
    if len(ended) > 5:
        FAILURES.append(f"siblings: main's page was loaded again {len(ended)} times, more than 5")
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
    notice links to main's own page, and Reload loads that page."""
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
    check("reload: main's notice links to its own page", results.get("notice"), ["data:", edge_page])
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
    apart = [
        [a_popup_that_paces],
        [main_sent_to_the_pacer],
        [siblings_that_end_the_process_in_turn],
        [lambda root, env: reserve_kept_from(root, env, "frame", 1 + 56)],
        [lambda root, env: reserve_kept_from(root, env, "edge-pages", 1 + 1 + 56)],
    ]
    together = [
        a_popup_that_spins,
        lambda root, env: closing_a_popup_that_holds_the_process(root, env, "closed", "spin-closed.html"),
        lambda root, env: closing_a_popup_that_holds_the_process(root, env, "alerts", "alerts.html"),
        a_popup_that_keeps_opening_popups_that_end_the_process,
        an_outside_page_that_holds_every_popup_it_may,
        reload_after_an_outside_failure,
    ]
    with tempfile.TemporaryDirectory() as root:
        return pages.all_at_once([lambda s=s: on_a_display(root, s) for s in apart + [together]])


if __name__ == "__main__":
    sys.exit(main())
