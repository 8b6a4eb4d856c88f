#!/usr/bin/env python3
"""Calls a page does not wait for, and calls too large to take, in the real
explorer under Xvfb.

The flood: an edge pop-up asks for a pop-up menu every 20 ms without waiting
for the answers, for several seconds. Meanwhile "main" calls the bridge again
and again, each call once the one before is answered: every one of them is
answered while the flood still goes on, and every call of the flood is
answered too, most of them as menus a newer request replaced.

The huge call: an outside pop-up (127.0.0.2) calls with a 64 MiB argument.
The page's process refuses it with the UI process's own error for a request
past 1 MiB, and the UI process never sees it: its resident memory stays
within a few MB. The argument is made in the web process the pop-up shares
with main's page, and only as big as the check needs (a copy of it would
show in the UI process many times over), so that it slows that process no
more than it must. Calls just past the bounds in UTF-8 only (not in UTF-16
units) are refused the same way, and a call within them reaches the UI
process. A page that replaced JSON.parse still gets its answers and
refusals as they were sent.

Calls a page does not wait for: an edge pop-up sends 300 calls of 1 MiB
each, all at once, that the UI process answers at once. They wait in the
pop-up's own process and go a few at a time, so main's calls are answered
within a few seconds throughout, the UI process's resident memory grows by
at most 32 MB, and every one of the 300 is answered.

Pop-up menus from many windows: 20 edge pop-ups each ask for a 150-entry
pop-up menu every 20 ms; main's calls are answered within a few seconds
throughout (the longest wait is printed). Then 10 pop-ups each show a
200-entry pop-up menu every 400 ms while main builds a menu with 401 calls,
one after another: the build finishes (it is given up after 60 s).

Usage: hostile_calls_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, run_driver, step)
from hostile_menus_test import vm  # noqa: E402  (VmRSS of a process)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

MIB = 1024 * 1024
# The huge call's argument: far past the 1 MiB bound and past what the UI
# process may grow by around it many times over, yet little work for the web
# process main's page shares with it.
HUGE = 64 * MIB
RSS_SLACK = 8 * MIB
TOO_LONG = "invalid request: request longer than 1048576 bytes"
NAME_TOO_LONG = "invalid request: the command name is empty or too long"
FLOOD_SECONDS = 8
# The longest main may wait for an answer while other pages flood the
# bridge, and what the UI process may grow by while 300 calls of 1 MiB go
# through it (a copy of each would be 300 MB). The wait is printed; its bound
# only tells a main that keeps being answered from one held behind the whole
# flood (seconds to minutes), with room for a busy machine, where the flood's
# page shares main's web process and core: 0.1 to 0.7 s when quiet, up to
# 1.5 s beside other window tests and busy loops.
ANSWER_WITHIN_MS = 3000
BURST_RSS_SLACK = 32 * MIB
# Bounds that only end a run whose calls never come back, and main's menu
# build held back by the pop-ups' menus (it takes well under a second).
GIVE_UP_MS = 120000
BUILD_GIVE_UP_MS = 60000

EDGE_PAGE = "<!doctype html><title>Edge home</title><h1>Home server</h1>"

# An edge page that builds a pop-up menu of ?entries= items once loaded
# (trying again while the objects of windows just closed are still held), then
# on start(every, ms) asks for it every `every` ms for `ms` ms (or until
# state.stopped), never waiting; burst(n, bytes) sends n calls of `bytes` bytes of arguments at
# once that the UI process answers at once (a name the program carries with
# an argument it does not take). state counts what was sent and answered.
LOAD_PAGE = """<!doctype html><title>Load</title><script>
window.state = {ready: false, sent: 0, answered: 0, errors: []};
const answered = (e) => {
  state.answered++;
  if (e !== undefined && state.errors.length < 3) state.errors.push(String(e));
};
addEventListener('load', async () => {
  const entries = Number(new URLSearchParams(location.search).get('entries'));
  const make = async (args) => {
    for (;;) {
      try { return await invoke('menu.create', args); }
      catch (e) { state.refused = String(e); await new Promise((r) => setTimeout(r, 100)); }
    }
  };
  window.menu = await make({kind: 'menu'});
  for (let i = 0; i < entries; i++)
    await invoke('menu.append', {id: menu, item: await make({kind: 'item', text: 'Entry ' + i})});
  state.ready = true;
});
window.start = (every, ms) => {
  const end = Date.now() + ms;
  const timer = setInterval(() => {
    if (Date.now() >= end || state.stopped) return clearInterval(timer);
    state.sent++;
    invoke('menu.popup', {id: menu, x: 10, y: 10}).then(() => answered(), answered);
  }, every);
};
window.burst = (n, bytes) => {
  const pad = 'x'.repeat(bytes - '{"pad":""}'.length);
  for (let i = 0; i < n; i++) {
    state.sent++;
    invoke('app.name', {pad}).then(() => answered('resolved'), answered);
  }
};
</script><p>load"""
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

# In main: opens `count` pop-ups of the load page, waits until each has built
# its menu of `entries` items, and has each start(); then calls the bridge
# one call after another for `ms` ms, measuring each wait in the page; or,
# with `build`, once each pop-up's menus show, makes a menu of 200 items with
# 401 calls and stops the pop-ups. Once every call of the pop-ups is
# answered, closes them.
UNDER_LOAD = """
const wait = async (test) => {
  for (const end = Date.now() + %(give_up)d; Date.now() < end;) {
    try { if (test()) return true; } catch (e) {}
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
};
// A call's answer; rejects with its error, or 'NO REPLY' past the bound.
const answer = (name, args) => Promise.race([
  invoke(name, args), new Promise((_, no) => setTimeout(() => no('NO REPLY'), %(give_up)d))]);
const pages = [];
for (let i = 0; i < %(count)d; i++) pages.push(window.open('/load.html?entries=%(entries)d', '_blank'));
if (!pages.every(Boolean)) return 'not opened';
if (!await wait(() => pages.every((w) => w.state.ready)))
  return 'menus not built: ' + pages.map((w) => w.state.refused).find(Boolean);
for (const w of pages) w.start(%(every)d, %(build)s ? %(give_up)d : %(ms)d);
const result = {longest_ms: 0, calls: 0};
try {
  for (const end = performance.now() + (%(build)s ? 0 : %(ms)d); performance.now() < end;) {
    const asked = performance.now();
    await answer('app.name', {});
    result.longest_ms = Math.max(result.longest_ms, Math.round(performance.now() - asked));
    result.calls++;
    await new Promise((r) => setTimeout(r, 20));
  }
  if (%(build)s && await wait(() => pages.every((w) => w.state.answered >= 2))) {
    const asked = performance.now();
    const menu = await answer('menu.create', {kind: 'menu'});
    // Given up once the bound passes: only a build held back that long.
    for (let i = 0; i < 200 && performance.now() - asked < %(build_give_up)d; i++)
      await answer('menu.append', {id: menu, item: await answer('menu.create', {kind: 'item', text: 'Own ' + i})});
    result.built = (await answer('menu.items', {id: menu})).length;
    result.build_ms = Math.round(performance.now() - asked);
  }
} catch (e) {
  result.error = String(e);
}
for (const w of pages) w.state.stopped = true;
result.answered = await wait(() => pages.every((w) => w.state.answered === w.state.sent));
result.errors = pages.flatMap((w) => w.state.errors);
for (const w of pages) w.close();
return result;
"""


def under_load(count, entries, every, ms, build):
    return UNDER_LOAD % {"give_up": GIVE_UP_MS, "build_give_up": BUILD_GIVE_UP_MS, "count": count,
                         "entries": entries, "every": every, "ms": ms, "build": "true" if build else "false"}


# In main: has an edge pop-up send 300 calls of 1 MiB at once, and calls the
# bridge one call after another until all 300 are answered, measuring each
# wait. The longest wait, in ms.
BURST = """
const w = window.burster;
w.burst(300, %(mib)d);
const result = {longest_ms: 0, calls: 0};
for (const end = Date.now() + %(give_up)d; w.state.answered < 300 && Date.now() < end;) {
  const asked = performance.now();
  const answer = await invoke('app.name', {}).then(() => 'answered', String);
  result.longest_ms = Math.max(result.longest_ms, Math.round(performance.now() - asked));
  result.calls++;
  if (answer !== 'answered') return answer;
  await new Promise((r) => setTimeout(r, 20));
}
result.answered = w.state.answered;
result.errors = w.state.errors;
w.close();
return result;
""" % {"mib": MIB, "give_up": GIVE_UP_MS}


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
                               (edge_dir, "load.html", LOAD_PAGE), (outside_dir, "outside.html", PLAIN_PAGE)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    rss = {}
    ui = {}
    sampling = threading.Event()

    # The UI process's resident memory at its highest while the burst goes.
    def sample():
        while not sampling.wait(0.01):
            rss["burst-peak"] = max(rss.get("burst-peak", 0), vm(ui["pid"], "VmRSS"))

    sampler = threading.Thread(target=sample)

    def on_step(name):
        if name in ("before-huge", "huge") and "pid" in ui:
            rss[name] = vm(ui["pid"], "VmRSS")
        if name == "burst-open" and "pid" in ui:
            rss[name] = vm(ui["pid"], "VmRSS")
            sampler.start()
        if name == "burst" and sampler.is_alive():
            sampling.set()
            sampler.join()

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
            step("before-huge", "content-1", f"window.big = 'x'.repeat({HUGE}); return big.length;"),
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
            # 300 calls of 1 MiB not waited for, from an edge pop-up.
            # The pop-ups before leave: the objects of the menus below take
            # nearly all the pop-ups' pages may hold together.
            step("burst-open", "main", """flooder.close(); outside.close();
                 const gone = await until(async () => (await invoke('window.list', {})).length === 1);
                 window.burster = window.open('/load.html', '_blank'); return [gone, !!burster];"""),
            step("burst", "main", BURST, "return window.burster.state.ready;"),
            # Pop-up menus from many windows.
            step("menus-20", "main", under_load(20, 150, 20, FLOOD_SECONDS * 1000, False)),
            step("menus-10-build", "main", under_load(10, 200, 400, 0, True)),
            {"name": "end", "exit": 0}]
        results, status, stderr = harness.run_driver(env, steps, on_step,
                                                     started=lambda proc: ui.update(pid=proc.pid))

    check("pop-ups opened", results.get("open"), [True, True])
    check("flood started", results.get("flood"), 1)
    check("main answered throughout the flood", results.get("main-during"), {"before": True, "after": 0})
    check("every call of the flood answered", results.get("flood-done"),
          {"answered": True, "many": True, "errors": []})
    check("the huge argument made", results.get("before-huge"), HUGE)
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
    check("the pop-ups before closed, the burst's opened", results.get("burst-open"), [True, True])
    burst = results.get("burst") if isinstance(results.get("burst"), dict) else {}
    check("every call of the burst answered", burst.get("answered"), 300)
    check("the burst's calls reached the UI process whole",
          bool(burst.get("errors")) and all("unknown argument" in e for e in burst["errors"]), True)
    check("main answered throughout the burst", burst.get("longest_ms", GIVE_UP_MS) <= ANSWER_WITHIN_MS, True)
    grown = rss.get("burst-peak", 0) - rss.get("burst-open", 0)
    check("the UI process held little of the burst", ("burst-open" in rss and grown <= BURST_RSS_SLACK,
                                                      grown // MIB), (True, grown // MIB))
    many = results.get("menus-20") if isinstance(results.get("menus-20"), dict) else {}
    check("20 pop-ups' menus: main answered throughout",
          (many.get("longest_ms", GIVE_UP_MS) <= ANSWER_WITHIN_MS, many.get("error")), (True, None))
    check("20 pop-ups' menus: every call answered", (many.get("answered"), many.get("errors")), (True, []))
    build = results.get("menus-10-build") if isinstance(results.get("menus-10-build"), dict) else {}
    check("main's menu built while 10 pop-ups show menus", (build.get("built"), build.get("error")), (200, None))
    check("10 pop-ups' menus: every call answered", (build.get("answered"), build.get("errors")), (True, []))
    print("measured: burst: main's longest wait", burst.get("longest_ms"), "ms over", burst.get("calls"),
          "calls, UI process grew", grown // MIB, "MiB; 20 pop-ups' menus: main's longest wait",
          many.get("longest_ms"), "ms over", many.get("calls"), "calls; main's 401-call build under 10 pop-ups:",
          build.get("build_ms"), "ms")
    check("exit status", status, 0)
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(stderr)


if __name__ == "__main__":
    sys.exit(harness.run_on_display(run))
