#!/usr/bin/env python3
"""Menus and images of a hostile page in the real explorer under Xvfb.

The edge's page sets one image on a thousand icon items, draws an
item in submenu after submenu, chains submenus that share their items, fills
the images of eight pop-ups, opens one pop-up more than may be open and has
four of them take every object they may, sets an application menu that
cannot be drawn, puts a menu bar with shortcuts on an outside login pop-up,
shows one pop-up menu hundreds of times and sets a full application menu
with sixty windows open. The UI process's memory stays within the bounds,
what would draw too much is refused, the main window keeps its share of
every total and the bar it had, a menu bar of shared icons never ends the
process under an address-space limit, typing into the login field (Option
with letters, digits, arrows and Backspace too) reaches the field only: only
Ctrl+S, Alt+F4, Shift+F10 and Alt+Enter act, none of them reaching the
field, and main keeps answering.

Usage: hostile_menus_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, run_driver)
from page_operations_test import RUNNER  # noqa: E402  (ask, wait)

FAILURES = harness.FAILURES
check = harness.check

MIB = 1024 * 1024
# Room the address-space limit leaves the UI process above what it maps once
# its window is shown.
HEADROOM = 1536 * MIB
# Far less than a copy of the image per call (about 500 MB for 1,000 calls)
# or per place an icon is drawn, yet room for the allocator's own slack.
SLACK = 150 * MIB
IMAGE = 360 * 360 * 4
# What the pop-ups' pages may hold together: all pages' 256 MiB less the
# main window's own 64 MiB.
POPUP_PAGES = 192 * MIB
POPUPS = 8
# Pop-up windows open at once, and native objects per page and in all.
MAX_POPUPS = 64
OBJECTS_PER_PAGE = 1024
OBJECTS = 4096
# The first entry of a menu bar the driver cannot draw (menu_faults.hpp).
FAILS_TO_DRAW = "Fails to draw"
# Repeated pop-up menus leave the UI process within this of where it started
# (each one kept would add about 0.8 MiB).
POPUP_MENU_SLACK = 8 * MIB
# Pop-ups open before the application menu is set, and after (together
# within the bound of open pop-ups).
MANY_WINDOWS = 49
MORE_WINDOWS = 11
# Windows opened while a full application menu is shown each add at most
# this (a window that drew the whole bar added about 3 MiB more than one
# without it).
PER_WINDOW = 3 * MIB // 2

# Helpers for the page: an image of a side's square (a call carries at most
# 1 MiB, so its bytes are single digits and a side at most 360) and menu
# objects.
MAKE = RUNNER + """
const image = async (side, fill) => ask('image.from_rgba', {rgba: new Array(side * side * 4).fill(fill % 10),
                                                            width: side, height: side});
const made = (r) => { if (!('ok' in r)) throw new Error(JSON.stringify(r)); return r.ok; };
const create = async (args) => made(await ask('menu.create', args));
const append = async (id, item) => made(await ask('menu.append', {id, item}));
"""

POPUP_PAGE = "<!doctype html><title>Pop-up</title><p>pop-up"
LOGIN_PAGE = """<!doctype html><title>Login</title>
<input id=secret style='font-size:20px' autocomplete=off>
<script>
window.entered = false;
// The key presses with Alt (Option), and with Shift on a key that types
// nothing, the field received, by their place on the keyboard.
window.modified_keys = [];
document.getElementById('secret').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && !e.altKey) entered = true;
  const modifier = ['Alt', 'Shift', 'Control', 'Meta'].includes(e.key);
  if (!modifier && (e.altKey || (e.shiftKey && e.key.length > 1)))
    modified_keys.push((e.altKey ? 'Alt+' : '') + (e.shiftKey ? 'Shift+' : '') + e.code);
});
</script>"""
MAIN_PAGE = "<!doctype html><title>Edge home</title><h1>Home server</h1>"


def vm(pid, key):
    """VmRSS or VmSize of a process, in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def answer_of(results, name):
    """A step's reply object, or {} with a failure noted."""
    got = results.get(name)
    if isinstance(got, dict):
        return got
    FAILURES.append(f"{name}: {got!r}")
    return {}


