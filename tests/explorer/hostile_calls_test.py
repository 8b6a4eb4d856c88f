#!/usr/bin/env python3
"""Calls a page does not wait for, and calls too large to take, in the real
explorer under Xvfb.

The flood: an edge pop-up asks for a pop-up menu every 20 ms without waiting
for the answers, for several seconds. Meanwhile "main" calls the bridge again
and again, each call once the one before is answered: every one of them is
answered while the flood still goes on, and every call of the flood is
answered too, most of them as menus a newer request replaced.

The huge call: an outside pop-up (127.0.0.2) calls with a 256 MB argument.
The page's process refuses it with the UI process's own error for a request
past 1 MiB, and the UI process never sees it: its resident memory stays
within a few MB. Calls just past the bounds in UTF-8 only (not in UTF-16
units) are refused the same way, and a call within them reaches the UI
process. A page that replaced JSON.parse still gets its answers and
refusals as they were sent.

Usage: hostile_calls_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, run_driver, step)
from hostile_menus_test import vm  # noqa: E402  (VmRSS of a process)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

MIB = 1024 * 1024
# What the UI process may grow by around the huge call (a copy of it would
# be 256 MB and more).
RSS_SLACK = 8 * MIB
TOO_LONG = "invalid request: request longer than 1048576 bytes"
NAME_TOO_LONG = "invalid request: the command name is empty or too long"
FLOOD_SECONDS = 8

EDGE_PAGE = "<!doctype html><title>Edge home</title><h1>Home server</h1>"
PLAIN_PAGE = "<!doctype html><title>Plain</title><p>plain"

# In the flooding pop-up: a menu of as many entries as one may show (four
# submenus of the same 255 items), then menu.popup every 20 ms, never
# waiting.
FLOOD = """
const menu = await invoke('menu.create', {kind: 'menu'});
const items = [];
for (let i = 0; i < 255; i++) items.push(await invoke('menu.create', {kind: 'item', text: 'Entry ' + i}));
for (let s = 0; s < 4; s++) {
  const submenu = await invoke('menu.create', {kind: 'submenu', text: 'Level ' + s});
  await invoke('menu.append', {id: menu, item: submenu});
  for (const item of items) await invoke('menu.append', {id: submenu, item});
}
window.flood = {sent: 0, answered: 0, errors: [], end: Date.now() + %(ms)d};
const timer = setInterval(() => {
  if (Date.now() >= flood.end) return clearInterval(timer);
  flood.sent++;
  invoke('menu.popup', {id: menu, x: 10, y: 10}).then(
    () => flood.answered++,
    (e) => { flood.answered++; if (flood.errors.length < 3) flood.errors.push(String(e)); });
}, 20);
return 1;
""" % {"ms": FLOOD_SECONDS * 1000}

# In main, while the flood goes on: one call after another, each once the one
# before is answered, until a second before the flood ends. Each must be
# answered before it ends: how many were, and how many only after.
MAIN_DURING = """
const flood = window.flooder.flood;
let before = 0, after = 0;
while (Date.now() < flood.end - 1000) {
  const answer = await call('app.name');
  if (answer !== 'OK:"Velmorrane"') return answer;
  if (Date.now() < flood.end) before++; else after++;
  await new Promise((r) => setTimeout(r, 100));
}
return {before: before >= 10, after};
"""

# Every call of the flood answered, with no error.
FLOOD_DONE = "return {answered: flood.answered === flood.sent, many: flood.sent > 100, errors: flood.errors};"
FLOOD_SETTLED = "return Date.now() > flood.end && flood.answered === flood.sent;"

# A call of `command` with `args`; its answer, or the error it was refused with.
ASK = """
const ask = async (command, args) => {
  try { await invoke(command, args); return 'answered'; } catch (e) { return String(e); }
};
"""


def run(root, env_base):
    edge_dir = os.path.join(root, "edge")
    outside_dir = os.path.join(root, "outside")
    os.makedirs(edge_dir)
    os.makedirs(outside_dir)
    for folder, name, text in ((edge_dir, "index.html", EDGE_PAGE), (edge_dir, "flood.html", PLAIN_PAGE),
                               (outside_dir, "outside.html", PLAIN_PAGE)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    rss = {}
    ui = {}

    def on_step(name):
        if name in ("before-huge", "huge") and "pid" in ui:
            rss[name] = vm(ui["pid"], "VmRSS")

    with harness.site("127.0.0.1", edge_dir) as port, harness.site("127.0.0.2", outside_dir) as outside:
        edge = f"http://127.0.0.1:{port}"
        out = f"http://127.0.0.2:{outside}"
        env = dict(env_base, HOME=harness.edge_home(root, "home", port))
        steps = [
            step("open", "main", f"""window.flooder = window.open('{edge}/flood.html', '_blank');
                                     window.outside = window.open('{out}/outside.html', '_blank');
                                     return [!!flooder, !!outside];"""),
            step("flood", "content-0", FLOOD),
            step("main-during", "main", MAIN_DURING),
            step("flood-done", "content-0", FLOOD_DONE, FLOOD_SETTLED),
            # The huge call, from a page no grant admits.
            step("before-huge", "content-1", "window.big = 'x'.repeat(256 * 1024 * 1024); return big.length;"),
            step("huge", "content-1", ASK + "return await ask('app.name', {big});"),
            step("drop-huge", "content-1", "window.big = null; return 1;"),
            # Past the bounds in UTF-8 only, and within them.
            step("bounds", "main", ASK + """
                 return {
                   utf8_past: await ask('app.name', {big: '\\u00e9'.repeat(600 * 1024)}),
                   within: await ask('app.name', {big: 'x'.repeat(1000 * 1000)}),
                   name_past: await ask('x'.repeat(257), {}),
                   utf8_name_past: await ask('\\u00e9'.repeat(129), {}),
                   name_within: await ask('\\u00e9'.repeat(128), {}),
                 };"""),
            # A page that replaced JSON.parse still gets its answers as sent.
            step("own-parse", "content-0", """
                 JSON.parse = () => 'the page\\'s own';
                 return [await invoke('app.name', {}), await invoke('menu.items', {id: 0}).catch(String)];"""),
            {"name": "end", "exit": 0}]
        results, status, stderr = harness.run_driver(env, steps, on_step,
                                                     started=lambda proc: ui.update(pid=proc.pid))

    check("pop-ups opened", results.get("open"), [True, True])
    check("flood started", results.get("flood"), 1)
    check("main answered throughout the flood", results.get("main-during"), {"before": True, "after": 0})
    check("every call of the flood answered", results.get("flood-done"),
          {"answered": True, "many": True, "errors": []})
    check("the huge argument made", results.get("before-huge"), 256 * MIB)
    check("the huge call refused in the page's process", results.get("huge"), TOO_LONG)
    grown = rss.get("huge", 0) - rss.get("before-huge", 0)
    check("the UI process never held the huge call", ("before-huge" in rss and "huge" in rss and grown <= RSS_SLACK,
                                                      grown // MIB), (True, grown // MIB))
    bounds = results.get("bounds") or {}
    check("arguments past 1 MiB in UTF-8 only", bounds.get("utf8_past"), TOO_LONG)
    check("a name past 256 bytes", bounds.get("name_past"), NAME_TOO_LONG)
    check("a name past 256 bytes in UTF-8 only", bounds.get("utf8_name_past"), NAME_TOO_LONG)
    within = str(bounds.get("within"))
    check("arguments within the bound reach the UI process", "unknown argument" in within, True)
    name_within = str(bounds.get("name_within"))
    check("a name within the bound reaches the UI process",
          name_within.startswith("Command ") and name_within != NAME_TOO_LONG, True)
    check("answers read with the parse taken at start", results.get("own-parse"),
          ["Velmorrane", "invalid args `id` for command `menu.items`: this page has no native object 0"])
    check("exit status", status, 0)
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(stderr)


if __name__ == "__main__":
    sys.exit(harness.run_on_display(run))
