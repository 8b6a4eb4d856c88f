#!/usr/bin/env python3
"""Pages that send a window where it cannot go, in the real explorer.

Outside pop-ups (127.0.0.2) are sent to addresses no window can show: by a
server redirect to a scheme of no program, straight to such a scheme, and by
a redirect to file:, which the engine answers by ending the web process
before anything can refuse it, for the page or for a frame in it. Each pop-up
ends up saying why; the edge's page in "main", which shares the pop-ups' web
process, goes on answering however often they end it.

An outside page also opens windows whose load fails on an address the rules
admit (a closed or restricted loopback port, the app-private origin behind a
redirect) and reaches for the bridge through them: nothing answers it, and
nothing it sends or listens for reaches the edge's pages.

Usage: hostile_navigation_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import socket
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, hostile_handler, run_driver, step)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

EDGE_PAGE = "<!doctype html><title>Edge home</title><h1>Home server</h1>"
CLOSING_PAGE = b"<!doctype html><title>Closing</title><script>window.close();</script>"
# Once loaded and idle, adds a frame whose address redirects to file:.
FRAME_PAGE = """<!doctype html><title>Frame</title><p>frame<script>
addEventListener('load', () => setTimeout(() => {
  const frame = document.createElement('iframe');
  frame.src = '/to-file';
  document.body.appendChild(frame);
}, 200));
</script>"""
# What a pop-up shows, as its page's text, and whether its page has a bridge.
SHOWS = "return [location.protocol, document.title, document.body.innerText.split('\\n'), typeof window.invoke];"


def notice(text):
    return ["data:", "Velmorrane", ["Velmorrane", "", text], "undefined"]


def given_up(reason):
    """The notice of a window given up, which links to its page."""
    return ["data:", "Velmorrane", ["Velmorrane", "", f"This page was not loaded again: its web process ended {reason}.",
                                    "", "Load the page again"], "undefined"]


MORE_THAN_3 = "more than 3 times within a minute"


def handler(answers):
    """The hostile road's answers plus a redirect to a scheme no program has."""

    class Handler(harness.hostile_handler(answers)):
        def answer(self):
            host = self.server.server_address[0]
            path, _, query = self.path.partition("?")
            if path in ("/to-nowhere", "/redirect"):
                if path == "/redirect":
                    asked = urllib.parse.parse_qs(query)
                    self.send(int(asked["status"][0]), [("Location", asked["to"][0])])
                else:
                    self.send(302, [("Location", "x-nowhere:somewhere")])
                self.wfile.flush()
                answers.add(f"{host} {path}")
                return
            if self.path.startswith("/thrice/"):
                # Three redirects to file:, then a page that closes its window.
                with answers.lock:
                    asked = answers.counts[self.path] = answers.counts.get(self.path, 0) + 1
                if asked <= 3:
                    self.send(302, [("Location", "file:///etc/hostname")])
                else:
                    self.send(200, [("Content-Type", "text/html")], CLOSING_PAGE)
                self.wfile.flush()
                return
            super().answer()

    return Handler


def explorer_on_the_edge(root, name, env_base, steps, outside_files=None, on_step=lambda _: None, results=None,
                         frozen_after=300):
    """Runs `steps` in the explorer whose edge is a loopback server, with an
    outside site (serving `outside_files`, name to text) beside it; gives the
    results and the program's error lines. on_step(name) runs as each step's
    result comes in, once it is in `results` (when given, the dict filled);
    frozen_after as for run_driver."""
    edge_dir = os.path.join(root, name, "edge")
    outside_dir = os.path.join(root, name, "outside")
    os.makedirs(edge_dir)
    os.makedirs(outside_dir)
    for file_name, text in (outside_files or {}).items():
        with open(os.path.join(outside_dir, file_name), "w") as f:
            f.write(text)
    with open(os.path.join(edge_dir, "index.html"), "w") as f:
        f.write(EDGE_PAGE)
    answers = harness.Answers()
    with harness.site("127.0.0.1", edge_dir, handler(answers)) as port, \
            harness.site("127.0.0.2", outside_dir, handler(answers)) as outside:
        home = harness.edge_home(root, os.path.join(name, "home"), port)
        env = dict(env_base, HOME=home)
        results, status, stderr = harness.run_driver(
            env, steps(f"http://127.0.0.1:{port}", f"http://127.0.0.2:{outside}"), on_step, results,
            frozen_after=frozen_after)
    check(f"{name}: exit status", status, 0)
    return port, results, stderr