def step(name, window, script, until=None):
    entry = {"name": name, "window": window, "script": MAKE + script}
    if until:
        entry["until"] = until
    return entry


def close(label):
    return step(f"close-{label}", label, "setTimeout(() => window.close(), 50); return 1;")


def menu_steps(outside):
    """One image set on 1,000 icon items; chained submenus; a bar with
    shortcuts on an outside login pop-up; a pop-up menu whose window closes."""
    return [
        step("baseline", "main", "return 1;"),
        step("set-icon", "main", """
             const picture = made(await image(360, 7));
             let refused = 0;
             for (let i = 0; i < 1000; i++) {
               const item = await create({kind: 'icon', text: 'Icon ' + i});
               if (!('ok' in await ask('menu.set_icon', {id: item, icon: picture}))) refused++;
             }
             return {refused, next: await ask('menu.create', {kind: 'icon', text: 'Next', icon: picture})};"""),
        # The items go with the page; the next steps start below the bound.
        # Never answers: the page it runs in goes away.
        step("reload", "main", "location.reload(); await new Promise(() => {});"),
        step("chained", "main", """
             const items = window.items = [];
             for (let i = 0; i < 255; i++) items.push(await create({kind: 'item', text: 'Entry ' + i}));
             const chain = async (length, shared) => {
               const bar = await create({kind: 'menu'});
               let parent = bar;
               for (let s = 0; s < length; s++) {
                 const sub = await create({kind: 'submenu', text: 'Level ' + s});
                 await append(parent, sub);
                 for (const item of shared) await append(sub, item);
                 parent = sub;
               }
               return [bar, parent];
             };
             // 60 levels sharing 20 items draw 1,260 entries: answered at
             // once (within the 5 s of ask) with a refusal.
             const [long] = await chain(60, items.slice(0, 20));
             const app = await ask('menu.set_as_app_menu', {id: long});
             const popup = await ask('menu.popup', {id: long});
             // Four levels of 255 fit exactly; a fifth, appended while the bar
             // is shown, does not.
             const [fits, last] = await chain(4, items);
             const shown = await ask('menu.set_as_window_menu', {id: fits});
             const fifth = await create({kind: 'submenu', text: 'Fifth'});
             await append(fifth, items[0]);
             const grown = await ask('menu.append', {id: last, item: fifth});
             await ask('menu.set_as_window_menu', {id: (await create({kind: 'menu'}))});
             return {app, popup, shown, grown, name: await ask('app.name', {})};"""),
        # An edge page puts shortcuts on an outside login pop-up.
        step("open-login", "main", f"""
             return !!window.open('{outside}/login.html', '_blank', 'left=100,top=100,width=500,height=300');"""),
        step("login-menu", "main", """
             window.menus = [];
             addEventListener('velmorrane:menu', (e) => menus.push(e.detail));
             const bar = await create({kind: 'menu'});
             const file = await create({kind: 'submenu', text: 'File'});
             await append(bar, file);
             // Shown beside their items, never bound: typing them reaches the field.
             const shown = {};
             for (const key of ['h', 'S', 'Shift+S', 'Enter', 'Shift+Enter', 'Space', '2', 'Delete',
                                'Alt+L', 'Alt+E', 'Alt+2', 'Alt+Shift+7', 'Alt+H', 'Alt+Left', 'Alt+Backspace']) {
               const item = await ask('menu.create', {kind: 'item', text: key, accelerator: key});
               shown[key] = item;
               if ('ok' in item) await append(file, item.ok);
             }
             const save = await create({kind: 'item', text: 'Save', accelerator: 'Ctrl+S'});
             await append(file, save);
             // Bound though neither Ctrl nor Super is held: a field types nothing with them.
             const bound = {};
             for (const key of ['Alt+F4', 'Shift+F10', 'Alt+Enter']) {
               bound[key] = await create({kind: 'item', text: key, accelerator: key});
               await append(file, bound[key]);
             }
             await append(file, await create({kind: 'item', text: 'Save as', accelerator: 'Ctrl+Shift+S'}));
             const plain = await create({kind: 'item', text: 'Plain'});
             await append(file, plain);
             const later = await ask('menu.set_accelerator', {id: plain, accelerator: 'e'});
             const described = (await ask('menu.get', {id: bar, item: shown.Delete.ok})).ok;
             return {shown, later, described, save, bound,
                     set: await ask('menu.set_as_window_menu', {id: bar, window: 'content-0'})};"""),
        step("login-ready", "content-0", """
             await wait(() => innerHeight < 300, 'the menu bar');
             const field = document.getElementById('secret').getBoundingClientRect();
             return {bar: 300 - innerHeight, x: field.x + 10, y: field.y + field.height / 2};"""),
        step("login-typed", "content-0",
             "return {value: document.getElementById('secret').value, modified: window.modified_keys};",
             until="return window.entered;"),
        step("login-menu-events", "main", """
             await wait(() => menus.length >= 4, 'the menu events of the bound shortcuts');
             // Room for any event the other key presses would have fired.
             await new Promise((r) => setTimeout(r, 500));
             return menus;"""),
        # A pop-up menu shown over the login window, which then closes.
        step("menu-over-login", "main", """
             const menu = await create({kind: 'menu'});
             await append(menu, await create({kind: 'item', text: 'Over the login'}));
             return await ask('menu.popup', {id: menu, window: 'content-0', x: 20, y: 20});"""),
        step("login-closes", "content-0", "setTimeout(() => window.close(), 300); return 1;"),
        step("login-gone", "main", """
             await wait(async () => !(await invoke('window.list', {})).includes('content-0'), 'the login to close');
             await new Promise((r) => setTimeout(r, 500));
             return 1;"""),
        # One menu of 100 items shown 300 times with no user input: each
        # pop-up dismisses the one before. The first one is shown before the
        # baseline, which then holds what any pop-up menu needs once.
        step("popup-once", "main", """
             window.hundred = await create({kind: 'menu'});
             for (let i = 0; i < 100; i++) await append(hundred, await create({kind: 'item', text: 'Entry ' + i}));
             return await ask('menu.popup', {id: hundred, x: 40, y: 40});"""),
        step("popup-300", "main", """
             const answers = new Set();
             for (let i = 0; i < 300; i++)
               answers.add(JSON.stringify(await ask('menu.popup', {id: hundred, x: 40 + i % 9, y: 40})));
             return [...answers];"""),
        close("main"),
    ]


