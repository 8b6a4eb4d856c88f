#!/usr/bin/env python3
"""The wizard in the installer's own window, inside the engine's sandbox
(tests/sandbox/run-in-sandbox.sh), where a real Express install can run: steps
0 to 4 through the page's controls, Express install until the completion panel
with the edge answering, then "Remove home server" answered No and Yes on the
native question with real key presses. A hostile road: the window closed while
Express install is held at the database service's start (by the launchctl
stand-in), then a new window finishing the job.

The sandbox gives real PostgreSQL, Caddy and the test gateway, the macOS
stand-ins and a HOME of its own; this script starts an X server of the
sandbox's own and the installer with its resources beside it, as a packaged
program has them. There is no window manager: the page is driven by DOM
events through the test driver, the question by key presses (xdotool).

    run-in-sandbox.sh -- python3 sandbox_window_test.py \\
        --installer build/tests/velmorrane-installer-gui-driven --out DIR
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests")
sys.path[:0] = [os.path.join(TESTS, "window"), os.path.join(TESTS, "page")]
import page_window_test as page_test  # noqa: E402  (its options, screenshots and main)
from window_test import Driven  # noqa: E402
import x11  # noqa: E402  (the close button's request)

# The sandbox has its own /tmp and network namespace: a fixed display clashes with nothing.
DISPLAY = ":7"
HOST = "velmorrane.localhost"
POSTGRES_PORT, GATEWAY_PORT, EDGE_PORT = 35432, 38080, 35480
SERVICE_PROGRAMS = {"postgres", "caddy", "velmorrane-gateway"}
WINDOW_TITLE = "Velmorrane Installer"
REMOVE_TITLE = "Remove home server"
# Waits are bounds for a busy machine, not speed checks.
INSTALL_SECONDS = 300
STEP_SECONDS = 60

CARD = "document.querySelector('.installer-deployment-card')"
ERROR_LINE = "document.querySelector('.card-content > .installer-error-text')"
COMPLETE = "document.querySelector('.installer-install-complete')"
EXPRESS = "document.querySelector('.installer-device-block > button.btn:not(.installer-btn-secondary)')"
REMOVE = "document.querySelector('.installer-remove-self-hosted')"
SUCCESS = "document.querySelector('.card-content > .installer-success-detail')"


def primary_nav(nth=0):
    return ("document.querySelectorAll('.installer-wizard-nav')[%d]"
            ".querySelector('button.btn:not(.installer-btn-secondary)')" % nth)


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def start_display():
    server = subprocess.Popen(["Xvfb", DISPLAY, "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket_path = "/tmp/.X11-unix/X" + DISPLAY[1:]
    wait_until(lambda: os.path.exists(socket_path), 30, "Xvfb on " + DISPLAY)
    return server


def packaged_installer(program):
    """The driven installer in a folder of its own with what a packaged program
    carries beside it: its web extension and its resources (bundled files)."""
    folder = "/tmp/installer"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy2(program, copy)
    shutil.copytree(os.path.join(os.path.dirname(program), "webkit-extensions"),
                    os.path.join(folder, "webkit-extensions"))
    resources = os.path.join(folder, "resources")
    shutil.copytree(os.environ["VELMORRANE_SANDBOX_BUNDLED"], os.path.join(resources, "bundled"), symlinks=True)
    return copy


def port_open(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def port_opens(port, seconds=60):
    """Whether `port` takes a connection within `seconds`: a service the
    install started may still be coming up on a busy machine."""
    end = time.time() + seconds
    while not port_open(port):
        if time.time() > end:
            return False
        time.sleep(0.2)
    return True


def http_get(host, path):
    try:
        with urllib.request.urlopen("http://%s:%d%s" % (host, EDGE_PORT, path), timeout=10) as reply:
            return reply.status, reply.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, ""
    except OSError as e:
        return None, str(e)


def service_processes():
    """Processes of the home server still alive: its programs, or a launchd
    job's supervisor."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        names = {os.path.basename(arg.split(":")[0].strip()) for arg in argv[:2]}
        if names & SERVICE_PROGRAMS or "__supervise" in argv:
            found.append((int(pid), " ".join(argv).strip()))
    return found


def x_windows(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout
    return [int(line) for line in out.split()]


def answer_question(title, keys, seconds=STEP_SECONDS):
    """Answers the native question titled `title` with a key press, pressing
    again until it closes (with no window manager, the first press may come
    before the question has the keyboard)."""
    deadline = time.monotonic() + seconds
    while not x_windows(title):
        if time.monotonic() > deadline:
            raise AssertionError("the question %r never showed" % title)
        time.sleep(0.2)
    while time.monotonic() < deadline:
        windows = x_windows(title)
        if not windows:
            return
        subprocess.run(["xdotool", "windowfocus", "--sync", str(windows[0])], timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], timeout=10, check=True)
        closes = time.monotonic() + 2
        while x_windows(title) and time.monotonic() < closes:
            time.sleep(0.1)
    raise AssertionError("the question %r stayed open" % title)


