#!/usr/bin/env python3
"""The real explorer under Xvfb.

Loopback HTTP servers stand in for the edge (127.0.0.1, the port the profile
names) and for an outside site (127.0.0.2, which no grant admits). A driver
that runs the explorer's own start-up plays page scripts in its windows.

Usage: explorer_windows_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import contextlib
import functools
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

DRIVER, EXPLORER, SHOTS = sys.argv[1:4]
FAILURES = []

# A call that never gets its answer reads "NO REPLY" instead of hanging the run.
CALL = """
const call = async (name, through) => {
  const late = new Promise((_, reject) => setTimeout(() => reject('NO REPLY'), 5000));
  try { return 'OK:' + JSON.stringify(await Promise.race([(through || invoke)(name, {}), late])); }
  catch (e) { return 'ERR:' + e; }
};
// Waits for test() to hold; false when it never did. The bound only ends a
// run that would hang: a busy machine may take many seconds.
const until = async (test) => {
  for (const end = Date.now() + 60000; Date.now() < end;) {
    try { if (await test()) return true; } catch (e) {}
    await new Promise((r) => setTimeout(r, 20));
  }
  return false;
};
// Waits until the test's servers have answered KEY ("host path"), asking the
// page's own server.
const seen = (key) => until(async () =>
  (await (await fetch('/seen?' + encodeURIComponent(key), {cache: 'no-store'})).text()) === 'yes');
"""

# Calls the bridge while the page is parsed, when its DOM is ready and on load;
# window.bridge_calls() waits for the three answers.
BRIDGE_PAGE = """<!doctype html><title>Bridge</title><script>
const answers = {};
const ask = (when) => {
  const late = new Promise((_, reject) => setTimeout(() => reject('NO REPLY'), 5000));
  answers[when] = Promise.race([invoke('app.name', {}), late])
      .then((v) => 'OK:' + JSON.stringify(v), (e) => 'ERR:' + e);
};
ask('parsing');
addEventListener('DOMContentLoaded', () => ask('ready'));
addEventListener('load', () => ask('load'));
window.bridge_calls = async () => {
  while (!answers.load) await new Promise((r) => setTimeout(r, 20));
  return {parsing: await answers.parsing, ready: await answers.ready, load: await answers.load};
};
</script><p>bridge"""

BRIDGE_ANSWERS = {"parsing": 'OK:"Velmorrane"', "ready": 'OK:"Velmorrane"', "load": 'OK:"Velmorrane"'}


def check(what, got, expected):
    if got != expected:
        FAILURES.append(f"{what}: expected {expected!r}, got {got!r}")


@contextlib.contextmanager
def site(host, folder, handler_class=None):
    handler = functools.partial(handler_class or QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer((host, 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield server.server_address[1]
    finally:
        server.shutdown()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Answers:
    """What the hostile road's servers have answered, as "host path" keys; a
    page asks /seen?KEY on its own server to wait for one."""

    def __init__(self):
        self.lock = threading.Condition()
        self.keys = set()
        self.counts = {}  # requests per path, for answers that change
        self.release_slow = threading.Event()

    def add(self, key):
        with self.lock:
            self.keys.add(key)

    def has(self, key):
        with self.lock:
            return key in self.keys


def hostile_handler(answers):
    """Static files plus the answers a navigation can end in without a new
    document: 204, a download and a page that is slow to come."""

    class Handler(QuietHandler):
        def do_GET(self):
            if os.environ.get("VELMORRANE_TEST_VERBOSE"):
                print("request", self.server.server_address, self.path, flush=True)
            try:
                self.answer()
            except (BrokenPipeError, ConnectionResetError):
                pass  # the page went elsewhere first

        def send(self, status, headers=(), body=b""):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def answer(self):
            host = self.server.server_address[0]
            path, _, query = self.path.partition("?")
            key = f"{host} {path}"
            if path == "/seen":
                body = b"yes" if answers.has(urllib.parse.unquote(query)) else b"no"
                self.send(200, [("Content-Type", "text/plain"), ("Cache-Control", "no-store")], body)
            elif path == "/nothing":
                self.send(204)
            elif path == "/download":
                self.send(200, [("Content-Type", "application/octet-stream"),
                                ("Content-Disposition", 'attachment; filename="data.bin"')], b"\0" * 4096)
            elif path == "/slow":
                answers.add(key)
                answers.release_slow.wait(60)
                self.send(200, [("Content-Type", "text/html")], b"<!doctype html><title>Slow</title><p>slow")
                return
            elif path == "/to-file":
                self.send(302, [("Location", "file:///etc/hostname")])
            else:
                super().do_GET()
            self.wfile.flush()
            answers.add(key)

    return Handler


@contextlib.contextmanager
def display():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    try:
        yield ":" + number.decode().strip()
    finally:
        xvfb.terminate()
        xvfb.wait()


def windows(env):
    """Top-level windows as {title: (width, height)}."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    found = {}
    for title, w, h in re.findall(r'"([^"]*)": \([^)]*\)\s+(\d+)x(\d+)', tree):
        found.setdefault(title, []).append((int(w), int(h)))
    return found