def popup_steps():
    """Eight pop-ups each fill their images."""
    return [
        step("open-popups", "main", f"""
             for (let i = 0; i < {POPUPS}; i++)
               window.open('/popup.html?' + i, '_blank', 'left=' + (i * 40) + ',top=900,width=300,height=200');
             return 1;"""),
    ] + [
        # Each pop-up takes what it may: images of 360x360 up to its whole
        # share of 64 MiB (129 of them), all of the same pixels made once.
        step(f"fill-content-{n}", f"content-{n}", """
             const answers = [];
             const rgba = new Array(360 * 360 * 4).fill(7);
             for (let i = 0; i < 130; i++) {
               const r = await ask('image.from_rgba', {rgba, width: 360, height: 360});
               answers.push('ok' in r ? 'ok' : r.err);
               if (!('ok' in r)) break;
             }
             return answers;""") for n in range(POPUPS)
    ] + [step("after-popups", "main", """
             return {name: await ask('app.name', {}), image: 'ok' in await image(360, 1)};""")] + [
        close(f"content-{n}") for n in range(POPUPS)] + [close("main")]


def crowd_steps():
    """The application menu set, then one that cannot be drawn; one pop-up
    past the bound; four pop-ups take every object they may; the main window
    then makes its own."""
    return [
        step("bar-kept", "main", f"""
             const before = await create({{kind: 'menu'}});
             const file = await create({{kind: 'submenu', text: 'File'}});
             await append(before, file);
             await append(file, await create({{kind: 'item', text: 'Open'}}));
             const set = await ask('menu.set_as_app_menu', {{id: before}});
             const next = await create({{kind: 'menu'}});
             await append(next, await create({{kind: 'submenu', text: '{FAILS_TO_DRAW}'}}));
             return {{set, failed: await ask('menu.set_as_app_menu', {{id: next}})}};"""),
        step("open-crowd", "main", f"""
             const opened = [];
             for (let i = 0; i <= {MAX_POPUPS}; i++)
               opened.push(!!window.open('/popup.html?' + i, '_blank',
                                         'left=' + (i * 20) + ',top=700,width=300,height=200'));
             return opened;"""),
        # The application menu set before is drawn on every window opened
        # since, and still on main.
        step("bar-on-popup", "content-0", """
             await wait(() => innerHeight < 200, 'the application menu on the pop-up');
             return innerHeight;"""),
        step("bar-on-main", "main", """
             await wait(() => innerHeight < 800, 'the application menu on main');
             return (await ask('window.list', {})).ok.length;"""),
    ] + [step(f"objects-content-{n}", f"content-{n}", f"""
             let count = 0, refusal = '';
             for (let i = 0; i < {OBJECTS_PER_PAGE}; i++) {{
               const r = await ask('menu.create', {{kind: 'item', text: 'Item'}});
               if (!('ok' in r)) {{ refusal = r.err; break; }}
               count++;
             }}
             return {{made: count, refusal}};""") for n in range(4)] + [
        step("main-while-crowded", "main", """
             return {menu: 'ok' in await ask('menu.create', {kind: 'menu'}),
                     image: 'ok' in await image(2, 1),
                     default_menu: 'ok' in await ask('menu.create_default', {})};"""),
        {"name": "crowd-end", "exit": 0},
    ]