def close_window(title):
    """What the window's close button does, as a window manager sends it."""
    windows = x_windows(title)
    if not windows:
        raise AssertionError("no window titled %r" % title)
    x11.ask_to_close(DISPLAY, windows[0])


class ExpressInstallInWindow(unittest.TestCase):
    """The tests share one sandbox and run in name order: the hostile road
    installs again over what the removal left."""

    @classmethod
    def setUpClass(cls):
        os.environ.update(DISPLAY=DISPLAY, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1")
        cls.display = start_display()
        cls.program = packaged_installer(page_test.ARGS.installer)
        cls.home = os.environ["HOME"]
        cls.data_dir = os.path.join(cls.home, "VelmorraneData")
        os.makedirs(cls.data_dir, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.terminate()
        cls.display.wait()

    def setUp(self):
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.close()

    def open_window(self):
        app = Driven(self.program, self.home)
        self.apps.append(app)
        app.wait_for(CARD, seconds=STEP_SECONDS)
        app.value("window.alerted = false; window.alert = () => { window.alerted = true; };")
        return app

    # ---- the page, through DOM events --------------------------------

    @staticmethod
    def click(app, element):
        app.value("const e = %s; if (!e) throw new Error('nothing to click'); e.click(); return null;" % element)

    @staticmethod
    def type_into(app, selector, text):
        app.value("""
            const field = document.querySelector(%s);
            field.value = %s;
            field.dispatchEvent(new Event('input', {bubbles: true}));
            return null;""" % (json.dumps(selector), json.dumps(text)))

    def shot(self, app, name, element=None):
        if not name:
            return
        if element:
            app.value("%s.scrollIntoView({block: 'start'}); return null;" % element)
        time.sleep(0.7)  # the window repaints before the screen is read
        page_test.screenshot(name)

    def walk_to_step_4(self, app, shots=True):
        name = (lambda n: n) if shots else (lambda n: None)
        # Step 0: the home server card and this sandbox's real plan.
        self.click(app, CARD)
        app.wait_for("document.querySelector('.installer-prerequisites__status--ready')", seconds=STEP_SECONDS)
        self.assertIn("Ready for liftoff",
                      app.value("return document.querySelector('.installer-prerequisites__status').textContent;"))
        self.click(app, "document.querySelector('.velmorrane-advanced-settings .velmorrane-accordion__summary')")
        app.wait_for("document.querySelector('.velmorrane-advanced-settings.velmorrane-accordion--open')")
        self.assertEqual(app.value("return document.querySelector('#installer-edge-hostname').value;"), HOST)
        self.shot(app, name("window-step-0-hosting.png"))
        app.wait_for("%s.getAttribute('aria-disabled') !== 'true'" % primary_nav())
        self.click(app, primary_nav())

        # Step 1: the three addresses typed in.
        app.wait_for("document.querySelector('#installer-device-ip-2')", seconds=STEP_SECONDS)
        for index, address in enumerate(["100.64.0.1", "100.64.0.2", "100.64.0.3"]):
            self.type_into(app, "#installer-device-ip-%d" % index, address)
        self.shot(app, name("window-step-1-devices.png"))
        self.click(app, primary_nav())

        # Step 2: identities generated by the core.
        app.wait_for("!document.querySelector('#installer-device-ip-0')", seconds=STEP_SECONDS)
        self.click(app, primary_nav())
        app.wait_for("document.querySelectorAll('.installer-peer-block').length === 3", seconds=STEP_SECONDS)
        self.shot(app, name("window-step-2-identities.png"))
        self.click(app, primary_nav(1))

        # Step 3: this computer's data folder, picked in the core's folder tree.
        app.wait_for("document.querySelector('.installer-device-picker__choice, #installer-data-root-manual')",
                     seconds=STEP_SECONDS)
        if app.value("return Boolean(document.querySelector('.installer-device-picker__choice'));"):
            self.click(app, "document.querySelector('.installer-device-picker__choice')")
        app.wait_for("document.querySelector('#installer-data-root-manual')", seconds=STEP_SECONDS)
        labelled = "[...document.querySelectorAll('.velmorrane-path-tree__label')].find((b) => b.title === %s)"
        app.wait_for(labelled % json.dumps(self.home), seconds=STEP_SECONDS)
        self.click(app, ("%s.parentElement.querySelector('button.velmorrane-path-tree__toggle')"
                         % (labelled % json.dumps(self.home))))
        app.wait_for(labelled % json.dumps(self.data_dir), seconds=STEP_SECONDS)
        self.click(app, labelled % json.dumps(self.data_dir))
        app.wait_for("document.querySelector('#installer-data-root-manual').value === %s" % json.dumps(self.data_dir))
        self.shot(app, name("window-step-3-storage.png"), "document.querySelector('.installer-storage-block')")
        self.click(app, primary_nav())

        # Step 4.
        app.wait_for("document.querySelector('.installer-uninstall-block')", seconds=STEP_SECONDS)
        app.wait_for("%s.getAttribute('aria-disabled') !== 'true'" % EXPRESS, seconds=STEP_SECONDS)
        self.shot(app, name("window-step-4.png"))

    def express_install(self, app):
        self.click(app, EXPRESS)
        app.wait_for("%s || %s" % (COMPLETE, ERROR_LINE), seconds=INSTALL_SECONDS)
        self.assertIsNone(app.value("return %s?.textContent ?? null;" % ERROR_LINE))
        details = app.value("return document.querySelector('.installer-install-complete__details').textContent;")
        installed = os.path.join(self.home, "Applications/Velmorrane.app")
        self.assertIn("Installed Velmorrane app at %s." % installed, details)

    def assert_edge_answers(self):
        for port in (POSTGRES_PORT, GATEWAY_PORT, EDGE_PORT):
            self.assertTrue(port_opens(port), port)
        status, body = http_get("127.0.0.1", "/")
        self.assertEqual(status, 200, body)
        self.assertIn("velmorrane-test-web", body)
        # By its host name, through the sandbox's hosts file as the install wrote it.
        self.assertEqual(http_get(HOST, "/api/health")[0], 200)
        self.assertIn("velmorrane-test-web", http_get(HOST, "/")[1])

    # ---- the tests ---------------------------------------------------

    def test_1_steps_0_to_4_express_install_and_removal(self):
        app = self.open_window()
        self.walk_to_step_4(app)
        self.express_install(app)
        self.assert_edge_answers()
        self.click(app, "document.querySelector('.installer-install-complete__details summary')")
        self.shot(app, "window-install-complete.png", COMPLETE)

        # "Remove home server", answered No: nothing changes.
        self.click(app, REMOVE)
        answer_question(REMOVE_TITLE, "alt+n")
        app.wait_for("%s.getAttribute('aria-disabled') !== 'true'" % REMOVE)
        self.assertTrue(app.value("return Boolean(%s);" % COMPLETE))
        self.assertIsNone(app.value("return %s?.textContent ?? null;" % SUCCESS))
        self.assert_edge_answers()

        # Answered Yes: everything of the home server stops and goes.
        self.click(app, REMOVE)
        answer_question(REMOVE_TITLE, "alt+y")
        app.wait_for("%s || %s" % (SUCCESS, ERROR_LINE), seconds=INSTALL_SECONDS)
        self.assertIsNone(app.value("return %s?.textContent ?? null;" % ERROR_LINE))
        self.assertTrue(app.value("return %s.textContent;" % SUCCESS).startswith(
            "Stopped and removed Velmorrane background services "))
        self.assertFalse(app.value("return Boolean(%s);" % COMPLETE))
        self.assertEqual(service_processes(), [])
        for port in (POSTGRES_PORT, GATEWAY_PORT, EDGE_PORT):
            self.assertFalse(port_open(port), port)
        agents = os.path.join(self.home, "Library/LaunchAgents")
        self.assertEqual(os.listdir(agents) if os.path.isdir(agents) else [], [])
        self.assertFalse(app.value("return window.alerted;"))
        self.shot(app, "window-home-server-removed.png", SUCCESS)

    def test_2_window_closed_during_express_install_then_a_new_window_finishes(self):
        # The launchctl stand-in holds the installation where it starts the
        # database's service, so the window is certainly closed while Express
        # install runs.
        state = os.environ["VELMORRANE_SANDBOX_STATE"]
        hold, held = os.path.join(state, "hold-load"), os.path.join(state, "load-held")
        with open(hold, "w") as f:
            f.write("app.velmorrane.postgres")
        try:
            app = self.open_window()
            self.walk_to_step_4(app, shots=False)
            self.click(app, EXPRESS)
            wait_until(lambda: os.path.exists(held), STEP_SECONDS, "the installation to reach its services")
            self.assertEqual(app.value("return [Boolean(%s), %s.textContent];" % (COMPLETE, EXPRESS)),
                             [False, "Installing…"], "Express install was no longer running")
            close_window(WINDOW_TITLE)
            try:
                status = app.proc.wait(timeout=STEP_SECONDS)
            except subprocess.TimeoutExpired:
                self.fail("the program did not end when its window closed")
            self.assertEqual(status, 0, app.proc.stderr.read())
            app.proc.stdin.close()
        finally:
            os.unlink(hold)
        # The held `load` of the ended installation goes on by itself; the new
        # window starts once it has.
        wait_until(lambda: not os.path.exists(held), STEP_SECONDS, "the held service start to go on")

        again = self.open_window()
        self.walk_to_step_4(again, shots=False)
        self.express_install(again)
        self.assert_edge_answers()


if __name__ == "__main__":
    page_test.main()
