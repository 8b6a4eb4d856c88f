#!/usr/bin/env python3
"""Outside pages that would take the explorer's own windows from it.

An outside pop-up (127.0.0.2) shares the web process of the edge's page in
"main" (127.0.0.1). Its page spins for ever, or keeps opening pop-ups whose
loads end the process, or holds every pop-up window it may; an outside page
sends main to a closed port of its own site. Each time the edge's page in main
comes back or keeps what is its own.

Usage: hostile_windows_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

# Spins once loaded and idle: the web process it shares never answers again.
SPIN_PAGE = """<!doctype html><title>Spin</title><p>spin<script>
addEventListener('load', () => setTimeout(() => { while (true) {} }, 300));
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
OUTSIDE_FILES = {
    "spin.html": SPIN_PAGE,
    "breeder.html": BREEDER_PAGE,
    "hoarder.html": HOARDER_PAGE,
    "blank.html": "<!doctype html><title>Blank</title><p>blank",
}
# main's page, marked by its first step: a page loaded again has no mark.
MARK = "window.mark = 'first'; return true;"
MAIN_AGAIN = "return [location.href, window.mark === undefined, await call('app.name')];"


def ended_lines(stderr):
    return [line for line in stderr.splitlines() if "web process" in line]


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


def main():
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        a_popup_that_spins(root, env)
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