def address_space_steps():
    """120 icon items with images of their own (about 59 MiB, each held by its
    item alone), drawn in 8 submenus as the window's menu bar, then in 48 as
    the application menu, and a window opened after that."""
    return [
        step("measure", "main", "return 1;"),
        step("icons", "main", """
             window.icons = [];
             for (let i = 0; i < 120; i++) {
               const picture = made(await image(350, i));
               const icon = await create({kind: 'icon', text: 'Icon ' + i});
               made(await ask('menu.set_icon', {id: icon, icon: picture}));
               // The item alone holds the image from here on.
               made(await ask('resources.close', {id: picture}));
               icons.push(icon);
             }
             // A bar of `count` submenus, each holding every icon item, set by `how`.
             window.iconBar = async (count, how) => {
               const bar = await create({kind: 'menu'});
               for (let s = 0; s < count; s++) {
                 const sub = await create({kind: 'submenu', text: 'Icons ' + s});
                 await append(bar, sub);
                 for (const icon of icons) await append(sub, icon);
               }
               return await ask(how, {id: bar});
             };
             return icons.length;"""),
        step("bar-of-8", "main", "return await iconBar(8, 'menu.set_as_window_menu');"),
        # As the application menu: a window opened afterwards draws it too.
        step("bar-of-48", "main", "return await iconBar(48, 'menu.set_as_app_menu');"),
        step("open-after-bars", "main", "return !!window.open('/popup.html', '_blank', 'width=300,height=200');"),
        step("opened-after-bars", "content-0", "return await ask('app.name', {});"),
        close("content-0"),
        step("after-bars", "main", "return await ask('app.name', {});"),
        close("main"),
    ]


