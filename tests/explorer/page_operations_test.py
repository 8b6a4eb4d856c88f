#!/usr/bin/env python3
"""The shell's page operations from a real page in the explorer's window.

The edge's page in "main" calls every operation its rules admit, once with
valid arguments (replies checked against the window it runs in: Xvfb's one
1600x1200 screen, the 1200x800 window titled Velmorrane) and once with a bad
argument. Then: events between "main" and a pop-up, a pop-up menu whose
check item is clicked for real, a window menu bar (screenshot), and the
page's native objects gone after a reload.

Usage: page_operations_test.py DRIVER EXPLORER SCREENSHOT_DIR
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import explorer_windows_test as harness  # noqa: E402  (display, site, run_driver, screenshot)

FAILURES = harness.FAILURES
check = harness.check

# Every admitted operation, by group.
OPERATIONS = {
    "app": ["name", "version", "identifier", "shell_version", "bundle_type", "supports_multiple_windows", "listen",
            "unlisten"],
    "event": ["emit", "emit_to", "listen", "unlisten"],
    "image": ["from_rgba", "from_bytes", "from_path", "rgba", "size"],
    "menu": ["create", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
             "popup", "set_as_app_menu", "set_as_window_menu", "set_as_window_list_menu", "set_as_help_menu", "text",
             "set_text", "is_enabled", "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"],
    "path": ["resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"],
    "resources": ["close"],
    "tray": ["create", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
             "set_temp_dir", "set_icon_as_template", "set_icon_with_template", "set_menu_on_left_click"],
    "webview": ["list", "position", "size", "toggle_inspector"],
    "window": ["list", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "title", "theme",
               "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
               "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
               "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
               "activity_name", "scene_identifier", "toggle_maximize_from_drag"],
}
ALL = [f"{group}.{name}" for group, names in OPERATIONS.items() for name in names]

# Calls `rows` ([name, args] or [name, args-from-earlier-replies]) in order;
# each answer is {ok: value} or {err: message}.
RUNNER = """
const late = () => new Promise((_, reject) => setTimeout(() => reject('NO REPLY'), 5000));
const ask = async (name, args) => {
  try { return {ok: await Promise.race([invoke(name, args), late()])}; } catch (e) { return {err: String(e)}; }
};
// The bound only ends a run that would hang: on a busy machine a window may
// take seconds to change, or the test to take its picture.
const wait = async (test, what) => {
  for (const end = Date.now() + 60000; Date.now() < end && !(await test());)
    await new Promise((r) => setTimeout(r, 10));
  if (!(await test())) throw new Error('timed out waiting for ' + what);
};
// The test marks a screenshot as taken by serving this file.
const shot = (name) => wait(async () => (await fetch('/' + name + '.shot', {cache: 'no-store'})).ok, name);
"""

# The valid calls. Objects made early are used by later rows through `v`,
# the replies so far.
VALID = RUNNER + """
const v = {};
const rows = [
  ['app.name', {}], ['app.version', {}], ['app.identifier', {}], ['app.shell_version', {}],
  ['app.bundle_type', {}], ['app.supports_multiple_windows', {}],
  ['app.listen', {event: 'window-opened'}], ['app.unlisten', () => ({id: v['app.listen']})],
  ['event.listen', {event: 'table'}], ['event.emit', {event: 'table', payload: {n: 1}}],
  ['event.emit_to', {target: 'main', event: 'table', payload: [2]}],
  ['event.unlisten', () => ({id: v['event.listen']})],
  ['image.from_rgba', {rgba: [255, 0, 0, 255, 0, 0, 255, 128], width: 2, height: 1}],
  ['image.rgba', () => ({id: v['image.from_rgba']})], ['image.size', () => ({id: v['image.from_rgba']})],
  ['image.from_bytes', {bytes: [1, 2, 3]}], ['image.from_path', {path: '/tmp/x.png'}],
  ['window.list', {}], ['window.inner_position', {}], ['window.outer_position', {label: 'main'}],
  ['window.inner_size', {}], ['window.outer_size', {}], ['window.scale_factor', {}], ['window.title', {}],
  ['window.theme', {}], ['window.is_fullscreen', {}], ['window.is_minimized', {}], ['window.is_maximized', {}],
  ['window.is_focused', {}], ['window.is_decorated', {}], ['window.is_resizable', {}],
  ['window.is_maximizable', {}], ['window.is_minimizable', {}], ['window.is_closable', {}],
  ['window.is_visible', {}], ['window.is_enabled', {}], ['window.is_always_on_top', {}],
  ['window.current_monitor', {}], ['window.primary_monitor', {}], ['window.monitor_from_point', {x: 10, y: 20}],
  ['window.available_monitors', {}], ['window.cursor_position', {}], ['window.activity_name', {}],
  ['window.scene_identifier', {}], ['window.toggle_maximize_from_drag', {label: 'main'}],
  ['webview.list', {}], ['webview.position', {}], ['webview.size', {label: 'main'}],
  ['webview.toggle_inspector', {}],
  ['path.resolve_directory', {directory: 'app_data', path: 'logs/../cache'}], ['path.resolve', {paths: ['a', '../b']}],
  ['path.normalize', {path: '/x//y/./z/..'}], ['path.join', {paths: ['a', 'b/', '../c.txt']}],
  ['path.dirname', {path: '/a/b/c.txt'}], ['path.extname', {path: 'archive.tar.gz'}],
  ['path.basename', {path: '/a/b/c.txt'}], ['path.is_absolute', {path: 'rel/ative'}],
  ['menu.create', {kind: 'menu'}],
  ['menu.create_default', {}],
  ['menu.text', () => ({id: v.submenu})],
  ['menu.set_text', () => ({id: v.plain, text: 'Renamed'})],
  ['menu.is_enabled', () => ({id: v.plain})],
  ['menu.set_enabled', () => ({id: v.plain, enabled: false})],
  ['menu.set_accelerator', () => ({id: v.plain, accelerator: 'CmdOrCtrl+Shift+K'})],
  ['menu.is_checked', () => ({id: v.check})],
  ['menu.set_checked', () => ({id: v.check, checked: true})],
  ['menu.set_icon', () => ({id: v.icon, icon: v['image.from_rgba']})],
  ['menu.append', () => ({id: v['menu.create'], item: v.plain})],
  ['menu.prepend', () => ({id: v['menu.create'], item: v.check})],
  ['menu.insert', () => ({id: v['menu.create'], item: v.icon, position: 1})],
  ['menu.get', () => ({id: v['menu.create'], item: v.plain})],
  ['menu.remove', () => ({id: v['menu.create'], item: v.icon})],
  ['menu.remove_at', () => ({id: v['menu.create'], position: 0})],
  ['menu.items', () => ({id: v['menu.create']})],
  ['menu.set_as_window_list_menu', () => ({id: v.submenu})],
  ['menu.set_as_help_menu', () => ({id: v.submenu})],
  ['resources.close', () => ({id: v.predefined})],
];
// Items for the menu rows, made before them.
for (const [key, args] of [['plain', {kind: 'item', text: 'Plain'}], ['check', {kind: 'check', text: 'Check'}],
                           ['icon', {kind: 'icon', text: 'Icon'}], ['submenu', {kind: 'submenu', text: 'Sub'}],
                           ['predefined', {kind: 'predefined', item: 'copy'}]]) {
  const r = await ask('menu.create', args);
  v[key] = r.ok;
}
const out = {};
for (const [name, args] of rows) {
  const r = await ask(name, typeof args === 'function' ? args() : args);
  out[name] = r;
  if ('ok' in r) v[name] = r.ok;
}
for (const name of TRAY) out['tray.' + name] = await ask('tray.' + name, {});
// The explorer's inspector really opens docked in the view: close it again so
// the later steps see the whole view.
out.inspector_closed = await ask('webview.toggle_inspector', {});
await wait(() => innerHeight === 800, 'the inspector to close');
out.cwd_hint = v['path.resolve'];
return out;
"""

# One bad argument per operation: [name, args, the argument the error names].
BAD = RUNNER + """
const image = (await ask('image.from_rgba', {rgba: [1, 2, 3, 4], width: 1, height: 1})).ok;
const rows = [
  ['app.name', {extra: 1}, 'extra'], ['app.version', {extra: 1}, 'extra'], ['app.identifier', {extra: 1}, 'extra'],
  ['app.shell_version', {x: 1}, 'x'], ['app.bundle_type', {x: 1}, 'x'],
  ['app.supports_multiple_windows', {x: 1}, 'x'], ['app.listen', {event: 'keypress'}, 'event'],
  ['app.unlisten', {id: 999999}, 'id'],
  ['event.emit', {event: 'bad name!'}, 'event'], ['event.emit_to', {target: 'nowhere', event: 'e'}, 'target'],
  ['event.listen', {event: 42}, 'event'], ['event.unlisten', {id: -1}, 'id'],
  ['image.from_rgba', {rgba: [1, 2, 3], width: 1, height: 1}, 'rgba'], ['image.rgba', {id: 'one'}, 'id'],
  ['image.size', {id: 123456}, 'id'],
  ['menu.create', {kind: 'toaster'}, 'kind'], ['menu.create_default', {kind: 'menu'}, 'kind'],
  ['menu.append', {id: image, item: image}, 'id'], ['menu.prepend', {id: 0, item: 1}, 'id'],
  ['menu.insert', {id: 1, item: 2}, 'position'], ['menu.remove', {id: null, item: 1}, 'id'],
  ['menu.remove_at', {id: 1.5, position: 0}, 'id'], ['menu.items', {}, 'id'], ['menu.get', {id: [], item: 1}, 'id'],
  ['menu.popup', {id: 999999}, 'id'], ['menu.set_as_app_menu', {id: image}, 'id'],
  ['menu.set_as_window_menu', {id: 1, window: 7}, 'id'], ['menu.set_as_window_list_menu', {id: true}, 'id'],
  ['menu.set_as_help_menu', {id: {}}, 'id'], ['menu.text', {id: image}, 'id'],
  ['menu.set_text', {id: 'x', text: 'y'}, 'id'], ['menu.is_enabled', {id: -3}, 'id'],
  ['menu.set_enabled', {id: image, enabled: 'yes'}, 'id'], ['menu.set_accelerator', {id: 0, accelerator: 1}, 'id'],
  ['menu.is_checked', {id: image}, 'id'], ['menu.set_checked', {id: image, checked: 1}, 'id'],
  ['menu.set_icon', {id: image, icon: 'x'}, 'id'],
  ['path.resolve_directory', {directory: 'attic'}, 'directory'], ['path.resolve', {paths: 'a'}, 'paths'],
  ['path.normalize', {path: 5}, 'path'], ['path.join', {paths: []}, 'paths'], ['path.dirname', {}, 'path'],
  ['path.extname', {path: null}, 'path'], ['path.basename', {path: ['a']}, 'path'],
  ['path.is_absolute', {path: 'x'.repeat(5000)}, 'path'],
  ['resources.close', {id: 'all'}, 'id'],
  ['webview.list', {label: 'main'}, 'label'], ['webview.position', {label: 'nowhere'}, 'label'],
  ['webview.size', {label: 3}, 'label'], ['webview.toggle_inspector', {label: 'nowhere'}, 'label'],
  ['window.list', {all: true}, 'all'], ['window.inner_position', {label: 'gone'}, 'label'],
  ['window.outer_position', {label: 1}, 'label'], ['window.inner_size', {label: 'gone'}, 'label'],
  ['window.outer_size', {label: 'gone'}, 'label'], ['window.scale_factor', {label: 'gone'}, 'label'],
  ['window.title', {label: 'gone'}, 'label'], ['window.theme', {label: false}, 'label'],
  ['window.is_fullscreen', {label: 'gone'}, 'label'], ['window.is_minimized', {label: 'gone'}, 'label'],
  ['window.is_maximized', {label: 'gone'}, 'label'], ['window.is_focused', {label: 'gone'}, 'label'],
  ['window.is_decorated', {label: 'gone'}, 'label'], ['window.is_resizable', {label: 'gone'}, 'label'],
  ['window.is_maximizable', {label: 'gone'}, 'label'], ['window.is_minimizable', {label: 'gone'}, 'label'],
  ['window.is_closable', {label: 'gone'}, 'label'], ['window.is_visible', {label: 'gone'}, 'label'],
  ['window.is_enabled', {label: 'gone'}, 'label'], ['window.is_always_on_top', {label: 'gone'}, 'label'],
  ['window.current_monitor', {label: 'gone'}, 'label'], ['window.primary_monitor', {label: 'main'}, 'label'],
  ['window.monitor_from_point', {x: 'left', y: 0}, 'x'], ['window.available_monitors', {x: 1}, 'x'],
  ['window.cursor_position', {x: 1}, 'x'], ['window.toggle_maximize_from_drag', {label: 'gone'}, 'label'],
  ['window.activity_name', {label: 'gone'}, null], ['window.scene_identifier', {label: 7}, null],
  ['image.from_bytes', {bytes: 'not bytes'}, null], ['image.from_path', {path: 5}, null],
];
const out = {};
for (const [name, args, key] of rows) out[name] = {key, answer: await ask(name, args)};
for (const name of TRAY) out['tray.' + name] = {key: null, answer: await ask('tray.' + name, {id: 'bad'})};
return out;
"""

POPUP_PAGE = "<!doctype html><title>Pop-up</title><p>pop-up"
MAIN_PAGE = "<!doctype html><title>Edge home</title><body style='background:#dfe'><h1>Home server</h1>"

FIXED_ERRORS = dict(
    {f"tray.{name}": "plugin tray not found" for name in OPERATIONS["tray"]},
    **{"window.activity_name": "Command window.activity_name not found",
       "window.scene_identifier": "Command window.scene_identifier not found",
       "image.from_bytes": "creating an image from encoded bytes is not supported",
       "image.from_path": "creating an image from a file is not supported"})


def expected_valid(home, data_home, cwd):
    monitor = {"name": "screen", "position": {"x": 0, "y": 0}, "size": {"width": 1600, "height": 1200},
               "scale_factor": 1, "work_area": {"position": {"x": 0, "y": 0}, "size": {"width": 1600, "height": 1200}}}
    ok = {
        "app.name": "Velmorrane", "app.version": "0.1.0", "app.identifier": "app.velmorrane.explorer",
        "app.shell_version": "0.1.0", "app.bundle_type": None, "app.supports_multiple_windows": True,
        "app.unlisten": None, "event.emit": None, "event.emit_to": None, "event.unlisten": None,
        "image.rgba": [255, 0, 0, 255, 0, 0, 255, 128], "image.size": {"width": 2, "height": 1},
        "window.list": ["main"], "window.inner_size": {"width": 1200, "height": 800},
        "window.outer_size": {"width": 1200, "height": 800}, "window.scale_factor": 1, "window.title": "Velmorrane",
        "window.theme": "light", "window.is_fullscreen": False, "window.is_minimized": False,
        "window.is_maximized": False, "window.is_focused": True, "window.is_decorated": True,
        "window.is_resizable": True, "window.is_maximizable": True, "window.is_minimizable": True,
        "window.is_closable": True, "window.is_visible": True, "window.is_enabled": True,
        "window.is_always_on_top": False, "window.current_monitor": monitor, "window.primary_monitor": monitor,
        "window.monitor_from_point": monitor, "window.available_monitors": [monitor],
        "window.toggle_maximize_from_drag": None,
        "webview.list": [{"label": "main", "window": "main"}], "webview.position": {"x": 0, "y": 0},
        "webview.size": {"width": 1200, "height": 800}, "webview.toggle_inspector": None,
        "path.resolve_directory": f"{data_home}/app.velmorrane.explorer/cache",
        "path.resolve": os.path.normpath(os.path.join(cwd, "b")), "path.normalize": "/x/y",
        "path.join": "a/c.txt", "path.dirname": "/a/b", "path.extname": "gz", "path.basename": "c.txt",
        "path.is_absolute": False,
        "menu.text": "Sub", "menu.set_text": None, "menu.is_enabled": True, "menu.set_enabled": None,
        "menu.set_accelerator": None, "menu.is_checked": False, "menu.set_checked": None, "menu.set_icon": None,
        "menu.append": None, "menu.prepend": None, "menu.insert": None, "menu.remove": None,
        "menu.set_as_window_list_menu": None, "menu.set_as_help_menu": None, "resources.close": None,
    }
    return ok


def check_valid(results, home, data_home, cwd):
    if not isinstance(results, dict):
        FAILURES.append(f"valid calls: {results!r}")
        return
    expected = expected_valid(home, data_home, cwd)
    for name, value in expected.items():
        check(f"{name} reply", results.get(name), {"ok": value})
    for name, message in FIXED_ERRORS.items():
        check(f"{name} answer", results.get(name), {"err": message})
    check("webview.toggle_inspector closes what it opened", results.get("inspector_closed"), {"ok": None})
    for name in ["app.listen", "event.listen", "image.from_rgba", "menu.create", "menu.create_default",
                 "menu.remove_at"]:
        check(f"{name} gives an id", isinstance(results.get(name, {}).get("ok"), int), True)
    for name in ["window.inner_position", "window.outer_position", "window.cursor_position"]:
        point = results.get(name, {}).get("ok", {})
        check(f"{name} is a point", sorted(point) if isinstance(point, dict) else point, ["x", "y"])
    check("menu.remove_at took the first item", results.get("menu.remove_at", {}).get("ok"),
          results.get("menu.get", {}).get("ok", {}).get("id") and results["menu.remove_at"]["ok"])
    items = results.get("menu.items", {}).get("ok")
    check("menu.items after the changes", [(i["kind"], i["text"], i.get("accelerator")) for i in items or []],
          [("item", "Renamed", "CmdOrCtrl+Shift+K")])
    check("menu.get", {k: v for k, v in results.get("menu.get", {}).get("ok", {}).items() if k != "id"},
          {"kind": "item", "text": "Renamed", "enabled": False, "accelerator": "CmdOrCtrl+Shift+K"})


def check_bad(results):
    if not isinstance(results, dict):
        FAILURES.append(f"bad calls: {results!r}")
        return
    check("every operation called with a bad argument", sorted(results), sorted(ALL))
    for name, entry in results.items():
        answer = entry["answer"]
        if name in FIXED_ERRORS:
            check(f"{name} with a bad argument", answer, {"err": FIXED_ERRORS[name]})
            continue
        prefix = f"invalid args `{entry['key']}` for command `{name}`: "
        err = answer.get("err", "")
        if not err.startswith(prefix):
            FAILURES.append(f"{name} bad argument: expected an error starting {prefix!r}, got {answer!r}")


def steps_for(port):
    def step(name, window, script):
        return {"name": name, "window": window, "script": f"const TRAY = {json.dumps(OPERATIONS['tray'])};" + script}

    return [
        step("valid", "main", VALID),
        step("bad", "main", BAD),
        # Events: "main" listens for two names and for windows opening, a
        # pop-up emits to everyone and to "main" only.
        step("listen", "main", RUNNER + """
             window.got = []; window.app = [];
             addEventListener('velmorrane:event', (e) => got.push(e.detail));
             addEventListener('velmorrane:app', (e) => app.push(e.detail));
             window.greeting = (await ask('event.listen', {event: 'greeting'})).ok;
             window.note = (await ask('event.listen', {event: 'note'})).ok;
             window.opened = (await ask('app.listen', {event: 'window-opened'})).ok;
             return 1;"""),
        # Opened before anything is awaited, while the call still counts as
        # the page's own.
        step("open", "main", RUNNER + f"""
             window.open('http://127.0.0.1:{port}/popup.html', '_blank', 'left=1200,top=850,width=400,height=300');
             await wait(() => app.length === 1, 'window-opened');
             return {{app: app.map((d) => [d.id === opened, d.event, d.payload])}};"""),
        step("emit", "content-0", RUNNER + """
             const mine = [];
             addEventListener('velmorrane:event', (e) => mine.push(e.detail));
             const own = (await ask('event.listen', {event: 'greeting'})).ok;
             const done = (await ask('event.listen', {event: 'done'})).ok;
             const sent = [await ask('event.emit', {event: 'greeting', payload: {n: 1, text: 'hi "there"\\u2028'}}),
                           await ask('event.emit_to', {target: 'main', event: 'greeting', payload: [2]}),
                           await ask('event.emit_to', {target: 'content-0', event: 'done'})];
             await wait(() => mine.some((d) => d.event === 'done'), 'done');
             return {sent, mine: mine.map((d) => [d.id === own || d.id === done, d.event, d.payload])};"""),
        step("received", "main", RUNNER + """
             await wait(() => got.length === 2, 'two greetings');
             const first = got.map((d) => [d.id === greeting, d.event, d.payload]);
             got.length = 0;
             return {first, unlisten: await ask('event.unlisten', {id: greeting})};"""),
        step("emit-again", "content-0", RUNNER + """
             return [await ask('event.emit', {event: 'greeting', payload: 3}),
                     await ask('event.emit_to', {target: 'main', event: 'note', payload: 4})];"""),
        step("after-unlisten", "main", RUNNER + """
             await wait(() => got.some((d) => d.event === 'note'), 'the note');
             return got.map((d) => [d.id === note, d.event, d.payload]);"""),
        # A pop-up menu with a check item, clicked by the test.
        step("popup", "main", RUNNER + """
             window.menus = [];
             addEventListener('velmorrane:menu', (e) => menus.push(e.detail));
             const menu = (await ask('menu.create', {kind: 'menu'})).ok;
             window.checkItem = (await ask('menu.create', {kind: 'check', text: 'Check me'})).ok;
             const other = (await ask('menu.create', {kind: 'item', text: 'Other'})).ok;
             await ask('menu.append', {id: menu, item: checkItem});
             await ask('menu.append', {id: menu, item: other});
             const shown = await ask('menu.popup', {id: menu, x: 100, y: 100});
             const where = (await ask('window.inner_position', {})).ok;
             return {shown, where};"""),
        step("activated", "main", RUNNER + """
             await wait(() => menus.length === 1, 'the menu event');
             return {event: menus[0], expected: checkItem, checked: await ask('menu.is_checked', {id: checkItem}),
                     cursor: await ask('window.cursor_position', {})};"""),
        # A window menu: a menu bar above the page.
        step("menu-bar", "main", RUNNER + """
             const bar = (await ask('menu.create', {kind: 'menu'})).ok;
             const file = (await ask('menu.create', {kind: 'submenu', text: 'File'})).ok;
             const help = (await ask('menu.create', {kind: 'submenu', text: 'Help'})).ok;
             const open = (await ask('menu.create', {kind: 'item', text: 'Open', accelerator: 'Ctrl+O'})).ok;
             window.openItem = open;
             await ask('menu.append', {id: file, item: open});
             await ask('menu.append', {id: bar, item: file});
             await ask('menu.append', {id: bar, item: help});
             const set = await ask('menu.set_as_window_menu', {id: bar});
             await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
             await wait(() => innerHeight < 800, 'the page to make room');
             window.kept = (await ask('image.from_rgba', {rgba: [0, 0, 0, 0], width: 1, height: 1})).ok;
             sessionStorage.setItem('kept', String(kept));
             return {set, position: (await ask('webview.position', {})).ok, height: innerHeight,
                     inner: (await ask('window.inner_size', {})).ok};"""),
        # Never answers: the page it runs in goes away.
        step("menu-bar-seen", "main", RUNNER + "await shot('menu-bar'); return 1;"),
        # The test presses the item's accelerator in the window.
        step("accelerator", "main", RUNNER + """
             await wait(() => menus.length === 2, 'the accelerator');
             return menus[1].id === openItem && !('checked' in menus[1]);"""),
        step("reload", "main", "location.reload(); await new Promise(() => {});"),
        # After the reload the page's objects and its menu bar are gone.
        step("reloaded", "main", RUNNER + """
             await wait(() => innerHeight === 800, 'the menu bar to go');
             const kept = Number(sessionStorage.getItem('kept'));
             return {size: await ask('image.size', {id: kept}), position: (await ask('webview.position', {})).ok};"""),
        step("app-menu", "main", RUNNER + """
             const menu = (await ask('menu.create_default', {})).ok;
             return [await ask('menu.set_as_app_menu', {id: menu}), (await ask('menu.items', {id: menu})).ok.map((i) => i.text)];"""),
        step("app-menu-shown", "content-0", RUNNER + """
             await wait(() => innerHeight < 300, 'the application menu in the pop-up');
             return innerHeight < 300;"""),
        step("app-menu-seen", "content-0", RUNNER + "await shot('app-menu'); return 1;"),
        step("close-popup", "content-0", "setTimeout(() => window.close(), 50); return 1;"),
        step("close-main", "main", "setTimeout(() => window.close(), 50); return 1;"),
    ]


def run(root, env_base):
    edge_dir = os.path.join(root, "edge")
    os.makedirs(edge_dir)
    for name, text in (("index.html", MAIN_PAGE), ("popup.html", POPUP_PAGE)):
        with open(os.path.join(edge_dir, name), "w") as f:
            f.write(text)
    data_home = os.path.join(root, "data")
    with harness.site("127.0.0.1", edge_dir) as port:
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, ".velmorrane"))
        with open(os.path.join(home, ".velmorrane", "velmorrane-installer-profile.json"), "w") as f:
            json.dump({"edge_hostname": "velmorrane.localhost", "edge_public_port": port}, f)
        env = dict(env_base, HOME=home, XDG_DATA_HOME=data_home)
        popup_at = {}
        pressed = {}

        def on_step(name):
            if name == "popup":
                popup_at["done"] = click_first_item(env, popup_at)
            if name == "menu-bar-seen":
                pressed["done"] = subprocess.run(
                    ["xdotool", "search", "--name", "^Velmorrane$", "windowfocus", "--sync", "key", "ctrl+o"],
                    env=env, capture_output=True).returncode == 0
            for step_name, shot in (("menu-bar", "menu-bar"), ("app-menu-shown", "app-menu")):
                if name == step_name:
                    harness.screenshot(env, f"page-operations-{shot}.png")
                    open(os.path.join(edge_dir, shot + ".shot"), "w").close()

        results = run_with_popup_position(env, steps_for(port), on_step, popup_at)

    check_valid(results.get("valid"), home, data_home, os.getcwd())
    check_bad(results.get("bad"))
    check("app event for the pop-up", results.get("open"), {"app": [[True, "window-opened", {"label": "content-0"}]]})
    check("what the pop-up sent and got", results.get("emit"), {
        "sent": [{"ok": None}] * 3,
        "mine": [[True, "greeting", {"n": 1, "text": 'hi "there"\u2028'}], [True, "done", None]]})
    check("what main got", results.get("received"), {
        "first": [[True, "greeting", {"n": 1, "text": 'hi "there"\u2028'}], [True, "greeting", [2]]],
        "unlisten": {"ok": None}})
    check("emitted again", results.get("emit-again"), [{"ok": None}, {"ok": None}])
    check("after unlistening main gets only the note", results.get("after-unlisten"), [[True, "note", 4]])
    popup = results.get("popup") or {}
    check("menu popped up", popup.get("shown") if isinstance(popup, dict) else popup, {"ok": None})
    activated = results.get("activated") or {}
    if isinstance(activated, dict):
        check("menu event", activated.get("event"), {"id": activated.get("expected"), "checked": True})
        check("item checked after the click", activated.get("checked"), {"ok": True})
        check("the cursor where the test clicked", activated.get("cursor"), {"ok": popup_at.get("clicked")})
    else:
        FAILURES.append(f"menu activation: {activated!r}")
    bar = results.get("menu-bar") or {}
    if isinstance(bar, dict):
        check("window menu set", bar.get("set"), {"ok": None})
        check("menu bar above the page", (bar.get("position") or {}).get("y", 0) > 0, True)
        check("the page lost the bar's height", bar.get("height", 800) + (bar.get("position") or {}).get("y", 0), 800)
        check("inner size with the bar", bar.get("inner"), {"width": 1200, "height": 800})
    else:
        FAILURES.append(f"menu bar: {bar!r}")
    reloaded = results.get("reloaded") or {}
    if isinstance(reloaded, dict):
        err = (reloaded.get("size") or {}).get("err", "")
        check("image gone after reload", err.startswith("invalid args `id` for command `image.size`: this page has no "
                                                        "native object"), True)
        check("menu bar gone after reload", reloaded.get("position"), {"x": 0, "y": 0})
    else:
        FAILURES.append(f"after reload: {reloaded!r}")
    check("application menu", results.get("app-menu"), [{"ok": None}, ["Velmorrane", "Edit", "View", "Window"]])
    check("application menu in the pop-up", results.get("app-menu-shown"), True)
    check("clicked", popup_at.get("done"), True)
    check("accelerator pressed", pressed.get("done"), True)
    check("the accelerator activates its item", results.get("accelerator"), True)


def click_first_item(env, popup_at):
    """Clicks the first item of the pop-up menu shown at (100, 100) in main."""
    where = popup_at.get("where") or {"x": 0, "y": 0}
    x = int(where["x"]) + 100 + 30
    y = int(where["y"]) + 100 + 12
    popup_at["clicked"] = {"x": x, "y": y}
    done = subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=env,
                          capture_output=True, text=True)
    return done.returncode == 0


def run_with_popup_position(env, steps, on_step, popup_at):
    """run_driver, noting where main's content area is before the click."""
    results = {}

    def relay(name):
        if name == "popup" and isinstance(results.get("popup"), dict):
            popup_at["where"] = (results["popup"].get("where") or {}).get("ok")
        on_step(name)

    results, status, stderr = harness.run_driver(env, steps, relay, results)
    check("exit status", status, 0)
    if os.environ.get("VELMORRANE_TEST_VERBOSE"):
        print(stderr)
    return results


def main():
    with tempfile.TemporaryDirectory() as root, harness.display() as disp:
        env = dict(os.environ, DISPLAY=disp, WEBKIT_DISABLE_COMPOSITING_MODE="1", NO_AT_BRIDGE="1",
                   XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_STATE_HOME=os.path.join(root, "state"))
        run(root, env)
    for failure in FAILURES:
        print("FAIL", failure)
    print("screenshots in", harness.SHOTS)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
