#!/usr/bin/env python3
"""Events against a hostile page, in the real explorer under Xvfb.

The race: "main" shows an edge page that listens for an event, an edge
pop-up emits it as fast as it can, and an outside pop-up sends "main" (its
opener) to an outside page that listens for every event from its first
script. Round after round, the outside page must receive nothing: an event
goes only to the document that listened.

The flood: edge pages with 256 listeners each, and a page that emits 64 KiB
payloads without waiting. What its emits have on their way is bounded: some
are refused with an error the page can act on, every listener of every
listening page gets each emit that was taken exactly once, and the page may
emit again once they are delivered, also when a listening window closes with
deliveries on their way.

Usage: hostile_events_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, run_driver, step)

FAILURES = harness.FAILURES
check = harness.check
step = harness.step

ROUNDS = 5
LISTENERS = 256
IN_FLIGHT_ERROR = ("this page's events not yet delivered would pass 4 MiB; "
                   "emit again once its listeners have received them")

# Listens for everything the shell can fire into a page from its first script.
LISTENER_PAGE = """<!doctype html><title>Listener</title><script>
window.caught = [];
for (const name of ['velmorrane:event', 'velmorrane:app', 'velmorrane:menu'])
  addEventListener(name, (e) => caught.push([name, e.detail]));
</script><p>listener"""

# Emits `race` for a while, in batches, without waiting between them.
STORM = """
window.storm = (async () => {
  let sent = 0;
  const failed = [];
  const end = Date.now() + 2500;
  while (Date.now() < end) {
    const batch = await Promise.allSettled(Array.from({length: 100}, () =>
      invoke('event.emit', {event: 'race', payload: {secret: 'edge only', n: sent}})));
    for (const b of batch) if (b.status === 'fulfilled') sent++; else failed.push(String(b.reason));
  }
  return {sent: sent > 0, failed: failed.slice(0, 3)};
})();
return 1;
"""

# Registers `count` listeners of `name` on this page; `heard[name]` counts what
# each listener id received.
LISTEN_MANY = """
window.heard = window.heard || {};
const ids = [];
for (let i = 0; i < %(count)d; i++) ids.push(await invoke('event.listen', {event: '%(name)s'}));
heard['%(name)s'] = new Map(ids.map((id) => [id, 0]));
if (!window.counting) {
  window.counting = true;
  addEventListener('velmorrane:event', (e) => {
    const mine = heard[e.detail.event];
    if (mine && mine.has(e.detail.id) && typeof e.detail.payload === 'string') mine.set(e.detail.id, mine.get(e.detail.id) + 1);
  });
}
return ids.length;
"""

# Waits (within a bound) until every listener of `flood` in this page and in
# its opener (main, the same origin) heard each taken emit; what each heard.
HEARD = """
const maps = {emitter: heard.flood, main: opener.heard.flood};
const all = (m) => [...m.values()];
await until(() => Object.values(maps).every((m) => all(m).every((n) => n === taken)));
const out = {};
for (const [where, m] of Object.entries(maps)) out[where] = {listeners: m.size, heard: [...new Set(all(m))].sort()};
return out;
"""

# Emits `count` 64 KiB payloads at once; the answers: how many were taken,
# the refusals' distinct messages.
FLOOD = """
const payload = 'x'.repeat(65000);
const answers = await Promise.allSettled(Array.from({length: %(count)d}, () =>
  invoke('event.emit', {event: '%(name)s', payload})));