def app_menu_steps():
    """Fifty windows, then a full application menu, changed while shown;
    eleven windows more, and the menu set and changed again with sixty-one
    open; a shortcut of it pressed in a window that opened afterwards."""
    return [
        step("open-many", "main", f"""
             window.pops = [];
             for (let i = 0; i < {MANY_WINDOWS}; i++)
               pops.push(window.open('/popup.html?' + i, '_blank', 'width=300,height=200'));
             const ready = (w) => {{ try {{ return w.document.readyState === 'complete' && !!w.invoke; }}
                                     catch (e) {{ return false; }} }};
             for (let i = 0; i < 6000 && !pops.every(ready); i++) await new Promise((r) => setTimeout(r, 10));
             return pops.filter(ready).length;"""),
        # Four submenus sharing 255 items: 1,024 entries, a full bar. With
        # each change main makes another call right after it; `ask` gives
        # each 5 s.
        step("app-menu", "main", """
             window.menus = [];
             addEventListener('velmorrane:menu', (e) => menus.push(e.detail));
             const items = window.items = [];
             for (let i = 0; i < 255; i++) items.push(await create({kind: 'item', text: 'Entry ' + i}));
             const bar = window.bar = await create({kind: 'menu'});
             const subs = window.subs = [];
             for (let s = 0; s < 4; s++) {
               const sub = await create({kind: 'submenu', text: 'Menu ' + s});
               for (const item of items) await append(sub, item);
               await append(bar, sub);
               subs.push(sub);
             }
             window.keyed = await create({kind: 'item', text: 'Keyed', accelerator: 'Ctrl+K'});
             const withNext = (name, args) => Promise.all([ask(name, args), ask('app.name', {})]);
             const out = {};
             [out.set, out.afterSet] = await withNext('menu.set_as_app_menu', {id: bar});
             [out.removed, out.afterRemove] = await withNext('menu.remove', {id: subs[0], item: items[254]});
             [out.appended, out.afterAppend] = await withNext('menu.append', {id: subs[0], item: keyed});
             // Moved to the top of the first submenu, where the keyboard finds it.
             out.moved = [await ask('menu.remove', {id: subs[0], item: keyed}),
                          await ask('menu.insert', {id: subs[0], item: keyed, position: 0})];
             return out;"""),
        step("open-more", "main", f"""
             const more = [];
             for (let i = 0; i < {MORE_WINDOWS - 1}; i++) more.push(window.open('/popup.html?more' + i, '_blank', 'width=300,height=200'));
             more.push(window.open('/keys.html', '_blank', 'left=300,top=300,width=300,height=200'));
             const ready = (w) => {{ try {{ return w.document.readyState === 'complete' && !!w.invoke; }}
                                    catch (e) {{ return false; }} }};
             for (let i = 0; i < 3000 && !more.every(ready); i++) await new Promise((r) => setTimeout(r, 10));
             return more.filter(ready).length;"""),
        # With sixty-one windows open the bar is set and changed again, main
        # answering right after each.
        step("again", "main", """
             const withNext = (name, args) => Promise.all([ask(name, args), ask('app.name', {})]);
             const out = {};
             [out.set, out.afterSet] = await withNext('menu.set_as_app_menu', {id: window.bar});
             [out.removed, out.afterRemove] = await withNext('menu.remove', {id: window.subs[1], item: window.items[254]});
             [out.appended, out.afterAppend] = await withNext('menu.append', {id: window.subs[1], item: window.items[254]});
             return out;"""),
        # Every window keeps the bar's place, whichever holds the bar.
        step("bar-places", "main", f"""
             return [pops[0], pops[{MANY_WINDOWS - 1}]].map((w) => w.innerHeight);"""),
        # The test presses the shortcut in keys.html, then opens the bar from
        # the keyboard and takes the first item of its first submenu.
        step("keyed", "main", "return menus.map((m) => m.id === keyed);", until="return menus.length > 1;"),
        step("after-keys", "main", "return await ask('app.name', {});"),
        {"name": "exit", "exit": 0},
    ]


def played(env, steps, on_step=lambda name, pid: None, results=None, frozen_after=300):
    """run_driver, with the UI process's RSS after each step."""
    proc = {}
    rss = {}

    def relay(name):
        rss[name] = vm(proc["pid"], "VmRSS")
        on_step(name, proc["pid"])

    results, status, stderr = harness.run_driver(env, steps, relay, results, started=lambda p: proc.update(pid=p.pid),
                                                 frozen_after=frozen_after)
    return results, status, stderr, rss


