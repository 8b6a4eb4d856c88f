#!/usr/bin/env python3
"""Real windows under Xvfb: the installer's window and bridge, and the shell's
hostile cases on a small test program. Each test starts its program in a
sandbox HOME and drives it through script evaluation."""
import argparse
import functools
import http.server
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None


class Driven:
    """A program started with the script driver on its standard input."""

    def __init__(self, program, home, extra_env=None):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), **(extra_env or {}))
        env.pop("VELMORRANE_LOG", None)
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
        ready = self.proc.stdout.readline()
        if "ready" not in ready:
            raise RuntimeError("no ready line: %r %s" % (ready, self.proc.stderr.read()))

    def run(self, script, window="main"):
        self.proc.stdin.write(json.dumps({"window": window, "script": script}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("program ended: " + self.proc.stderr.read())
        return json.loads(line)

    def value(self, script, window="main"):
        reply = self.run(script, window)
        if "err" in reply:
            raise AssertionError("script failed: " + reply["err"])
        return reply["ok"]

    def settle(self, call, window="main"):
        """Runs a call of invoke and says how its promise ended."""
        return self.value("""
            try { return {ok: await (%s)}; }
            catch (e) { return {rejected: e, type: typeof e}; }""" % call, window)

    # The bound only ends a run that would hang: a busy machine may take
    # many seconds to start a web process and load its page.
    def wait_for(self, predicate_script, window="main", seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            reply = self.run("return Boolean(%s);" % predicate_script, window)
            if reply.get("ok") is True:
                return
            time.sleep(0.1)
        raise AssertionError("timed out waiting for " + predicate_script)

    def wait_loaded(self, url_prefix, window="main"):
        self.wait_for("document.readyState === 'complete' && location.href.startsWith(%s)" % json.dumps(url_prefix),
                      window)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


def remove_home(home):
    """Removes a test's home folder once the web engine's helper processes,
    which may outlive the program for a moment on a busy machine, stopped
    writing into it."""
    end = time.time() + 60
    while True:
        try:
            return home.cleanup()
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.2)


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def descendants(pid):
    """The processes under pid, at any depth."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    # The name may hold spaces; the parent follows its closing bracket.
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [pid]
    while frontier:
        children = [child for child, parent in parents.items() if parent in frontier]
        found += children
        frontier = children
    return found


def x_windows():
    out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    return out


class Remote:
    """Pages of another origin, on 127.0.0.1."""

    def __enter__(self):
        handler = functools.partial(QuietHandler, directory=ARGS.remote)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class InstallerWindow(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.app = Driven(ARGS.installer, self.home.name)
        self.app.wait_loaded("app://localhost/index.html")

    def tearDown(self):
        self.app.close()
        remove_home(self.home)

    def test_window_title_size_icon_and_a_screenshot_that_is_not_blank(self):
        tree = x_windows()
        line = next((l for l in tree.splitlines() if '"Velmorrane Installer"' in l), "")
        self.assertIn("800x600", line, tree)
        self.assertEqual(self.app.value("return [innerWidth, innerHeight];"), [800, 600])
        icon = subprocess.run(["xprop", "-name", "Velmorrane Installer", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        self.assertIn("Icon (32 x 32)", icon, "the window carries the default icon")
        shot = os.path.join(self.home.name, "shot.png")
        # The embedded page may still be drawing its first frame on a busy machine.
        deadline = time.monotonic() + 15
        while True:
            subprocess.run(["import", "-window", "root", shot], check=True)
            colours = int(subprocess.run(["convert", shot, "-crop", "800x600+0+0", "-format", "%k", "info:"],
                                         capture_output=True, text=True, check=True).stdout)
            if colours > 4 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertGreater(colours, 4, "the window shows more than a flat fill")

    def test_commands_through_the_bridge(self):
        log = self.app.settle("invoke('read_installer_log')")
        self.assertIn("Installer UI starting", log["ok"])
        cases = [
            ("invoke('no_such_command', {})", "Command no_such_command not found"),
            ("invoke('get_install_plan')", "Command get_install_plan not found"),
            ("invoke('dialog.save', {})", "Command dialog.save not allowed by ACL"),
            ("invoke('fs.read_file', {path: '/etc/passwd'})", "Command fs.read_file not allowed by ACL"),
            ("invoke('window.set_title', {title: 'x'})", "Command window.set_title not allowed by ACL"),
        ]
        for call, message in cases:
            with self.subTest(call=call):
                self.assertEqual(self.app.settle(call), {"rejected": message, "type": "string"})
        bad = self.app.settle("invoke('set_edge_hostname', {})")
        self.assertIn("edgeHostname", bad["rejected"])
        self.assertEqual(self.app.settle("invoke('app.name')"), {"ok": "Velmorrane Installer"})

    def test_the_page_comes_back_when_its_web_process_dies(self):
        self.app.value("window.before_crash = true; return null;")
        renderers = [pid for pid in descendants(self.app.proc.pid) if process_name(pid).startswith("WebKitWebProces")]
        self.assertTrue(renderers, "no web process under the installer")
        for pid in renderers:
            os.kill(pid, signal.SIGKILL)
        self.app.wait_for("window.before_crash === undefined && document.readyState === 'complete'"
                          " && location.href === 'app://localhost/index.html'")
        log = self.app.settle("invoke('read_installer_log')")["ok"]
        self.assertEqual(log.count("the web process of main ended"), 1, log)

    def test_served_files_carry_their_headers(self):
        headers = self.app.value("""
            const r = await fetch('/index.html');
            const miss = await fetch('/nothing-here.js');
            return {type: r.headers.get('content-type'), nosniff: r.headers.get('x-content-type-options'),
                    csp: r.headers.get('content-security-policy'), miss: miss.status};""")
        self.assertEqual(headers["type"], "text/html; charset=utf-8")
        self.assertEqual(headers["nosniff"], "nosniff")
        self.assertIn("default-src 'self'", headers["csp"])
        self.assertIn("object-src 'none'", headers["csp"])
        self.assertEqual(headers["miss"], 404)

    def test_navigation_away_and_new_windows_are_refused(self):
        with Remote() as remote:
            self.app.run("location.href = %s; return null;" % json.dumps(remote.origin + "/other.html"))
            self.app.run("window.open(%s); return null;" % json.dumps(remote.origin + "/other.html"))
            time.sleep(1.5)
            self.assertEqual(self.app.value("return location.href;"), "app://localhost/index.html")
            self.assertEqual(x_windows().count('"Velmorrane Installer"'), 1)
            self.assertIn("ok", self.app.settle("invoke('read_installer_log')"))

    def test_the_dialog_operations_open_native_dialogs(self):
        cases = [
            ("dialog.message", "{message: '<b>%s</b> Remove?', title: 'Confirm removal', kind: 'warning',"
                               " buttons: 'YesNo'}", "Confirm removal"),
            ("dialog.open", "{directory: true, multiple: false, title: 'Choose data directory'}",
             "Choose data directory"),
        ]
        for operation, args, title in cases:
            with self.subTest(operation=operation):
                self.app.run("window.__pending = invoke('%s', %s); return null;" % (operation, args))
                deadline = time.time() + 10
                while '"%s"' % title not in x_windows() and time.time() < deadline:
                    time.sleep(0.2)
                self.assertIn('"%s"' % title, x_windows())
        self.assertEqual(self.app.settle("invoke('dialog.message', {title: 'no text'})")["type"], "string",
                         "a question without its text is refused")


class StoragePersists(unittest.TestCase):
    def test_local_storage_survives_a_restart(self):
        with tempfile.TemporaryDirectory() as home:
            first = Driven(ARGS.installer, home)
            first.wait_loaded("app://localhost/")
            first.value("localStorage.setItem('velmorrane.locale', 'de'); return null;")
            self.assertEqual(first.close(), 0)
            second = Driven(ARGS.installer, home)
            second.wait_loaded("app://localhost/")
            self.assertEqual(second.value("return localStorage.getItem('velmorrane.locale');"), "de")
            second.close()


class BridgeHostileCases(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.app = Driven(ARGS.shell_app, self.home.name)
        self.app.wait_loaded("app://localhost/index.html")

    def tearDown(self):
        self.app.close()
        remove_home(self.home)

    def recorded(self):
        self.app.wait_loaded("app://localhost/")
        return self.app.settle("invoke('recorded')")["ok"]

    def test_a_page_of_another_origin_cannot_call(self):
        with Remote() as remote:
            self.app.run("location.href = %s; return null;" % json.dumps(remote.origin + "/other.html"))
            self.app.wait_loaded(remote.origin)
            self.assertEqual(self.app.settle("invoke('record', {tag: 'remote'})"),
                             {"rejected": "Command record not allowed by ACL", "type": "string"})

    def test_a_frame_has_no_bridge_and_no_engine_channel(self):
        with Remote() as remote:
            report = self.app.value("""
                const got = new Promise(resolve => addEventListener('message', e => resolve(e.data)));
                const frame = document.createElement('iframe');
                frame.src = %s;
                document.body.appendChild(frame);
                return await got;""" % json.dumps(remote.origin + "/frame.html"))
            self.assertEqual(report["invoke"], "undefined")
            self.assertEqual(report["messageHandlers"], "undefined")
            self.assertEqual(report["parentInvoke"], "blocked")
            self.assertEqual(report["posted"], "failed")
            self.assertEqual(self.recorded(), [])

    def test_a_call_right_after_starting_a_navigation_to_the_app_origin_is_refused(self):
        with Remote() as remote:
            self.app.run("location.href = %s; return null;" % json.dumps(remote.origin + "/other.html"))
            self.app.wait_loaded(remote.origin)
            self.app.run("location.href = 'app://localhost/index.html';"
                         " invoke('record', {tag: 'raced'}).catch(() => {}); return null;")
            self.assertEqual(self.recorded(), [])

    def test_an_invoke_kept_after_its_page_was_replaced_is_refused(self):
        """A remote pop-up keeps its opener's invoke and sends the opener to the
        app origin: the kept function still belongs to the remote page."""
        with Remote() as remote:
            self.app.run("location.href = %s; return null;" % json.dumps(remote.origin + "/other.html"))
            self.app.wait_loaded(remote.origin)
            self.app.run("window.open(%s); return null;" % json.dumps(remote.origin + "/other.html?popup"))
            self.app.wait_loaded(remote.origin, window="content-0")
            self.app.run("window.kept = opener.invoke; opener.location.href = 'app://localhost/index.html';"
                         " return null;", window="content-0")
            self.app.wait_loaded("app://localhost/index.html")
            late = "new Promise((_, reject) => setTimeout(() => reject('NO REPLY'), 5000))"
            self.assertEqual(self.app.settle("Promise.race([kept('record', {tag: 'kept'}), %s])" % late,
                                             window="content-0"),
                             {"rejected": "this invoke belongs to a page that is no longer shown", "type": "string"})
            self.assertEqual(self.recorded(), [])

    def test_a_reload_during_a_long_call_never_hands_the_old_reply_to_the_new_page(self):
        self.app.run("window.__before_reload = true; window.__old = invoke('slow', {tag: 'old'});"
                     " location.reload(); return null;")
        self.app.wait_for("window.__before_reload === undefined && document.readyState === 'complete'")
        self.app.run("window.__new = invoke('slow', {tag: 'new'}).then(v => window.__got = v); return null;")
        # The old call's answer goes first: handed to the new page, it would
        # be the one the new call resolves with.
        self.assertEqual(self.app.settle("invoke('release', {tag: 'old'})"), {"ok": None})
        self.assertEqual(self.app.settle("invoke('release', {tag: 'new'})"), {"ok": None})
        self.app.wait_for("window.__got !== undefined")
        self.assertEqual(self.app.value("return window.__got;"), "new")

    def test_exit_after_a_delay_ends_the_program_with_its_status(self):
        self.assertEqual(self.app.settle("invoke('exit_later', {status: 3, ms: 300})"), {"ok": None})
        self.assertEqual(self.app.proc.wait(timeout=10), 3)

    def test_calls_carry_the_calling_window_label(self):
        self.assertEqual(self.app.settle("invoke('whoami')")["ok"],
                         {"label": "main"})
        self.app.run("window.open('app://localhost/index.html'); return null;")
        deadline = time.time() + 10
        reply = {}
        while time.time() < deadline:
            reply = self.app.run("return (await invoke('whoami')).label;", window="content-0")
            if reply.get("ok") == "content-0":
                break
            time.sleep(0.2)
        self.assertEqual(reply.get("ok"), "content-0")


def right_click(title, log):
    """Right-clicks the window titled `title` (a pattern) and returns the first
    line the menu log gets, or None when no menu shows."""
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                            capture_output=True, text=True, check=True, timeout=20).stdout.split()[0]
    subprocess.run(["xdotool", "mousemove", "--window", window, "200", "200", "click", "3"], check=True, timeout=10)
    deadline = time.time() + 10
    while time.time() < deadline and not (os.path.exists(log) and os.path.getsize(log)):
        time.sleep(0.1)
    if not os.path.exists(log):
        return None
    with open(log) as f:
        return json.loads(f.readline())


class ContextMenu(unittest.TestCase):
    """A real right-click in the window; the programs log which stock actions
    the menu still offers just before it shows."""

    def menu_after_right_click(self, program, title, url, extra_env):
        with tempfile.TemporaryDirectory() as home:
            log = os.path.join(home, "menu.log")
            app = Driven(program, home, dict(extra_env, VELMORRANE_TEST_MENU_LOG=log))
            try:
                app.wait_loaded(url)
                menu = right_click(title, log)
                subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
                self.assertIsNotNone(menu, "no context menu was shown")
                return menu
            finally:
                app.close()

    def test_the_menu_offers_no_navigation_or_inspector_unless_in_development(self):
        hidden = {"back", "forward", "stop", "reload", "inspect"}
        cases = [
            ("installer", ARGS.installer, "Velmorrane Installer", "app://localhost/index.html", {}, False),
            ("shell app", ARGS.shell_app, "Shell Test", "app://localhost/index.html", {}, False),
            ("development build", ARGS.shell_app, "Shell Test", "app://localhost/index.html",
             {"VELMORRANE_TEST_DEVELOPMENT": "1"}, True),
        ]
        for name, program, title, url, env, development in cases:
            with self.subTest(name):
                menu = self.menu_after_right_click(program, title, url, env)
                self.assertEqual(menu["window"], "main")
                left = set(menu["actions"]) & hidden
                if development:
                    self.assertIn("reload", left, menu)
                    self.assertIn("inspect", left, menu)
                else:
                    self.assertEqual(left, set(), menu)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--shell-app", required=True)
    parser.add_argument("--remote", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
