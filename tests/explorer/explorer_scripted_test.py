#!/usr/bin/env python3
"""The real explorer under Xvfb, driven line by line: windows that an edge
page opens by itself, the web inspector, and the context menu under a real
right-click. A loopback HTTP server stands in for the edge.

Usage: explorer_scripted_test.py DRIVER [unittest arguments]
"""
import functools
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from window_test import Driven, right_click  # noqa: E402

DRIVER = None

# Opens one window on load, one from a timer it sets then, and one after
# awaiting a fetch, each at its own size.
SCRIPTED_PAGE = """<!doctype html><title>Scripted</title><script>
addEventListener('load', () => {
  window.opened = [!!window.open('/popup.html?on-load', '_blank', 'width=520,height=410')];
  setTimeout(async () => {
    window.opened.push(!!window.open('/popup.html?timer', '_blank', 'width=430,height=330'));
    const size = await (await fetch('/size.json')).json();
    window.opened.push(!!window.open('/popup.html?fetched', '_blank', `width=${size.width},height=${size.height}`));
  }, 50);
});
</script><p>scripted"""

# Its size when it first draws.
POPUP_PAGE = """<!doctype html><title>Pop-up</title><script>
window.first_frame = new Promise((r) => requestAnimationFrame(() => r([innerWidth, innerHeight])));
</script><p>pop-up"""

PLAIN_PAGE = "<!doctype html><title>Edge home</title><body style='height:100vh'><p>home"