def menu_road(root, env_base, edge_dir, outside_dir):
    with harness.site("127.0.0.1", edge_dir) as port, harness.site("127.0.0.2", outside_dir) as outside:
        env = dict(env_base, HOME=harness.edge_home(root, "menu-home", port))

        def on_step(name, pid):
            if name == "login-ready":
                # A real click into the login field, then real key presses.
                at = results.get("login-ready") or {}
                for keys in (["mousemove", "--window", "%1", "--sync", str(int(at.get("x", 20))),
                              str(int(at.get("bar", 0) + at.get("y", 20))), "click", "1"],
                             ["type", "--delay", "40", "hunter2 Secret"],
                             ["key", "--delay", "40", "alt+l", "alt+e", "alt+2", "alt+shift+7", "Delete", "ctrl+s",
                              "alt+F4", "shift+F10", "alt+Return", "alt+Left", "alt+BackSpace"],
                             ["key", "Return"]):
                    typed = subprocess.run(["xdotool", "search", "--name", "^login\\.html$", "windowfocus", "--sync"] + keys,
                                           env=env, capture_output=True, text=True)
                    check(f"xdotool {keys[0]}", (typed.returncode, typed.stderr), (0, ""))
            if name == "login-gone":
                # Pointer events where the menu was, after its window went.
                subprocess.run(["xdotool", "mousemove", "--sync", "150", "150", "mousemove", "--sync", "400", "300"],
                               env=env, capture_output=True)

        results = {}
        results, status, stderr, rss = played(env, menu_steps(f"http://127.0.0.2:{outside}"), on_step, results)

    set_icon = answer_of(results, "set-icon")
    check("1,000 calls of menu.set_icon", set_icon.get("refused"), 0)
    check("an icon item made after them", "ok" in (set_icon.get("next") or {}), True)
    grew = rss.get("set-icon", 0) - rss.get("baseline", 0)
    if grew > SLACK:
        FAILURES.append(f"1,000 calls of menu.set_icon with one image grew the UI process by {grew // MIB} MiB")

    chained = answer_of(results, "chained")
    over = "a menu bar or pop-up menu shows at most 1024 entries over all its submenus"
    for what in ("app", "popup"):
        err = (chained.get(what) or {}).get("err", "")
        check(f"60 chained submenus refused by menu.{what}", over in err, True)
    check("four levels shown", chained.get("shown"), {"ok": None})
    check("a fifth level appended while shown is refused", over in (chained.get("grown") or {}).get("err", ""), True)
    check("main answers after the chains", chained.get("name"), {"ok": "Velmorrane"})

    menu = answer_of(results, "login-menu")
    for key, item in (menu.get("shown") or {}).items():
        check(f"an item with the accelerator {key}", "ok" in (item or {}), True)
    check("an accelerator set later", menu.get("later"), {"ok": None})
    described = menu.get("described") or {}
    check("the item with Delete as described", (described.get("text"), described.get("accelerator")),
          ("Delete", "Delete"))
    check("menu bar on the login pop-up", menu.get("set"), {"ok": None})
    check("the login pop-up shows the menu bar", answer_of(results, "login-ready").get("bar", 0) > 0, True)
    typed = results.get("login-typed") or {}
    check("what was typed into the login field", typed.get("value"), "hunter2 Secret")
    check("Alt and Shift presses the login field received", typed.get("modified"),
          ["Alt+KeyL", "Alt+KeyE", "Alt+Digit2", "Alt+Shift+Digit7", "Alt+ArrowLeft", "Alt+Backspace"])
    bound = menu.get("bound") or {}
    check("menu events the edge page got from the typing: the bound shortcuts alone",
          results.get("login-menu-events"),
          [{"id": item} for item in (menu.get("save"), bound.get("Alt+F4"), bound.get("Shift+F10"),
                                     bound.get("Alt+Enter"))])

    check("menu over the login popped up", results.get("menu-over-login"), {"ok": None})
    check("a pop-up menu of 100 items", results.get("popup-once"), {"ok": None})
    check("300 pop-up menus of 100 items", results.get("popup-300"), ['{"ok":null}'])
    grew = rss.get("popup-300", 0) - rss.get("popup-once", 0)
    if grew > POPUP_MENU_SLACK:
        FAILURES.append(f"300 pop-up menus of 100 items grew the UI process by {grew // MIB} MiB")
    warnings = [line for line in stderr.splitlines() if "no trigger event" in line]
    check("pop-up menus shown without a warning", warnings, [])
    criticals = [line for line in stderr.splitlines() if "CRITICAL" in line]
    check("toolkit assertions after the window under a pop-up menu closed", criticals, [])
    check("menu road exit status", status, 0)


