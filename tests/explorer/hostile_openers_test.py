#!/usr/bin/env python3
"""Outside pages beside the windows the edge's own pages open, in the real
explorer.

The edge's page in "main" (127.0.0.1) opens empty windows and writes into
them, reuses a named window and asks for addresses that do not parse, then
holds a frame of an outside site (127.0.0.2) that opens pop-ups until it is
refused: the edge's own window.open and a link the person clicks still open
theirs. And main, sent to an outside page that asks for one dialog after
another, is answered at once from the third on and stays usable, while the
edge's own page keeps every dialog it asks for.

Each scenario runs its own explorer on a display of its own, all at once.

Usage: hostile_openers_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402
import hostile_navigation_test as navigation  # noqa: E402  (explorer_on_the_edge)
import hostile_pages_test as pages  # noqa: E402  (all_at_once, the person at main's window)
import hostile_windows_test as hostile_windows  # noqa: E402  (the frame hoarder, edge files beside the edge page)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

NAME = 'OK:"Velmorrane"'
# From its load on, one dialog after another: two alerts, then confirm,
# prompt and alert in turn; each answer and how long it took is kept.
DIALOGS_PAGE = """<!doctype html><title>Dialogs</title><p>dialogs<script>
window.answers = [];
const ask = [() => alert('again'), () => confirm('Again?'), () => prompt('Again?')];
const next = () => {
  const kind = answers.length < 2 ? 0 : answers.length % 3;
  const from = performance.now();
  const answer = ask[kind]();
  answers.push([kind, answer === undefined ? 'undefined' : answer, performance.now() - from]);
  setTimeout(next, 0);
};
addEventListener('load', () => setTimeout(next, 300));
</script>"""
# A frame that, when the person clicks it, asks for the edge address after
# the "?" plus /clicked.html and tells its parent whether a window opened.
CLICKER_PAGE = """<!doctype html><title>Clicker</title>
<style>html, body { height: 100%; margin: 0; background: #efe; }</style><p>clicker<script>
addEventListener('click', () => {
  const w = window.open(location.search.slice(1) + '/clicked.html', '_blank');
  parent.postMessage({clicker: !!w}, '*');
});
</script>"""
OUTSIDE_FILES = {
    "frame-hoarder.html": hostile_windows.FRAME_HOARDER_PAGE,
    "clicker.html": CLICKER_PAGE,
    "dialogs.html": DIALOGS_PAGE,
    "blank.html": "<!doctype html><title>Blank</title><p>blank",
}
EDGE_FILES = {
    "named.html": "<!doctype html><title>Named</title><p>named",
    "own.html": "<!doctype html><title>Own</title><p>own",
    "clicked.html": "<!doctype html><title>Clicked</title><p>clicked",
}
MARK = "window.mark = 'first'; return true;"


def ended_lines(stderr):
    return [line for line in stderr.splitlines() if "web process" in line]


def on_a_display(scenario):
    """Runs scenario(root, env) on a display of its own, the program's
    folders in a scratch folder of its own."""
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        scenario(root, env)


def words_that_open_nothing(root, env_base):
    """Main opens two empty windows and writes into them, reuses a named
    window 30 times and asks 30 times for an address that does not parse;
    then an outside frame in its page opens pop-ups until it is refused. The
    frame holds only what outside pages may, and main's own window.open and
    the link the person clicks in main still open windows; a link the page
    handles itself lends the frame nothing when the person clicks the frame
    next. The empty windows keep what their opener wrote."""
    count = "(await invoke('window.list', {})).length"
    clicks = {}

    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("empty", "main", """window.empties = [];
                 const written = [];
                 for (const address of ['', 'about:blank']) {
                   const w = window.open(address, '_blank');
                   empties.push(w);
                   try {
                     w.document.write('<p>hello</p>');
                     w.document.close();
                     written.push(w.document.body.textContent);
                   } catch (e) { written.push('ERR:' + e); }
                 }
                 return written;"""),
            step("words", "main", f"""const w1 = window.open('/named.html', 'w1');
                 let reused = 0;
                 let bad = 0;
                 for (let n = 0; n < 30; ++n) {{
                   if (window.open('/named.html', 'w1') === w1) ++reused;
                   try {{ window.open('http://[', '_blank'); }} catch (e) {{ ++bad; }}
                 }}
                 return [!!w1, reused, bad, {count}];"""),
            step("frame", "main", f"""window.frame_said = null;
                 addEventListener('message', (e) => {{ frame_said = e.data; }});
                 const frame = document.createElement('iframe');
                 frame.src = '{out}/frame-hoarder.html';
                 frame.style = 'width: 40px; height: 40px';
                 document.body.append(frame);
                 return true;"""),
            step("hold", "main", "return frame_said.held;", until="return !!frame_said && frame_said.refused > 1;"),
            step("settled", "main", navigation_window_count_settles()),
            step("main-opens", "main", f"""const before = {count};
                 const opened = !!window.open('/own.html', '_blank');
                 return [opened, before, {count}];"""),
            # A link the page handles itself, and below it an outside frame
            # that asks for the link's address when the person clicks it.
            step("handled", "main", f"""window.handled = 0;
                 window.clicker_said = null;
                 addEventListener('message', (e) => {{
                   if (e.data && 'clicker' in e.data) clicker_said = e.data.clicker; }});
                 const a = document.createElement('a');
                 a.href = '/clicked.html';
                 a.target = '_blank';
                 a.textContent = 'Handled here';
                 a.style = 'position: fixed; left: 0; top: 0; width: 600px; height: 150px; z-index: 5; background: #fee';
                 a.addEventListener('click', (e) => {{ e.preventDefault(); ++handled; }});
                 document.body.append(a);
                 window.handled_link = a;
                 window.clicker = document.createElement('iframe');
                 clicker.src = '{out}/clicker.html?' + location.origin;
                 clicker.style = 'position: fixed; left: 0; top: 250px; width: 600px; height: 200px; z-index: 5; border: 0';
                 const loaded = new Promise((r) => clicker.addEventListener('load', r));
                 document.body.append(clicker);
                 await loaded;
                 window.before_handled = {count};
                 return true;"""),
            # Once the page has handled the click and the click's task has
            # run (a later timer, then a call answered after anything the
            # page's process sent before it), the person clicks the frame.
            step("handled-click", "main", """await new Promise((r) => setTimeout(r, 50));
                 await invoke('window.list', {});
                 return handled;""", until="return handled > 0;"),
            step("handled-after", "main", f"""const said = [handled, clicker_said, before_handled, {count}];
                 handled_link.remove();
                 clicker.remove();
                 return said;""", until="return clicker_said !== null;"),
            # A link over the whole page, for the person to click.
            step("link", "main", f"""const a = document.createElement('a');
                 a.href = '/clicked.html';
                 a.target = '_blank';
                 a.textContent = 'Open the report';
                 a.style = 'position: fixed; inset: 0; z-index: 10; font-size: 48px; background: #eef';
                 document.body.append(a);
                 window.before_click = {count};
                 const box = a.getBoundingClientRect();
                 return [box.width > 600, box.height > 400];"""),
            step("clicked", "main", f"return [before_click, {count}];",
                 until=f"return {count} > before_click;"),
            step("clicked-page", "content-60", "return [location.pathname, await call('app.name')];"),
            step("empty-after", "main", """return empties.map((w) => {
                   try { return [w.closed, w.document.body.textContent]; }
                   catch (e) { return 'ERR:' + e; } });"""),
            {"name": "end", "exit": 0},
        ]

    def on_step(name):
        if name == "handled":
            clicks["handled"] = pages.click_into_main(env_base, (300, 75))
        if name == "handled-click":
            clicks["frame"] = pages.click_into_main(env_base, (300, 350))
        if name == "link":
            clicks["done"] = pages.click_into_main(env_base, (600, 450))

    name = "words"
    port, results, stderr = navigation.explorer_on_the_edge(root, name, env_base,
                                                            hostile_windows.edge_home_with(root, name, EDGE_FILES, steps), OUTSIDE_FILES,
                                                            on_step=on_step)
    check("words: the opener wrote into its empty windows", results.get("empty"), ["hello", "hello"])
    check("words: named window reused, bad addresses refused", results.get("words"), [True, 30, 30, 4])
    check("words: the outside frame holds what outside pages may", results.get("hold"), 56)
    check("words: the windows open then", results.get("settled"), 1 + 3 + 56)
    check("words: main's window.open still opens", results.get("main-opens"), [True, 60, 61])
    check("words: the person's clicks on the handled link and the frame", [clicks.get("handled"), clicks.get("frame")],
          [True, True])
    check("words: a link the page handled leaves the outside frame no window", results.get("handled-after"),
          [1, False, 61, 61])
    check("words: the link covers main's page", results.get("link"), [True, True])
    check("words: the person's click", clicks.get("done"), True)
    check("words: the person's click on a target=_blank link opens a window", results.get("clicked"), [61, 62])
    check("words: the clicked window's page", results.get("clicked-page"), ["/clicked.html", NAME])
    check("words: the empty windows keep what was written", results.get("empty-after"),
          [[False, "hello"]] * 2)
    check("words: no window says it cannot open an address",
          [line for line in stderr.splitlines() if "cannot open" in line], [])
    check("words: no web process ended", ended_lines(stderr), [])


def navigation_window_count_settles():
    """A step's script: waits until main counts the same windows for 3 s
    (within a bound) and gives that count."""
    return """let last = -1;
              for (let same = 0, n = 0; same < 10 && n < 600; ++n) {
                const now = (await invoke('window.list', {})).length;
                same = now === last ? same + 1 : 0;
                last = now;
                await new Promise((r) => setTimeout(r, 300));
              }
              return last;"""


def dialogs_of_an_outside_page_in_main(root, env_base):
    """The edge's own page asks four confirms in a row: the person answers
    each. Then main is sent to an outside page that asks one dialog after
    another: the person answers the first two, and from the third on each is
    answered at once as dismissed; main goes on running steps."""
    presser = pages.KeyPresser("Return")

    def steps(edge, out):
        return [
            step("mark", "main", MARK),
            step("own", "main", """setTimeout(() => { window.own = [0, 1, 2, 3].map(() => confirm('Keep it?')); }, 100);
                 return true;"""),
            step("own-answered", "main", "return own;", until="return window.own !== undefined;"),
            step("go", "main", f"setTimeout(() => {{ location.href = '{out}/dialogs.html'; }}, 50); return true;"),
            step("flood", "main", """const later = answers.slice(2, 101);
                 const durations = later.map((a) => a[2]).sort((a, b) => a - b);
                 return {href: location.href, many: answers.length > 100,
                         confirms: [...new Set(later.filter((a) => a[0] === 1).map((a) => a[1]))],
                         prompts: [...new Set(later.filter((a) => a[0] === 2).map((a) => a[1]))],
                         alerts: [...new Set(later.filter((a) => a[0] === 0).map((a) => a[1]))],
                         quick: durations[Math.floor(durations.length / 2)] < 250,
                         name: await call('app.name')};""",
                 until="return location.pathname === '/dialogs.html' && answers.length > 100;"),
            {"name": "end", "exit": 0},
        ]

    def on_step(name):
        if name == "mark":
            presser.start(env_base)
        if name == "flood":
            presser.stop()

    try:
        port, results, stderr = navigation.explorer_on_the_edge(root, "dialogs", env_base, steps, OUTSIDE_FILES,
                                                                on_step=on_step)
    finally:
        presser.stop()
    check("dialogs: the edge's own page keeps every confirm", results.get("own-answered"), [True] * 4)
    flood = results.get("flood")
    if isinstance(flood, dict) and isinstance(flood.get("href"), str):
        flood["href"] = flood["href"].rpartition("/")[2]
    check("dialogs: from the third on, answered at once as dismissed", flood, {
        "href": "dialogs.html", "many": True, "confirms": [False], "prompts": [None], "alerts": ["undefined"],
        "quick": True, "name": "ERR:Command app.name not allowed by ACL"})
    check("dialogs: the keys pressed", presser.failed, [])
    check("dialogs: no web process ended", ended_lines(stderr), [])


def main():
    return pages.all_at_once([lambda s=s: on_a_display(s) for s in (
        words_that_open_nothing, dialogs_of_an_outside_page_in_main)])


if __name__ == "__main__":
    sys.exit(main())