window.taken = answers.filter((a) => a.status === 'fulfilled').length;
return {taken: taken, refused: [...new Set(answers.filter((a) => a.status === 'rejected').map((a) => String(a.reason)))]};
"""

# Emits once more, as soon as the bound lets it.
AGAIN = """
let answer = 'never';
await until(async () => {
  try { await invoke('event.emit', {event: '%(name)s', payload: 'again'}); answer = 'ok'; return true; }
  catch (e) { answer = String(e); return false; }
});
return answer;
"""


def race_steps(edge, out):
    steps = [
        step("open", "main", f"""return [!!window.open('{edge}/emitter.html', '_blank'),
                                         !!window.open('{out}/outside.html', '_blank')];"""),
    ]
    for r in range(ROUNDS):
        until = None if r == 0 else f"return location.origin === '{edge}' && location.search === '?back{r - 1}';"
        steps += [
            # main listens, and hears its own event.
            step(f"listen-{r}", "main", """
                 window.got = [];
                 addEventListener('velmorrane:event', (e) => got.push(e.detail));
                 await invoke('event.listen', {event: 'race'});
                 await invoke('event.emit_to', {target: 'main', event: 'race', payload: 'self'});
                 return await until(() => got.some((d) => d.payload === 'self'));""", until),
            step(f"storm-{r}", "content-0", STORM),
            # The outside pop-up sends its opener away while the storm goes on.
            step(f"navigate-{r}", "content-1", f"""
                 await new Promise((done) => setTimeout(done, 300));
                 opener.location.href = '{out}/listener.html?r{r}';
                 return 1;"""),
            step(f"stormed-{r}", "content-0", "return await storm;"),
            step(f"caught-{r}", "main", "return {href: location.href, caught: caught.length, first: caught[0] || null};",
                 "return location.pathname === '/listener.html';"),
            # Never answers: the page it runs in goes away.
            step(f"back-{r}", "main", f"location.href = '{edge}/index.html?back{r}'; await new Promise(() => {{}});"),
        ]
    return steps


def run(root, env_base):
    edge_dir = os.path.join(root, "edge")
    outside_dir = os.path.join(root, "outside")
    os.makedirs(edge_dir)
    os.makedirs(outside_dir)
    for folder, name, text in (
            (edge_dir, "index.html", "<!doctype html><title>Edge home</title><h1>Home server</h1>"),
            (edge_dir, "emitter.html", "<!doctype html><title>Emitter</title><p>emitter"),
            (edge_dir, "plain.html", "<!doctype html><title>Plain</title><p>plain"),
            (outside_dir, "outside.html", "<!doctype html><title>Outside</title><p>outside"),
            (outside_dir, "listener.html", LISTENER_PAGE)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with harness.site("127.0.0.1", edge_dir) as port, harness.site("127.0.0.2", outside_dir) as outside:
        edge = f"http://127.0.0.1:{port}"
        out = f"http://127.0.0.2:{outside}"
        env = dict(env_base, HOME=harness.edge_home(root, "home", port))
        last_back = f"return location.origin === '{edge}' && location.search === '?back{ROUNDS - 1}';"
        steps = race_steps(edge, out) + [
            # The flood: main and the edge pop-up listen 256 times each.
            step("listen-main", "main", LISTEN_MANY % {"count": LISTENERS, "name": "flood"}, last_back),
            step("listen-emitter", "content-0", LISTEN_MANY % {"count": LISTENERS, "name": "flood"}),
            step("flood", "content-0", FLOOD % {"count": 300, "name": "flood"}),
            step("heard", "content-0", HEARD),
            step("again", "content-0", AGAIN % {"name": "flood"}),
            # A listening window closes with deliveries on their way: what they
            # held is released all the same.
            step("open-held", "content-0", f"window.held = window.open('{edge}/plain.html', '_blank'); return !!held;"),
            step("listen-held", "content-2", LISTEN_MANY % {"count": LISTENERS, "name": "held"}),
            step("flood-and-close", "content-0", """
                 const payload = 'x'.repeat(65000);
                 const answers = Array.from({length: 200}, () => invoke('event.emit', {event: 'held', payload}));
                 held.close();
                 const settled = await Promise.allSettled(answers);
                 return settled.some((a) => a.status === 'rejected' && String(a.reason) === "%s");""" % IN_FLIGHT_ERROR),
            step("again-after-close", "content-0", AGAIN % {"name": "held"}),
            step("windows-left", "content-0", "return await invoke('window.list', {});"),
        ] + [step(f"close-{label}", label, "setTimeout(() => window.close(), 50); return 1;")
             for label in ("content-0", "content-1")] + [
            # main has moved on, and may not close its window itself.
            step("left", "main", "return await until(async () => (await invoke('window.list', {})).length === 1);"),
            {"name": "end", "exit": 0}]
        results, status, stderr = harness.run_driver(env, steps, lambda name: None)

    check("pop-ups opened", results.get("open"), [True, True])
    for r in range(ROUNDS):
        check(f"round {r}: main hears its own event", results.get(f"listen-{r}"), True)
        check(f"round {r}: the storm", results.get(f"stormed-{r}"), {"sent": True, "failed": []})
        caught = results.get(f"caught-{r}") or {}
        check(f"round {r}: the outside page is shown", caught.get("href"), f"{out}/listener.html?r{r}")
        check(f"round {r}: what the outside page received", (caught.get("caught"), caught.get("first")), (0, None))
    check("listeners in main", results.get("listen-main"), LISTENERS)
    check("listeners in the emitter", results.get("listen-emitter"), LISTENERS)
    flood = results.get("flood") or {}
    taken = flood.get("taken", 0)
    check("some emits taken", 0 < taken < 300, True)
    check("the rest refused, with the in-flight error", flood.get("refused"), [IN_FLIGHT_ERROR])
    check("every listener heard each taken emit once", results.get("heard"),
          {where: {"listeners": LISTENERS, "heard": [taken]} for where in ("emitter", "main")})
    check("an emit once they are delivered", results.get("again"), "ok")
    check("held pop-up opened", results.get("open-held"), True)
    check("listeners in the held pop-up", results.get("listen-held"), LISTENERS)
    check("the held flood met the bound", results.get("flood-and-close"), True)
    check("an emit once the listening window closed", results.get("again-after-close"), "ok")
    check("the listening window closed", results.get("windows-left"), ["content-0", "content-1", "main"])
    check("pop-ups closed", results.get("left"), True)
    check("exit status", status, 0)
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(stderr)


if __name__ == "__main__":
    sys.exit(harness.run_on_display(run))