def popup_road(root, env_base, edge_dir):
    with harness.site("127.0.0.1", edge_dir) as port:
        env = dict(env_base, HOME=harness.edge_home(root, "popup-home", port))
        # Reaching the pop-ups' bound takes about 390 calls of 1 MiB, each
        # read whole by the UI process: minutes of work on a busy machine.
        results, status, stderr, rss = played(env, popup_steps(), frozen_after=900)

    made = 0
    total_refusals = 0
    for n in range(POPUPS):
        answers = results.get(f"fill-content-{n}")
        if not isinstance(answers, list):
            FAILURES.append(f"content-{n} filling images: {answers!r}")
            continue
        made += answers.count("ok")
        total_refusals += sum(1 for a in answers
                              if "the images of pop-up windows' pages together may hold at most 201326592" in a)
    check("pop-ups stopped by the bound over the pop-ups' pages", total_refusals > 0, True)
    if made * IMAGE > POPUP_PAGES:
        FAILURES.append(f"pop-ups made {made} images of {IMAGE} bytes, more than the pop-ups' pages may hold")
    grew = rss.get(f"fill-content-{POPUPS - 1}", 0) - rss.get("open-popups", 0)
    if grew > POPUP_PAGES + SLACK:
        FAILURES.append(f"eight pop-ups filling images grew the UI process by {grew // MIB} MiB")
    check("main answers and makes its own image after the pop-ups", results.get("after-popups"),
          {"name": {"ok": "Velmorrane"}, "image": True})
    check("pop-up road exit status", status, 0)


def crowd_road(root, env_base, edge_dir):
    with harness.site("127.0.0.1", edge_dir) as port:
        env = dict(env_base, HOME=harness.edge_home(root, "crowd-home", port))
        results, status, stderr, rss = played(env, crowd_steps())

    kept = answer_of(results, "bar-kept")
    check("the application menu set", kept.get("set"), {"ok": None})
    check("a menu bar that cannot be drawn", kept.get("failed"),
          {"err": "not enough memory to draw the menu bar"})
    check("the bar before drawn on a pop-up opened after", isinstance(results.get("bar-on-popup"), int), True)
    check("main's bar and its windows: main and the bound of pop-ups", results.get("bar-on-main"), 1 + MAX_POPUPS)
    check("window.open past the bound", results.get("open-crowd"), [True] * MAX_POPUPS + [False])
    why = f"Velmorrane: failed to open file window: at most {MAX_POPUPS} pop-up windows may be open at once"
    check("stderr says why a pop-up got no window", why in stderr.splitlines(), True)
    made = [answer_of(results, f"objects-content-{n}").get("made") for n in range(4)]
    check("objects the four pop-ups made", made, [OBJECTS_PER_PAGE] * 3 + [OBJECTS - 4 * OBJECTS_PER_PAGE])
    check("the fourth pop-up's refusal", answer_of(results, "objects-content-3").get("refusal"),
          "the pages of pop-up windows together may hold at most 3072 native objects")
    check("main's own operations while the pop-ups hold their totals", results.get("main-while-crowded"),
          {"menu": True, "image": True, "default_menu": True})
    check("crowd road exit status", status, 0)


