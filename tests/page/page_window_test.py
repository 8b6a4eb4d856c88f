#!/usr/bin/env python3
"""The real page in the installer's own window under Xvfb: served from the
app's origin with the shell's bridge, it switches language from the picker,
keeps the choice across a reload, reaches the core through invoke(), and
draws the hero in two languages (screenshots in the output folder).
The installer must embed the built page (apps/installer-gui/dist)."""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from window_test import Driven  # noqa: E402

ARGS = None

HERO = "document.querySelector('.installer-hero h1')"


def screenshot(name):
    path = os.path.join(ARGS.out, name)
    subprocess.run(["import", "-window", "root", "-crop", "800x600+0+0", path], check=True)
    return path


class PageInWindow(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="velmorrane-page-")
        self.app = Driven(ARGS.installer, self.home)
        self.app.wait_for(HERO)

    def tearDown(self):
        self.app.close()

    def test_language_from_the_picker_survives_a_reload(self):
        app = self.app
        self.assertEqual(app.value("return location.origin + location.pathname;"), "app://localhost/index.html")
        self.assertEqual(app.value("return [document.title, %s.textContent];" % HERO),
                         ["Velmorrane Installer", "Triangle Installer"])
        screenshot("window-hero-en.png")

        app.value("""
            document.querySelector('.velmorrane-language-picker__trigger').click();
            document.querySelector('#installer-language-dropdown li#es a').click();""")
        app.wait_for("document.title === 'Instalador de Velmorrane'")
        self.assertEqual(app.value("return localStorage.getItem('velmorrane.locale');"), "es")

        app.value("window.beforeReload = true; location.reload();")
        app.wait_for("!window.beforeReload && %s && document.title === 'Instalador de Velmorrane'" % HERO)
        self.assertEqual(app.value("return %s.textContent;" % HERO), "Instalador del triángulo")
        self.assertEqual(app.value("return document.querySelector('.velmorrane-language-picker__trigger').textContent;"),
                         "🇪🇸")
        screenshot("window-hero-es.png")

    def test_the_page_reaches_the_core_through_the_shell(self):
        outcome = self.app.settle("invoke('get_install_plan_cmd', {})")
        self.assertIn("ok", outcome)
        self.assertIsInstance(outcome["ok"]["actions"], list)
        # A failing command rejects with the core's sentence itself.
        outcome = self.app.settle("invoke('list_storage_dir_children_cmd', {parent: '/no/such/folder'})")
        self.assertEqual(outcome.get("type"), "string")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--installer", required=True)
    parser.add_argument("--out", default=tempfile.gettempdir())
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.out, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
