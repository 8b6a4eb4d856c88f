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

DRIVER, EXPLORER, SHOTS = sys.argv[1:4]
FAILURES = []

# A call that never gets its answer reads "NO REPLY" instead of hanging the run.
CALL = """
const call = async (name) => {
  const late = new Promise((_, reject) => setTimeout(() => reject('NO REPLY'), 5000));
  try { return 'OK:' + JSON.stringify(await Promise.race([invoke(name, {}), late])); } catch (e) { return 'ERR:' + e; }
};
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
def site(host, folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer((host, 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield server.server_address[1]
    finally:
        server.shutdown()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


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


def run_driver(env, steps, on_step, results=None):
    """Plays `steps`; on_step(name) runs once a step's result is in `results`."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(steps, f)
    proc = subprocess.Popen([DRIVER, f.name], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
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
    os.unlink(f.name)
    stderr = proc.stderr.read()
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(json.dumps(results, indent=1), status, stderr, sep="\n")
    return results, status, stderr


def step(name, window, script):
    return {"name": name, "window": window, "script": CALL + script}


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

    with site("127.0.0.1", edge_dir) as port, site("127.0.0.2", outside_dir) as outside:
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, ".velmorrane"))
        with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": port}, f)
        env = dict(env_base, HOME=home)
        steps = [
            step("main", "main", """return {href: location.href, title: document.title,
                 size: [innerWidth, innerHeight], focused: document.hasFocus(), name: await call('app.name'),
                 version: await call('app.version'), id: await call('app.identifier')};"""),
            step("main-shown", "main", "return 1;"),
            step("pause", "main", "await new Promise(r => setTimeout(r, 1500)); return 1;"),
            step("refused", "main", """return [await call('window.set_title'), await call('tray.create'),
                 await call('window.activity_name')];"""),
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
            step("popups-shown", "content-3", "await new Promise(r => setTimeout(r, 500)); return 1;"),
            step("close-main", "main", "setTimeout(() => window.close(), 50); return 1;"),
        ] + [step(f"close-{n}", f"content-{n}", "setTimeout(() => window.close(), 50); return 1;")
             for n in range(7)]
        seen = {}

        def on_step(name):
            if name == "main-shown":
                screenshot(env, "explorer-main.png")
            if name == "popups-shown":
                seen.update(windows(env))

        results, status, stderr = run_driver(env, steps, on_step)

    check("loading line", f"Velmorrane: loading http://127.0.0.1:{port}/" in stderr, True)
    check("main page", results.get("main"), {
        "href": f"http://127.0.0.1:{port}/", "title": "Edge home", "size": [1200, 800],
        "name": 'OK:"Velmorrane"', "version": 'OK:"0.1.0"', "id": 'OK:"app.velmorrane.explorer"',
        "focused": True})
    check("refused calls", results.get("refused"), [
        "ERR:Command window.set_title not allowed by ACL", "ERR:plugin tray not found",
        "ERR:Command window.activity_name not found"])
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
    check("report.pdf window", seen.get("report.pdf"), [(500, 400)])
    check("bridge windows", sorted(seen.get("bridge.html", [])), [(420, 300), (450, 350), (500, 400)])
    check("windows titled Velmorrane", sorted(seen.get("Velmorrane", [])), [(800, 600), (1200, 800)])
    check("outside window title", "outside.html" in seen, True)
    check("nested window title", "nested.html" in seen, True)
    check("every window closed, in order", [k for k in results if k.startswith("close-")],
          ["close-main"] + [f"close-{n}" for n in range(7)])
    check("exit status after the last window", status, 0)


def error_road(root, env_base):
    home = os.path.join(root, "empty-home")
    os.makedirs(home)
    env = dict(env_base, HOME=home, VELMORRANE_DEVTOOLS="1")
    steps = [
        step("page", "main", """return {protocol: location.protocol, text: document.body.innerText,
             title: document.title, size: [innerWidth, innerHeight], name: await call('app.name'),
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
    check("error page call", page.get("name"), "ERR:Command app.name not allowed by ACL")
    check("error page focused", page.get("focused"), True)
    check("no loading line", "loading" in stderr, False)
    check("exit status", status, 0)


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
        error_road(root, env)
        no_display(env)
    for failure in FAILURES:
        print("FAIL", failure)
    print("screenshots in", SHOTS)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