def addresses_no_window_shows(root, env_base):
    def steps(edge, out):
        return [
            step("open", "main", f"""return [!!window.open('{out}/to-nowhere', '_blank'),
                 !!window.open('x-nowhere:directly', '_blank'), !!window.open('file:///etc/hostname', '_blank')];"""),
            step("redirected", "content-0", SHOWS),
            step("direct", "content-1", SHOWS),
            step("file", "content-2", SHOWS),
            # A page that is shown stays when its own navigation is refused.
            step("main-redirected", "main", f"""
                 location.href = '{edge}/to-nowhere';
                 await seen('127.0.0.1 /to-nowhere');
                 await new Promise((r) => setTimeout(r, 500));
                 return [location.href, await call('app.name')];"""),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = explorer_on_the_edge(root, "schemes", env_base, steps)
    check("pop-ups opened", results.get("open"), [True, True, True])
    check("a pop-up redirected to another program's scheme", results.get("redirected"),
          notice("This window cannot open x-nowhere: addresses."))
    check("a pop-up opened on another program's scheme", results.get("direct"),
          notice("This window cannot open x-nowhere: addresses."))
    check("a pop-up opened on a file", results.get("file"), notice("This window cannot open file: addresses."))
    check("main after its redirect was refused", results.get("main-redirected"),
          [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    check("no web process ended", [line for line in stderr.splitlines() if "web process" in line], [])


def a_popup_that_ends_its_process(root, env_base, name, start, outside_files=None):
    """The pop-up's page ends the shared web process each time it is loaded:
    the pop-up is given up and says why, main goes on answering."""
    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/{start}', '_blank');"),
            step("popup", "content-0", SHOWS, until="return location.protocol === 'data:';"),
            step("main-later", "main", """await new Promise((r) => setTimeout(r, 3000));
                 return [location.href, await call('app.name')];""", until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = explorer_on_the_edge(root, name, env_base, steps, outside_files)
    check(f"{name}: the pop-up says why it was given up", results.get("popup"), given_up(MORE_THAN_3))
    check(f"{name}: main still answers", results.get("main-later"), [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = [line for line in stderr.splitlines() if "web process" in line]
    check(f"{name}: the program is told of each end", len(ended), 4)
    check(f"{name}: and once that the pop-up alone was given up", [line for line in ended if "not loading" in line], [
        "Velmorrane: the web process of main, content-0 ended (crashed); loading main again; not loading content-0 "
        "again: its web process ended more than 3 times within a minute"])


def an_idle_popup_whose_frame_ends_its_process(root, env_base):
    """The pop-up, shown and idle, adds a frame that ends the shared web
    process each time its page is shown: the pop-up is given up, and main,
    which was showing its page at every end, comes back each time."""
    def steps(edge, out):
        return [
            step("open", "main", f"return !!window.open('{out}/frame.html', '_blank');"),
            step("popup", "content-0", SHOWS, until="return location.protocol === 'data:';"),
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = explorer_on_the_edge(root, "frame", env_base, steps, {"frame.html": FRAME_PAGE})
    check("frame: the pop-up is given up", results.get("popup"), given_up(MORE_THAN_3))
    check("frame: main shows its page and answers", results.get("main-after"),
          [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = [line for line in stderr.splitlines() if "web process" in line]
    check("frame: the program is told of each end", len(ended), 4)
    check("frame: and that the pop-up alone was given up", ended[-1:], [
        "Velmorrane: the web process of main, content-0 ended (crashed); loading main again; not loading content-0 "
        "again: its web process ended more than 3 times within a minute"])


def popups_that_each_end_the_process_while_loading(root, env_base):
    """Pop-ups opened one after the other, each ending the shared web process
    three times as it loads and then closing: the eleventh end within a
    minute gives up the pop-up of that moment, never main."""
    def steps(edge, out):
        opens = []
        for n in range(4):
            # Each once the one before has closed.
            alone = "return (await invoke('window.list', {})).length === 1;"
            opens.append(step(f"open-{n}", "main", f"return !!window.open('{out}/thrice/{n}', '_blank');",
                              until=alone))
        return opens + [
            step("last", "content-3", SHOWS, until="return location.protocol === 'data:';"),
            step("main-after", "main", "return [location.href, await call('app.name')];",
                 until=f"return location.href === '{edge}/';"),
            {"name": "end", "exit": 0},
        ]

    port, results, stderr = explorer_on_the_edge(root, "thrice", env_base, steps)
    check("thrice: pop-ups opened", [results.get(f"open-{n}") for n in range(4)], [True] * 4)
    check("thrice: the last pop-up is given up", results.get("last"),
          given_up("more than 10 times within a minute"))
    check("thrice: main shows its page and answers", results.get("main-after"),
          [f"http://127.0.0.1:{port}/", 'OK:"Velmorrane"'])
    ended = [line for line in stderr.splitlines() if "web process" in line]
    check("thrice: the program is told of each end", len(ended), 11)
    check("thrice: main is never given up", [line for line in ended if "not loading main" in line], [])
    check("thrice: the last pop-up is", ended[-1:], [
        "Velmorrane: the web process of main, content-3 ended (crashed); loading main again; not loading content-3 "
        "again: its web process ended more than 10 times within a minute"])


def closed_port():
    """A loopback port nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The bridge as an outside page finds it in a window it opened: each call's
# answer, or how it was kept from it.
OUTCOME = """
const outcome = (r) => /^ERR:Command \\S+ not allowed by ACL$/.test(r) ? 'refused'
                     : r.startsWith('ERR:SecurityError') ? 'out of reach' : r;
"""


def failed_loads(root, env_base):
    """Windows an outside page opens, whose load fails on an address the rules
    admit: each says why, and the outside page gets nothing through it."""
    closed = closed_port()
    refused_port = f"http://127.0.0.1:{closed}/"

    def redirect(out, status, to):
        return f"window.open('{out}/redirect?status={status}&to={urllib.parse.quote(to, safe='')}', '_blank')"

    def roads(out):
        return [
            ("a closed port", f"window.open('{refused_port}', '_blank')"),
            ("about:blank sent to a closed port", f"""(() => {{ const w = window.open('about:blank', '_blank');
                 w.location.href = '{refused_port}'; return w; }})()"""),
            ("its own page sent to a closed port", f"""(async () => {{
                 const w = window.open('/outside.html?own', '_blank');
                 await until(() => w.location.search === '?own' && w.document.readyState === 'complete');
                 w.location.href = '{refused_port}'; return w; }})()"""),
            ("302 to the app origin", redirect(out, 302, "app://localhost/x")),
            ("308 to the app origin", redirect(out, 308, "app://localhost/index.html")),
            ("301 to a closed port", redirect(out, 301, refused_port)),
            ("307 to a restricted port", redirect(out, 307, "http://localhost:6000/")),
        ]

    def steps(edge, out):
        listed = [
            step("listen", "main", """window.got = [];
                 addEventListener('velmorrane:event', (e) => got.push(e.detail.payload));
                 return await invoke('event.listen', {event: 'probe'}) > 0;"""),
            step("open", "main", f"return !!window.open('{out}/outside.html', '_blank');"),
        ]
        for n, (name, road) in enumerate(roads(out)):
            # Tries the window once its load has failed: once the page it
            # shows is out of reach, or has text (the engine's own page).
            listed.append(step(name, "content-0", OUTCOME + f"""
                 window.heard = window.heard || [];
                 const w = await {road};
                 const ended = await until(() => {{
                   try {{
                     const d = w.document;
                     return d.readyState === 'complete' && d.title !== 'Outside' && !!d.body && d.body.innerText.trim() !== '';
                   }} catch (e) {{ return true; }}
                 }});
                 try {{ w.addEventListener('velmorrane:event', (e) => heard.push(e.detail.payload)); }} catch (e) {{}}
                 const through = (args) => (name) => w.invoke(name, args);
                 const calls = [await call('window.list', through({{}})),
                                await call('path.resolve_directory', through({{directory: 'home'}})),
                                await call('event.listen', through({{event: 'probe'}})),
                                await call('event.emit', through({{event: 'probe', payload: 'forged'}}))];
                 return {{ended, calls: calls.map(outcome)}};"""))
        listed += [
            step("broadcast", "main", """await invoke('event.emit', {event: 'probe', payload: 'edge'});
                 await until(() => got.includes('edge'));
                 return got;"""),
            step("heard", "content-0", "return heard;"),
        ]
        for n, (name, _) in enumerate(roads(out)):
            listed.append(step(f"{name}: its window", f"content-{n + 1}", SHOWS,
                               until="return location.protocol === 'data:';"))
        return listed + [{"name": "end", "exit": 0}]

    port, results, stderr = explorer_on_the_edge(
        root, "failed", env_base, steps, {"outside.html": "<!doctype html><title>Outside</title><p>outside"})
    for name, _ in roads("http://127.0.0.2"):
        check(f"{name}: the outside page's calls through it", results.get(name),
              {"ended": True, "calls": ["out of reach"] * 4})
        shown = results.get(f"{name}: its window")
        if isinstance(shown, list) and len(shown) == 4:
            text = shown[2]
            said = len(text) == 5 and text[:2] == ["Velmorrane", ""] and text[2].startswith(
                "This page could not be loaded: ") and text[3:] == ["", "Load the page again"]
            shown = [shown[0], shown[1], said or text, shown[3]]
        check(f"{name}: the window says why", shown, ["data:", "Velmorrane", True, "undefined"])
    check("the edge heard only itself", results.get("broadcast"), ["edge"])
    check("the outside page heard nothing", results.get("heard"), [])


def main():
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        addresses_no_window_shows(root, env)
        failed_loads(root, env)
        # Sent to the redirect at once, and by its page once that is shown:
        # either way each end comes while only the pop-up was loading.
        a_popup_that_ends_its_process(root, env, "file", "to-file")
        later = "<!doctype html><title>Later</title><script>setTimeout(() => location.href = '/to-file', 300);</script>"
        a_popup_that_ends_its_process(root, env, "later", "later.html", {"later.html": later})
        an_idle_popup_whose_frame_ends_its_process(root, env)
        popups_that_each_end_the_process_while_loading(root, env)
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
