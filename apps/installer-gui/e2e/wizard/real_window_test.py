#!/usr/bin/env python3
"""The wizard in the installer's own window under Xvfb, with the real core: the
home-server card loads this machine's real install plan, the checklist and the
advanced settings draw, a host name typed in stays text, and Next stays
disabled while the plan is not ready; the web view's own keyboard handling
(key presses through the X server) reaches and presses the push buttons and
skips a disabled one. The installer must embed the built page.

    xvfb-run -a -s "-screen 0 1024x768x24" python3 real_window_test.py \\
        --installer build/tests/velmorrane-installer-gui-driven --out DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests")
sys.path[:0] = [os.path.join(TESTS, "window"), os.path.join(TESTS, "page")]
import page_window_test as page_test  # noqa: E402  (its options, screenshots and main)
from window_test import Driven  # noqa: E402

HOSTILE = "<img src=x onerror=alert(1)>"
WINDOW_TITLE = "Velmorrane Installer"
# What has focus: a push button by its label, anything else by its tag and classes.
FOCUSED = """(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    return el.matches('button.btn') ? el.textContent.trim() : el.tagName + '.' + [...el.classList].join('.');
})()"""


def press(key):
    """One key press into the installer's window (there is no window manager to give it the keyboard)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE],
                         capture_output=True, text=True, timeout=10).stdout.split()
    if not out:
        raise AssertionError("no window titled %r" % WINDOW_TITLE)
    subprocess.run(["xdotool", "windowfocus", "--sync", out[0]], timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], timeout=10, check=True)


class WizardInWindow(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmorrane-wizard-window-")
        self.app = Driven(page_test.ARGS.installer, self.home)
        self.app.wait_for("document.querySelector('.installer-deployment-card')")

    def tearDown(self):
        self.app.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def test_step_0_shows_the_real_plan_and_keeps_typed_text_as_text(self):
        app = self.app
        app.value("window.alerted = false; window.alert = () => { window.alerted = true; };")
        next_disabled = ("return document.querySelector('.installer-wizard-nav button.btn')"
                         ".getAttribute('aria-disabled') === 'true';")
        self.assertTrue(app.value(next_disabled))
        app.value("document.querySelector('.installer-deployment-card').click();")
        app.wait_for("document.querySelector('.installer-prerequisites__accordion')")
        core_plan = app.settle("invoke('get_install_plan_cmd', {})")["ok"]
        labels = app.value("return [...document.querySelectorAll('.installer-prerequisites__item-head strong')]"
                           ".map((e) => e.textContent);")
        self.assertEqual(labels, [action["label"] for action in core_plan["actions"]])
        if not core_plan["ready"]:
            self.assertTrue(app.value(next_disabled))
            self.assertTrue(app.value("return document.querySelector('.installer-prerequisites__status')"
                                      ".classList.contains('installer-prerequisites__status--blocked');"))

        app.value("document.querySelector('.velmorrane-advanced-settings .velmorrane-accordion__summary').click();")
        app.wait_for("document.querySelector('.velmorrane-advanced-settings.velmorrane-accordion--open')")
        self.assertEqual(app.value("return document.querySelector('#installer-edge-hostname').value;"),
                         "velmorrane.localhost")
        app.value("""
            const field = document.querySelector('#installer-edge-hostname');
            field.value = %s;
            field.dispatchEvent(new Event('input', {bubbles: true}));""" % repr(HOSTILE))
        self.assertEqual(app.value("return document.querySelector('#installer-edge-hostname').value;"), HOSTILE)
        self.assertEqual(app.value("return document.querySelectorAll('.installer-wizard img').length;"), 0)
        self.assertFalse(app.value("return window.alerted;"))
        app.value("window.scrollTo(0, document.querySelector('.velmorrane-advanced-settings').offsetTop);")
        time.sleep(0.5)  # let the window repaint before the screen is read
        page_test.screenshot("wizard-window-step-0.png")


    def tab_until(self, predicate):
        """Presses Tab until `predicate` holds for the focused element; gives what had focus on the way."""
        app = self.app
        seen = []
        for _ in range(60):
            before = app.value("document.activeElement.dataset.tabMark = '1'; return true;")
            self.assertTrue(before)
            press("Tab")
            # The key goes through the X server: wait until the focus has moved.
            app.wait_for("!document.activeElement.dataset.tabMark")
            seen.append(app.value("return %s;" % FOCUSED))
            if app.value("return Boolean(document.activeElement && (%s));" % predicate):
                return seen
        raise AssertionError("the tab key never reached %s; it went %r" % (predicate, seen))

    def test_the_keyboard_reaches_and_presses_the_push_buttons(self):
        app = self.app
        seen = self.tab_until("document.activeElement.matches('.installer-deployment-card')")
        self.assertNotIn("Next: Device discovery", seen)
        press("space")
        app.wait_for("document.querySelector('.installer-prerequisites__accordion')")
        # A ready plan offers Next; one that is not opens its checklist with Refresh plan.
        ready = app.value("return !document.querySelector('.installer-wizard-nav button.btn').disabled;")
        label = "Next: Device discovery" if ready else "Refresh plan"
        seen = self.tab_until("document.activeElement.textContent.trim() === %r" % label)
        if not ready:
            self.assertNotIn("Next: Device discovery", seen)
        self.assertTrue(app.value("return document.activeElement.matches(':focus-visible');"))
        # Pressed, Refresh plan asks the core for the plan again. (Its "checking"
        # status may never be drawn: redraws wait for the next frame, and a
        # quick answer comes before it.)
        app.value("""
            window.reloaded = false;
            const ask = window.invoke;
            Object.defineProperty(window, 'invoke', {configurable: true, value: (name, args) => {
                if (name === 'get_install_plan_cmd') window.reloaded = true;
                return ask(name, args);
            }});""")
        press("Return")
        app.wait_for("document.querySelector('#installer-device-ip-0')" if ready else "window.reloaded")


if __name__ == "__main__":
    page_test.main()
