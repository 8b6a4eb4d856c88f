#!/usr/bin/env python3
"""The not-responding bar as a person meets it, in the real explorer.

An outside pop-up (127.0.0.2) spins the web process it shares with the edge's
page in "main" (127.0.0.1); the person only moves the pointer and clicks into
main, which the engine never times (the click waits behind pointer motion the
busy process never answered): the program looks itself, and the bar shows
within 7 s of the first click, naming main's site and the outside pop-up's;
Stop (Alt+S) brings main back on its own page (within 5 s on a quiet
machine). A page busy 6 s of every 6.05 s, in a pop-up or in main itself: within five keys, one a second,
the bar shows, and it stays while the person reads it, though the engine
reports the process answering between the busy spells; Stop brings main back,
answering throughout the next 10 s.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: not_responding_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402
import hostile_pages_test as pages  # noqa: E402  (scenarios side by side)
import hostile_windows_test as windows  # noqa: E402  (marks, what Stop says, main answering)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

# Tells its opener it loaded, and spins once the opener says so: the person
# starts only once the process is about to be held.
SPIN_ON_WORD_PAGE = """<!doctype html><title>Spin</title><p>spin<script>
addEventListener('message', (e) => { if (e.data === 'spin') setTimeout(() => { while (true) {} }, 300); });
addEventListener('load', () => opener.postMessage('loaded', '*'));
</script>"""
# Busy 6 s of every 6.05 s; tells its opener, or the window it replaced
# (window.paced, read by a same-site pop-up), once its first spell is near.
PACER_PAGE = """<!doctype html><title>Pacer</title><p>pacer<script>
const busy = () => {
  const end = performance.now() + 6000;
  while (performance.now() < end) {}
  setTimeout(busy, 50);
};
addEventListener('load', () => {
  window.paced = true;
  if (opener && opener !== window) opener.postMessage('pacing', '*');
  setTimeout(busy, 300);
});
</script>"""
OUTSIDE_FILES = {
    "spin-on-word.html": SPIN_ON_WORD_PAGE,
    "pacer6.html": PACER_PAGE,
    "blank.html": "<!doctype html><title>Blank</title><p>blank",
}
# How soon the bar must show after the first click (the program's own look
# takes 3 s and its answer 3 s more), and main be back after Alt+S: within 5 s
# on a quiet machine, while beside busy loops ending a process alone can take
# most of 10 s.
BAR_WITHIN = 7
BACK_WITHIN = 15
# How long the person reads the bar before answering it: past the 10 s a
# process must answer throughout for the bar to go by itself.
READ_FOR = 12
# main's start page once loaded again: when it was shown (the page's clock is
# the test's).
MAIN_SHOWN = """return [location.href, window.mark === undefined,
                        Math.round(performance.timing.domContentLoadedEventStart)];"""
HEARD = "window.heard = []; addEventListener('message', (e) => heard.push(e.data));"


class Person(windows.Person):
    """Gives main input with `use` (one input a second, at most `inputs`)
    until the not-responding bar shows above its page, reads it for
    `read_for` seconds and presses Alt+S (Stop). Notes, in seconds since the
    input began, each bar shown or hidden and when it pressed Alt+S."""

    def __init__(self, env, use, inputs=None, read_for=1):
        super().__init__(env)
        self.use = use
        self.inputs = inputs
        self.read_for = read_for
        self.used = 0
        self.stopped_at = None

    def act(self):
        window = self.begin()
        # Input until the bar shows; after the last input allowed, the bar
        # still has the time its look takes (bounded for a busy machine).
        while not self.shown.is_set() and not self.done.is_set():
            if self.inputs is not None and self.used >= self.inputs:
                self.shown.wait(60)
                break
            self.used += 1
            self.use(self.env, window, self.used)
            self.shown.wait(1.0)
        if not self.shown.is_set() or self.done.wait(self.read_for):
            return
        harness.screenshot(self.env, "not-responding-bar.png")
        self.stopped_at = round(time.time() - self.began, 1)
        self.key(window, "alt+s")

    def first_shown(self):
        return next((at for at, text in self.bars if isinstance(text, str)), None)

    def hidden_before_stop(self):
        """Bars hidden after the first showed and before Alt+S."""
        shown = self.first_shown()
        return [at for at, text in self.bars
                if text is None and shown is not None and shown < at and (self.stopped_at is None or
                                                                          at < self.stopped_at)]


def click(env, window, n):
    """Pointer motion across main's page and a click into it, main raised
    above the pop-up first: nothing else."""
    x, y = 300 + 40 * (n % 5), 300 + 30 * (n % 3)
    subprocess.run(["xdotool", "windowraise", window, "mousemove", "--window", window, str(x - 50), str(y - 50),
                    "mousemove", "--window", window, str(x), str(y), "click", "1"], env=env, capture_output=True,
                   timeout=60)


def key(env, window, _):
    subprocess.run(["xdotool", "key", "--window", window, "Shift_L"], env=env, capture_output=True, timeout=60)


def run(root, env_base, name, hold, person, stopped_steps):
    """Runs main marked, then `hold(edge, out)` (its last step "held" starts
    the person), then `stopped_steps(edge)` once the person stopped it; gives
    the edge's page, the results and the program's error lines."""
    results = {}

    def on_step(step_name):
        person.on_step(step_name, results)
        if step_name == "held":
            person.start()

    def steps(edge, out):
        return [step("mark", "main", windows.MARK)] + hold(edge, out) + stopped_steps(edge) + [
            {"name": "end", "exit": 0}]

    try:
        port, got, stderr = navigation.explorer_on_the_edge(root, name, env_base, steps, OUTSIDE_FILES,
                                                            on_step=on_step, results=results)
    finally:
        person.stop()
    ended = windows.ended_lines(stderr)
    check(f"{name}: the process ends only when the person says Stop",
          [line for line in ended if "(stopped by the user)" not in line], [])
    return f"http://127.0.0.1:{port}/", got


def a_click_brings_the_bar(root, env_base):
    """An outside pop-up spins main's process; the person only moves the
    pointer and clicks into main."""
    person = Person(env_base, click)

    def hold(edge, out):
        return [
            step("open", "main",
                 f"{HEARD} window.spinner = window.open('{out}/spin-on-word.html', '_blank'); return !!spinner;"),
            step("held", "main", "spinner.postMessage('spin', '*'); return true;",
                 until="return heard.includes('loaded');", within=180),
        ]

    def stopped(edge):
        return [step("main-again", "main", MAIN_SHOWN,
                     until=f"return location.href === '{edge}/' && window.mark === undefined;")]

    edge_page, got = run(root, env_base, "click", hold, person, stopped)
    took = person.first_shown()
    check(f"click: the bar within {BAR_WITHIN} s of the first click (took {took} s)",
          took is not None and took <= BAR_WITHIN, True)
    texts = [text for _, text in person.bars if isinstance(text, str)]
    outside = "http://127.0.0.2:"
    check("click: the bar names main's site and the outside pop-up's", [
        text.startswith("This page is not responding\nThe page in this window (http://127.0.0.1:") and
        f"A page of another site open in this program may be what keeps it busy: {outside}" in text and
        text.endswith(windows.STOP_SAYS) for text in texts[-1:]], [True])
    again = got.get("main-again")
    check("click: main's own page again", again[:2] if isinstance(again, list) else again, [edge_page, True])
    if isinstance(again, list) and person.stopped_at:
        back = round(again[2] / 1000 - person.began - person.stopped_at, 1)
        check(f"click: main back within {BACK_WITHIN} s of Alt+S (took {back} s)", back <= BACK_WITHIN, True)
    print(f"click: {person.used} clicks; bars (seconds after the first, text) {person.bars}", flush=True)


def a_page_busy_all_but_a_moment(root, env_base, where):
    """The page busy 6 s of every 6.05 s, in an outside pop-up or in main
    itself: within five keys, one a second, the bar shows; it stays while the
    person reads it, until Alt+S; Stop brings main back, answering throughout
    the next 10 s."""
    name = f"pacer-{where}"
    person = Person(env_base, key, inputs=5, read_for=READ_FOR)

    def in_popup(edge, out):
        return [
            step("open", "main", f"{HEARD} return !!window.open('{out}/pacer6.html', '_blank');"),
            step("held", "main", "return true;", until="return heard.includes('pacing');", within=180),
        ]

    def in_main(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/blank.html', '_blank');"),
            step("send", "content-0", f"window.opener.location.href = '{out}/pacer6.html'; return true;"),
            step("held", "content-0", "return true;",
                 until="try { return opener.paced === true; } catch (e) { return false; }", within=180),
        ]

    def stopped(edge):
        return [
            step("main-again", "main", "return [location.href, window.mark === undefined];",
                 until=f"return location.href === '{edge}/' && window.mark === undefined;"),
            step("answering", "main", windows.ANSWERS_THROUGHOUT),
        ]

    hold = {"popup": in_popup, "main": in_main}[where]
    edge_page, got = run(root, env_base, name, hold, person, stopped)
    check(f"{name}: the bar shows within five keys ({person.used} keys)",
          person.first_shown() is not None and person.used <= 5, True)
    check(f"{name}: the bar stays until Alt+S", person.hidden_before_stop(), [])
    check(f"{name}: Alt+S pressed", person.stopped_at is not None, True)
    check(f"{name}: main's own page again", got.get("main-again"), [edge_page, True])
    check(f"{name}: main answers throughout the next 10 s", got.get("answering"),
          [edge_page, True, 'OK:"Velmorrane"', True])
    print(f"{name}: bars (seconds after the first key, text) {person.bars}", flush=True)


def main():
    scenarios = [
        a_click_brings_the_bar,
        lambda root, env: a_page_busy_all_but_a_moment(root, env, "popup"),
        lambda root, env: a_page_busy_all_but_a_moment(root, env, "main"),
    ]
    with tempfile.TemporaryDirectory() as root:
        return pages.all_at_once([lambda s=s: windows.on_a_display(root, [s]) for s in scenarios])


if __name__ == "__main__":
    sys.exit(main())