class Edge:
    """The edge's pages on 127.0.0.1; counts the requests for each path."""

    def __init__(self, root):
        self.folder = os.path.join(root, "edge")
        os.makedirs(self.folder)
        pages = {"scripted.html": SCRIPTED_PAGE, "popup.html": POPUP_PAGE, "index.html": PLAIN_PAGE,
                 "size.json": json.dumps({"width": 610, "height": 370})}
        for name, text in pages.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(text)
        self.requests = {}
        self.changed = threading.Condition()
        edge = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                with edge.changed:
                    path = self.path.split("?")[0]
                    edge.requests[path] = edge.requests.get(path, 0) + 1
                    edge.changed.notify_all()
                if path == "/to-file":
                    # The engine ends the web process on this redirect.
                    self.send_response(302)
                    self.send_header("Location", "file:///etc/hostname")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                super().do_GET()

            def log_message(self, *args):
                pass

        self.handler = functools.partial(Handler, directory=self.folder)
        self.port = 0
        self.serve()

    def serve(self):
        """Listens (again) on its port."""
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), self.handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def wait_requests(self, path, count, seconds=20):
        with self.changed:
            return self.changed.wait_for(lambda: self.requests.get(path, 0) >= count, timeout=seconds)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def top_windows():
    """Top-level windows as {title: [(width, height), ...]}."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    found = {}
    for title, w, h in re.findall(r'"([^"]*)": \([^)]*\)\s+(\d+)x(\d+)', tree):
        found.setdefault(title, []).append((int(w), int(h)))
    return found


class ExplorerScripted(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.root.name, "home")
        self.edge = Edge(self.root.name)
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.close()
        self.edge.close()
        self.root.cleanup()

    def start(self, page, loaded=True, **env):
        """The explorer on an installed edge whose home page is `page`."""
        os.makedirs(os.path.join(self.home, ".velmorrane"), exist_ok=True)
        with open(os.path.join(self.home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": self.edge.port}, f)
        # The edge's root serves `page`.
        os.replace(os.path.join(self.edge.folder, page), os.path.join(self.edge.folder, "index.html"))
        self.app = Driven(DRIVER, self.home, env)
        self.main_url = "http://127.0.0.1:%d/" % self.edge.port
        if loaded:
            self.app.wait_loaded(self.main_url)

    def test_windows_a_page_opens_by_itself_come_in_order_at_their_size(self):
        self.start("scripted.html")
        expected = [("on-load", [520, 410]), ("timer", [430, 330]), ("fetched", [610, 370])]
        for n, (query, size) in enumerate(expected):
            label = "content-%d" % n
            with self.subTest(label):
                self.app.wait_loaded(self.main_url + "popup.html?" + query, window=label)
                self.assertEqual(self.app.value("return await first_frame;", label), size)
                self.assertEqual(self.app.value("return [innerWidth, innerHeight];", label), size)
        self.assertEqual(self.app.value("return [window.opened, await invoke('window.list', {})];"),
                         [[True, True, True], ["content-0", "content-1", "content-2", "main"]])
        self.assertEqual(sorted(top_windows().get("popup.html", [])), [(430, 330), (520, 410), (610, 370)])

    def test_the_inspector_opens_attached_to_the_main_view_and_toggles(self):
        self.start("index.html", VELMORRANE_DEVTOOLS="1")
        # Docked into the window, the inspector takes room from the page.
        self.app.wait_for("innerHeight < 800 && innerWidth === 1200")
        self.assertEqual(top_windows().get("Velmorrane"), [(1200, 800)])
        self.assertEqual(self.app.settle("invoke('webview.toggle_inspector', {})"), {"ok": None})
        self.app.wait_for("innerHeight === 800")
        self.assertEqual(self.app.settle("invoke('webview.toggle_inspector', {})"), {"ok": None})
        self.app.wait_for("innerHeight < 800")

    def test_without_devtools_no_inspector_until_asked(self):
        self.start("index.html")
        self.assertEqual(self.app.value("return [innerWidth, innerHeight];"), [1200, 800])
        self.assertEqual(self.app.settle("invoke('webview.toggle_inspector', {})"), {"ok": None})
        self.app.wait_for("innerHeight < 800")

    def test_the_context_menu_offers_reload_and_reloads(self):
        log = os.path.join(self.root.name, "menu.log")
        self.start("index.html", VELMORRANE_TEST_MENU_LOG=log)
        self.assertTrue(self.edge.wait_requests("/", 1))
        menu = right_click("^Velmorrane$", log)
        self.assertIsNotNone(menu, "no context menu was shown")
        self.assertEqual(menu["window"], "main")
        self.assertIn("reload", menu["actions"])
        self.assertIn("inspect", menu["actions"])
        # Back and Forward have nothing to go to, so the first item the keys
        # reach is Reload.
        subprocess.run(["xdotool", "key", "Down", "Return"], check=True, timeout=10)
        self.assertTrue(self.edge.wait_requests("/", 2), self.edge.requests)
        self.app.wait_for("performance.getEntriesByType('navigation')[0].type === 'reload'")

    def test_a_main_window_given_up_comes_back_on_reload_and_by_the_link_in_its_notice(self):
        log = os.path.join(self.root.name, "menu.log")
        self.start("index.html", VELMORRANE_TEST_MENU_LOG=log)
        for way in ("reload", "link"):
            with self.subTest(way):
                # Its own page ends the web process as it loads, four times.
                for _ in range(4):
                    self.app.wait_for("!window.before && document.readyState === 'complete' && "
                                      "location.href === %s" % json.dumps(self.main_url))
                    self.app.value("window.before = true; setTimeout(() => { location.href = '/to-file'; }, 50);"
                                   "return 1;")
                self.app.wait_for("location.protocol === 'data:' && document.readyState === 'complete'")
                self.assertIn("its web process ended more than 3 times within a minute",
                              self.app.value("return document.body.innerText;"))
                asked = self.edge.requests.get("/", 0)
                if way == "reload":
                    if os.path.exists(log):
                        os.remove(log)
                    menu = right_click("^Velmorrane$", log)
                    self.assertIsNotNone(menu, "no context menu was shown")
                    self.assertEqual(menu["window"], "main")
                    self.assertIn("reload", menu["actions"])
                    subprocess.run(["xdotool", "key", "r"], check=True, timeout=10)
                else:
                    self.app.value("document.querySelector('a').click(); return 1;")
                self.assertTrue(self.edge.wait_requests("/", asked + 1), self.edge.requests)
                self.app.wait_loaded(self.main_url)
                self.assertEqual(self.app.settle("invoke('app.name')"), {"ok": "Velmorrane"})


    def test_a_main_window_whose_edge_was_not_up_loads_it_on_reload_and_by_the_link(self):
        log = os.path.join(self.root.name, "menu.log")
        for way in ("reload", "link"):
            with self.subTest(way):
                # The edge is not up yet: main says why and offers to try again.
                self.edge.close()
                if self.app:
                    self.app.close()
                self.start("index.html", loaded=False,
                           VELMORRANE_TEST_MENU_LOG=log)
                self.app.wait_for("location.protocol === 'data:' && document.readyState === 'complete'")
                text = self.app.value("return [document.body.innerText, typeof window.invoke];")
                self.assertIn("This page could not be loaded: ", text[0])
                self.assertIn("Load the page again", text[0])
                self.assertEqual(text[1], "undefined", "a notice has no bridge")
                self.edge.serve()
                if way == "reload":
                    if os.path.exists(log):
                        os.remove(log)
                    menu = right_click("^Velmorrane$", log)
                    self.assertIsNotNone(menu, "no context menu was shown")
                    self.assertIn("reload", menu["actions"])
                    subprocess.run(["xdotool", "key", "r"], check=True, timeout=10)
                else:
                    self.app.value("document.querySelector('a').click(); return 1;")
                self.app.wait_loaded(self.main_url)
                self.assertEqual(self.app.settle("invoke('app.name')"), {"ok": "Velmorrane"})


def main():
    global DRIVER
    DRIVER = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