def address_space_road(root, env_base, edge_dir):
    with harness.site("127.0.0.1", edge_dir) as port:
        env = dict(env_base, HOME=harness.edge_home(root, "limited-home", port))

        def on_step(name, pid):
            if name == "measure":
                limit = vm(pid, "VmSize") + HEADROOM
                done = subprocess.run(["prlimit", "--pid", str(pid), f"--as={limit}"], capture_output=True)
                check("address-space limit set", done.returncode, 0)

        results, status, stderr, rss = played(env, address_space_steps(), on_step)

    check("120 icon items", results.get("icons"), 120)
    check("a bar of 968 shared icons shown", results.get("bar-of-8"), {"ok": None})
    grew = rss.get("bar-of-8", 0) - rss.get("icons", 0)
    if grew > SLACK:
        FAILURES.append(f"drawing 120 icons in 8 submenus grew the UI process by {grew // MIB} MiB")
    bar = results.get("bar-of-48")
    check("a bar of 48 submenus of shared icons shows or is refused",
          isinstance(bar, dict) and ("ok" in bar or "err" in bar), True)
    check("a window opened after the bars answers", results.get("opened-after-bars"), {"ok": "Velmorrane"})
    check("main answers after the bars", results.get("after-bars"), {"ok": "Velmorrane"})
    check("the UI process lived on (exit status)", status, 0)
    if status != 0 and os.environ.get("VELMORRANE_TEST_VERBOSE") is None:
        print(stderr[-2000:])


def app_menu_road(root, env_base, edge_dir):
    with harness.site("127.0.0.1", edge_dir) as port:
        env = dict(env_base, HOME=harness.edge_home(root, "app-menu-home", port))
        pressed = {}

        def on_step(name, pid):
            if name == "bar-places":
                for keys in (["ctrl+k"], ["F10", "Down", "Return"]):
                    typed = subprocess.run(["xdotool", "search", "--name", "^keys\\.html$", "windowfocus", "--sync",
                                            "key", "--delay", "100"] + keys, env=env, capture_output=True, text=True)
                    pressed[keys[0]] = (typed.returncode, typed.stderr)

        results, status, stderr, rss = played(env, app_menu_steps(), on_step)

    check(f"{MANY_WINDOWS} windows opened", results.get("open-many"), MANY_WINDOWS)
    app = answer_of(results, "app-menu")
    for key in ("set", "removed", "appended"):
        check(f"menu.{key} on the application menu with {MANY_WINDOWS} windows open", app.get(key), {"ok": None})
    for key in ("afterSet", "afterRemove", "afterAppend"):
        check(f"main answers right after ({key})", app.get(key), {"ok": "Velmorrane"})
    check("windows opened after the application menu", results.get("open-more"), MORE_WINDOWS)
    grew = rss.get("open-more", 0) - rss.get("app-menu", 0)
    if grew > MORE_WINDOWS * PER_WINDOW:
        FAILURES.append(f"{MORE_WINDOWS} windows opened with the application menu shown grew the UI process by "
                        f"{grew // MIB} MiB")
    again = answer_of(results, "again")
    for key in ("set", "removed", "appended"):
        check(f"menu.{key} again with {1 + MANY_WINDOWS + MORE_WINDOWS} windows open", again.get(key), {"ok": None})
    for key in ("afterSet", "afterRemove", "afterAppend"):
        check(f"main answers right after ({key}, again)", again.get(key), {"ok": "Velmorrane"})
    places = results.get("bar-places")
    check("windows that do not hold the bar keep its place",
          isinstance(places, list) and all(0 < h < 200 for h in places), True)
    check("keys pressed", pressed, {"ctrl+k": (0, ""), "F10": (0, "")})
    check("the item moved to the top", app.get("moved"), [{"ok": None}, {"ok": None}])
    check("its shortcut, then the first item of the bar, in a window opened later", results.get("keyed"),
          [True, True])
    check("main answers after the shortcut", results.get("after-keys"), {"ok": "Velmorrane"})
    check("application menu road exit status", status, 0)


def main():
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        edge_dir = os.path.join(root, "edge")
        outside_dir = os.path.join(root, "outside")
        os.makedirs(edge_dir)
        os.makedirs(outside_dir)
        for folder, name, text in ((edge_dir, "index.html", MAIN_PAGE), (edge_dir, "popup.html", POPUP_PAGE),
                                   (edge_dir, "keys.html", POPUP_PAGE), (outside_dir, "login.html", LOGIN_PAGE)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_STATE_HOME=os.path.join(root, "state"))
        menu_road(root, env, edge_dir, outside_dir)
        popup_road(root, env, edge_dir)
        crowd_road(root, env, edge_dir)
        address_space_road(root, env, edge_dir)
        app_menu_road(root, env, edge_dir)
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