def screenshot(env, name):
    os.makedirs(SHOTS, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)], env=env, check=True)


def run_driver(env, steps, on_step, results=None, started=None, cwd=None, frozen_after=300):
    """Plays `steps` in the folder `cwd`; on_step(name) runs once a step's
    result is in `results`; started(process) once the driver runs. A run
    still going after `frozen_after` seconds is taken for frozen: give more
    to one whose work alone takes minutes, as a busy machine may need several
    times that."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(steps, f)
    proc = subprocess.Popen([DRIVER, f.name], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            cwd=cwd)
    if started:
        started(proc)
    # A program whose windows froze is ended rather than left to hang the run.
    watchdog = threading.Timer(frozen_after, proc.kill)
    watchdog.start()
    results = {} if results is None else results
    for line in proc.stdout:
        if os.environ.get("VELMORRANE_TEST_VERBOSE"):
            print(line, end="", flush=True)
        entry = json.loads(line)
        results[entry["step"]] = entry.get("result", entry.get("error"))
        on_step(entry["step"])
    try:
        status = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "still running"
    watchdog.cancel()
    os.unlink(f.name)
    stderr = proc.stderr.read()
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(json.dumps(results, indent=1), status, stderr, sep="\n")
    return results, status, stderr


def edge_home(root, name, port):
    """A home folder whose installer profile names the edge on `port`."""
    home = os.path.join(root, name)
    os.makedirs(os.path.join(home, ".velmorrane"))
    with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
        json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": port}, f)
    return home


def told(key):
    """A step's `until` that holds once the test's Answers hold `key`, asked
    of the page's own server: the step waits for what the test looks at
    outside the program (the windows on the display) before it goes on."""
    return f"""return (await (await fetch('/seen?' + encodeURIComponent({json.dumps(key)}),
                                      {{cache: 'no-store'}})).text()) === 'yes';"""


def step(name, window, script, until=None, within=None):
    """A step of the driver's; `within`: the seconds it waits at least for
    its page and its `until` before it runs without them, where the driver's
    own bound is too short."""
    entry = {"name": name, "window": window, "script": CALL + script}
    if until:
        entry["until"] = until
    if within:
        entry["within"] = within
    return entry


def edge_road(root, env_base):
    edge_dir = os.path.join(root, "edge")
    outside_dir = os.path.join(root, "outside")
    for folder in (edge_dir, outside_dir):
        os.makedirs(os.path.join(folder, "files"))
    with open(os.path.join(edge_dir, "index.html"), "w") as f:
        f.write("<!doctype html><title>Edge home</title><body style='background:#dfe'><h1>Home server</h1>")
    with open(os.path.join(edge_dir, "nested.html"), "w") as f:
        f.write("<!doctype html><title>Nested</title><p>nested")
    with open(os.path.join(edge_dir, "bridge.html"), "w") as f:
        f.write(BRIDGE_PAGE)
    with open(os.path.join(outside_dir, "outside.html"), "w") as f:
        f.write("<!doctype html><title>Outside</title><p>outside")

    answers = Answers()
    with site("127.0.0.1", edge_dir, hostile_handler(answers)) as port, site("127.0.0.2", outside_dir) as outside:
        home = edge_home(root, "home", port)
        env = dict(env_base, HOME=home)
        steps = [
            step("main", "main", """return {href: location.href, title: document.title,
                 size: [innerWidth, innerHeight], focused: document.hasFocus(), name: await call('app.name'),
                 version: await call('app.version'), id: await call('app.identifier')};"""),
            # Main alone on the display while its picture is taken.
            step("main-shown", "main", "return 1;"),
            step("refused", "main", """return [await call('window.set_title'), await call('tray.create'),
                 await call('window.activity_name')];""", until=told("main pictured")),
            # A name is read whole: what follows a NUL or a lone surrogate is
            # never left off.
            step("names", "main", """return [await call('app.name\\u0000evil'),
                 await call('window.list\\u0000../../x'), await call('app.name\\ud800'),
                 await call('\\udc00app.name'), await call('app.name\\u{1F600}')];"""),
            step("open", "main", f"""return [
                 !!window.open('/docs/report.pdf', '_blank', 'left=40,top=50,width=500,height=400'),
                 !!window.open('http://localhost:{port}/files/', '_blank'),
                 !!window.open('http://127.0.0.2:{outside}/outside.html', '_blank')];"""),
            step("content-0", "content-0", """return {href: location.href, size: [innerWidth, innerHeight],
                 name: await call('app.name')};"""),
            step("content-1", "content-1", "return {href: location.href, name: await call('app.name')};"),
            step("content-2", "content-2", f"""const nested = !!window.open('http://127.0.0.1:{port}/nested.html', '_blank');
                 const name = await call('app.name');
                 return {{href: location.href, name, nested}};"""),
            step("content-3", "content-3", """return {href: location.href, name: await call('app.name'),
                 windows: await invoke('window.list', {}), inspector: await call('webview.toggle_inspector')};"""),
            # Sized pop-ups call the bridge while loading and after: placed and
            # sized, sized only, and a sized pop-up of a sized pop-up.
            step("open-sized", "main", """return [
                 !!window.open('/bridge.html', '_blank', 'left=40,top=50,width=500,height=400'),
                 !!window.open('/bridge.html', '_blank', 'width=420,height=300')];"""),
            step("content-4", "content-4", """
                 const nested = !!window.open('/bridge.html', '_blank', 'left=60,top=70,width=450,height=350');
                 return {calls: await bridge_calls(), after: await call('app.name'),
                         size: [innerWidth, innerHeight], nested};"""),
            step("content-5", "content-5", """return {calls: await bridge_calls(), after: await call('app.name'),
                 size: [innerWidth, innerHeight]};"""),
            step("content-6", "content-6", """return {calls: await bridge_calls(), after: await call('app.name'),
                 size: [innerWidth, innerHeight]};"""),
            # The windows stay until the display has shown them all.
            step("popups-shown", "content-3", "return 1;"),
            step("close-main", "main", "setTimeout(() => window.close(), 50); return 1;", until=told("windows seen")),
        ] + [step(f"close-{n}", f"content-{n}", "setTimeout(() => window.close(), 50); return 1;")
             for n in range(7)]
        seen = {}

        def on_step(name):
            if name == "main-shown":
                screenshot(env, "explorer-main.png")
                answers.add("main pictured")
            if name == "popups-shown":
                # A busy machine may map a window or give it its title late.
                deadline = time.monotonic() + 60
                while True:
                    seen.clear()
                    seen.update(windows(env))
                    if shown(seen) == SHOWN or time.monotonic() > deadline:
                        break
                    time.sleep(0.2)
                answers.add("windows seen")

        results, status, stderr = run_driver(env, steps, on_step)

    check("loading line", f"Velmorrane: loading http://127.0.0.1:{port}/" in stderr, True)
    check("main page", results.get("main"), {
        "href": f"http://127.0.0.1:{port}/", "title": "Edge home", "size": [1200, 800],
        "name": 'OK:"Velmorrane"', "version": 'OK:"0.1.0"', "id": 'OK:"app.velmorrane.explorer"',
        "focused": True})
    check("refused calls", results.get("refused"), [
        "ERR:Command window.set_title not allowed by ACL", "ERR:plugin tray not found",
        "ERR:Command window.activity_name not found"])
    check("names that are not read whole", results.get("names"), [
        "ERR:invalid request: the command name holds a control character",
        "ERR:invalid request: the command name holds a control character",
        "ERR:invalid request: the command name is not valid Unicode",
        "ERR:invalid request: the command name is not valid Unicode",
        "ERR:Command app.name\U0001F600 not allowed by ACL"])
    check("pop-ups opened", results.get("open"), [True, True, True])
    check("content-0", results.get("content-0"), {
        "href": f"http://127.0.0.1:{port}/docs/report.pdf", "size": [500, 400], "name": 'OK:"Velmorrane"'})
    check("content-1", results.get("content-1"), {"href": f"http://localhost:{port}/files/", "name": 'OK:"Velmorrane"'})
    check("outside pop-up", results.get("content-2"), {
        "href": f"http://127.0.0.2:{outside}/outside.html", "name": "ERR:Command app.name not allowed by ACL",
        "nested": True})
    check("pop-up of the outside pop-up", results.get("content-3"), {
        "href": f"http://127.0.0.1:{port}/nested.html", "name": 'OK:"Velmorrane"',
        "windows": ["content-0", "content-1", "content-2", "content-3", "main"], "inspector": "OK:null"})
    check("sized pop-ups opened", results.get("open-sized"), [True, True])
    check("placed and sized pop-up calls", results.get("content-4"), {
        "calls": BRIDGE_ANSWERS, "after": 'OK:"Velmorrane"', "size": [500, 400], "nested": True})
    check("sized pop-up calls", results.get("content-5"), {
        "calls": BRIDGE_ANSWERS, "after": 'OK:"Velmorrane"', "size": [420, 300]})
    check("sized pop-up of a pop-up calls", results.get("content-6"), {
        "calls": BRIDGE_ANSWERS, "after": 'OK:"Velmorrane"', "size": [450, 350]})
    for what, got in shown(seen).items():
        check(what, got, SHOWN[what])
    check("every window closed, in order", [k for k in results if k.startswith("close-")],
          ["close-main"] + [f"close-{n}" for n in range(7)])
    check("exit status after the last window", status, 0)


# The edge road's windows on the display: titles and sizes.
SHOWN = {"report.pdf window": [(500, 400)], "bridge windows": [(420, 300), (450, 350), (500, 400)],
         "windows titled Velmorrane": [(800, 600), (1200, 800)], "outside window title": True,
         "nested window title": True}


def shown(found):
    """What of SHOWN `found` (from windows()) holds."""
    return {"report.pdf window": found.get("report.pdf"), "bridge windows": sorted(found.get("bridge.html", [])),
            "windows titled Velmorrane": sorted(found.get("Velmorrane", [])),
            "outside window title": "outside.html" in found, "nested window title": "nested.html" in found}


STALE = "ERR:this invoke belongs to a page that is no longer shown"
REFUSED = "ERR:Command {} not allowed by ACL"


def hostile_road(root, env_base):
    """An outside page tries to borrow the edge's bridge, kept invoke functions
    outlive their pages, and a redirect to file: ends the web process."""
    edge_dir = os.path.join(root, "hostile-edge")
    outside_dir = os.path.join(root, "hostile-outside")
    os.makedirs(edge_dir)
    os.makedirs(outside_dir)
    with open(os.path.join(edge_dir, "index.html"), "w") as f:
        f.write("<!doctype html><title>Edge home</title><h1>Home server</h1>")
    with open(os.path.join(edge_dir, "plain.html"), "w") as f:
        f.write("<!doctype html><title>Plain</title><p>plain")
    with open(os.path.join(outside_dir, "outside.html"), "w") as f:
        f.write("<!doctype html><title>Outside</title><p>outside")
    answers = Answers()
    handler = hostile_handler(answers)
    with site("127.0.0.1", edge_dir, handler) as port, site("127.0.0.2", outside_dir, handler) as outside:
        edge = f"http://127.0.0.1:{port}"
        out = f"http://127.0.0.2:{outside}"
        home = edge_home(root, "hostile-home", port)
        env = dict(env_base, HOME=home)
        # The page marks itself before the web process ends: only a page shown
        # again comes without the mark.
        shown_again = "return !window.before_crash;"
        steps = [
            step("open", "main", f"""const opened = [!!window.open('{out}/outside.html', '_blank'),
                                                     !!window.open('{out}/outside.html?o', '_blank')];
                 window.plain = window.open('/plain.html', '_blank');
                 return [...opened, !!window.plain];"""),
            # content-0, outside, sets out toward edge URLs that end in no new
            # document: it stays itself and may call nothing.
            step("toward-the-edge", "content-0", f"""
                 const before = [await call('app.name'), await call('window.list')];
                 const after = {{}};
                 for (const path of ['/nothing', '/download']) {{
                   location.href = '{edge}' + path;
                   const answered = await seen('127.0.0.1 ' + path);
                   after[path] = [answered, location.href, await call('app.name'), await call('window.list'),
                                  await call('app.identifier'), await call('webview.toggle_inspector')];
                 }}
                 return {{before, after}};"""),
            # While its own navigation is pending the page's fetches fail: the
            # edge page watches the server for it.
            step("toward-a-slow-page", "content-0", f"location.href = '{edge}/slow'; return 1;"),
            step("slow-page-asked", "main", "return await seen('127.0.0.1 /slow');"),
            step("while-the-slow-page-comes", "content-0", """return [location.href, await call('app.name'),
                 await call('window.list'), await call('app.identifier'), await call('webview.toggle_inspector')];"""),
            # content-1, outside, opens content-3, which keeps its opener's
            # invoke and sends the opener to the edge.
            step("open-kept", "content-1", "return !!window.open('/outside.html?k', '_blank');"),
            step("kept-after-replaced", "content-3", f"""
                 const kept = opener.invoke;
                 const before = await call('app.name', kept);
                 opener.location.href = '{edge}/plain.html?replaced';
                 const replaced = await until(() => {{ try {{ opener.document; return false; }} catch (e) {{ return true; }} }});
                 return {{before, replaced, kept: [await call('app.name', kept), await call('window.list', kept)]}};"""),
            step("replaced-page", "content-1", "return [location.href, await call('app.name')];"),
            # A same-origin pop-up's invoke, kept by its opener after it closed.
            step("kept-after-closed", "main", """
                 const w = window.open('/plain.html?closed', '_blank');
                 const ready = await until(() => w.location.search === '?closed' && w.document.readyState === 'complete'
                                                 && typeof w.invoke === 'function');
                 const kept = w.invoke;
                 const before = await call('app.name', kept);
                 w.close();
                 const gone = await until(async () => !(await invoke('window.list', {})).includes('content-4'));
                 await invoke('app.name', {});
                 return {ready, before, gone, kept: await call('app.name', kept), after: await call('app.name')};"""),
            # The edge page follows a link to an outside download: it stays and
            # keeps its bridge.
            step("outside-download", "main", f"""
                 const link = document.createElement('a');
                 link.href = '{out}/download';
                 document.body.appendChild(link);
                 link.click();
                 const answered = await seen('127.0.0.2 /download');
                 return [answered, location.href, await call('app.name')];"""),
            step("to-file", "main", """window.before_crash = true; plain.before_crash = true;
                 setTimeout(() => { location.href = '/to-file'; }, 50); return 1;"""),
            step("main-again", "main", "return [location.href, await call('app.name')];", until=shown_again),
            step("popup-again", "content-2", "return [location.href, await call('app.name')];", until=shown_again),
        ] + [step(f"close-{label}", label, "setTimeout(() => window.close(), 50); return 1;")
             for label in ("content-0", "content-1", "content-2", "content-3")] + [
            step("left", "main", "return await until(async () => (await invoke('window.list', {})).length === 1);"),
            {"name": "end", "exit": 0}]

        def on_step(name):
            if name == "main-again":
                answers.release_slow.set()

        try:
            results, status, stderr = run_driver(env, steps, on_step)
        finally:
            answers.release_slow.set()

    def refused(name):
        return REFUSED.format(name)

    outside_home = f"{out}/outside.html"
    check("opened", results.get("open"), [True, True, True])
    check("an outside page that sets out toward the edge", results.get("toward-the-edge"), {
        "before": [refused("app.name"), refused("window.list")],
        "after": {path: [True, outside_home, refused("app.name"), refused("window.list"),
                         refused("app.identifier"), refused("webview.toggle_inspector")]
                  for path in ("/nothing", "/download")}})
    check("the slow page asked for", results.get("slow-page-asked"), True)
    check("an outside page while an edge page comes", results.get("while-the-slow-page-comes"), [
        outside_home, refused("app.name"), refused("window.list"), refused("app.identifier"),
        refused("webview.toggle_inspector")])
    check("kept invoke of a replaced page", results.get("kept-after-replaced"), {
        "before": refused("app.name"), "replaced": True, "kept": [STALE, STALE]})
    check("the page that replaced it", results.get("replaced-page"),
          [f"{edge}/plain.html?replaced", 'OK:"Velmorrane"'])
    check("kept invoke of a closed window", results.get("kept-after-closed"), {
        "ready": True, "before": 'OK:"Velmorrane"', "gone": True, "kept": STALE, "after": 'OK:"Velmorrane"'})
    check("an edge page after an outside download", results.get("outside-download"),
          [True, f"{edge}/", 'OK:"Velmorrane"'])
    check("main window after the web process ended", results.get("main-again"), [f"{edge}/", 'OK:"Velmorrane"'])
    check("pop-up after the web process ended", results.get("popup-again"),
          [f"{edge}/plain.html", 'OK:"Velmorrane"'])
    ended = [line for line in stderr.splitlines() if "web process" in line]
    check("one line for the ended web process", len(ended), 1)
    check("its line", ended[0].startswith("Velmorrane: ") if ended else None, True)
    check("pop-ups closed", results.get("left"), True)
    check("hostile road exit status", status, 0)


def error_road(root, env_base):
    home = os.path.join(root, "empty-home")
    os.makedirs(home)
    env = dict(env_base, HOME=home, VELMORRANE_DEVTOOLS="1")
    steps = [
        step("page", "main", """return {protocol: location.protocol, text: document.body.innerText,
             title: document.title, size: [innerWidth, innerHeight], bridge: typeof window.invoke,
             focused: document.hasFocus()};"""),
        step("pause", "main", "await new Promise(r => setTimeout(r, 1500)); return 1;"),
        step("close", "main", "setTimeout(() => window.close(), 50); return 1;"),
    ]

    def on_step(name):
        if name == "page":
            screenshot(env, "explorer-error.png")

    results, status, stderr = run_driver(env, steps, on_step)
    profile = os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json")
    page = results.get("page")
    if not isinstance(page, dict):
        FAILURES.append(f"error page: {page!r}")
        page = {}
    check("error page scheme", page.get("protocol"), "data:")
    check("error page title", page.get("title"), "Velmorrane")
    check("error page size", page.get("size"), [1200, 800])
    check("error page text", page.get("text", "").split("\n"), [
        "Velmorrane", "", f"Cannot read {profile}: No such file or directory (os error 2)", "",
        "Run Express install from the Velmorrane Installer, then open this app again."])
    check("no bridge in the error page (its origin is opaque)", page.get("bridge"), "undefined")
    check("error page focused", page.get("focused"), True)
    check("no loading line", "loading" in stderr, False)
    check("exit status", status, 0)


def run_on_display(run):
    """Runs run(root, env) on a display of its own, the program's folders in a
    scratch folder; the exit status the failures noted make."""
    with tempfile.TemporaryDirectory() as root, display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_STATE_HOME=os.path.join(root, "state"))
        run(root, env)
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


def no_display(env_base):
    env = {k: v for k, v in env_base.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([EXPLORER], env=env, capture_output=True, text=True, timeout=30)
    check("no display status", done.returncode, 101)
    check("no display line", done.stderr.startswith("error while running Velmorrane: "), True)


def main():
    with tempfile.TemporaryDirectory() as root, display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        edge_road(root, env)
        hostile_road(root, env)
        error_road(root, env)
        no_display(env)
    for failure in FAILURES:
        print("FAIL", failure)
    print("screenshots in", SHOTS)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
