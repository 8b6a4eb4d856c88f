#!/usr/bin/env python3
"""Shell benchmarks, run under a display (e.g. xvfb-run -a):

  start-up to first paint and memory after start of the installer's window,
  each run beside a minimal WebKitGTK program that opens the same page with
  no bridge (bench/bare_webkit.cpp), reported as ratios (ours / bare);
  the command round trip through the bridge: median and 99th percentile
  over 1,000 sequential calls. idle() and run_bare() also serve the
  desktop app's idle CPU figure (bench/explorer.py --idle).

  python3 bench/shell.py --build build [--runs 5]
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


GUI = os.path.join(HERE, "..", "apps", "installer-gui")
# A static page: it does the same in a window with the bridge as in one
# without.
PLACEHOLDER = os.path.join(GUI, "placeholder")


def installer_page():
    """The folder the installer embeds, by the build's rule: its built page
    when apps/installer-gui/dist holds one, else the placeholder."""
    dist = os.path.join(GUI, "dist")
    return dist if os.path.isfile(os.path.join(dist, "index.html")) else PLACEHOLDER


PAGE = installer_page()
PAINT = "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;"


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def field(path, key):
    """The number after "key:" in a /proc status-style file (KiB for sizes)."""
    with open(path) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def memory(pid):
    rss = field("/proc/%d/status" % pid, "VmRSS")
    pss = sum(field("/proc/%d/smaps_rollup" % c, "Pss") for c in descendants(pid))
    return rss, pss


def activity(pid):
    """CPU clock ticks of the process and of each descendant, and voluntary
    context switches (each one a sleep, so a later wake-up) of each of their
    threads, keyed by process and by thread."""
    ticks, switches = {}, {}
    for p in [pid] + descendants(pid):
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[p] = int(fields[11]) + int(fields[12])  # utime + stime, every thread, ended ones too
            for t in os.listdir("/proc/%d/task" % p):
                switches[(p, int(t))] = field("/proc/%d/task/%s/status" % (p, t), "voluntary_ctxt_switches")
        except (OSError, IndexError, ValueError):
            pass  # ended while being read
    return ticks, switches


def grown(before, after):
    """What the counters grew by; one that appeared in between counts from zero."""
    return sum(v - before.get(k, 0) for k, v in after.items())


# After a page has loaded, the engine collects its script heap once or twice
# over the next half minute, in either program and at different moments
# (measured in 5 s steps: the bare window's collection came 20-25 s after
# its first paint, the explorer's 5-10 s after): idle is what follows.
IDLE_SETTLE = 30.0


def idle(pid, seconds):
    """Percent of one core used by the process and its descendants over an idle
    stretch of `seconds` (after IDLE_SETTLE s for start-up work to finish),
    and wake-ups per second of the UI thread and of all threads together.
    Threads that end within the stretch take their wake-ups with them."""
    time.sleep(IDLE_SETTLE)
    ticks0, switches0 = activity(pid)
    start = time.perf_counter()
    time.sleep(seconds)
    ticks1, switches1 = activity(pid)
    elapsed = time.perf_counter() - start
    cpu = grown(ticks0, ticks1) / os.sysconf("SC_CLK_TCK") / elapsed * 100
    ui = (switches1.get((pid, pid), 0) - switches0.get((pid, pid), 0)) / elapsed
    return cpu, ui, grown(switches0, switches1) / elapsed


def sandbox_env(home):
    return dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache",
                WEBKIT_DISABLE_COMPOSITING_MODE="1")


def ask(proc, script):
    proc.stdin.write(json.dumps({"window": "main", "script": script}) + "\n")
    proc.stdin.flush()
    return json.loads(proc.stdout.readline())


def painted_and_memory(proc, start):
    """Time since start, then memory once the page has settled; ends the program."""
    painted = time.perf_counter() - start
    time.sleep(0.5)
    mem = memory(proc.pid)
    proc.stdin.close()
    proc.wait(timeout=10)
    return painted, mem


def run_ours(program):
    with tempfile.TemporaryDirectory() as home:
        start = time.perf_counter()
        proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=sandbox_env(home))
        proc.stdout.readline()  # ready
        while ask(proc, "return document.readyState === 'complete' && location.protocol === 'app:';").get("ok") is not True:
            time.sleep(0.005)
        ask(proc, PAINT)
        return painted_and_memory(proc, start)


def idle_then_end(seconds):
    """A measure for run_bare: idle() from the first paint, then ends the program."""
    def measure(proc, start):
        figures = idle(proc.pid, seconds)
        proc.stdin.close()
        proc.wait(timeout=10)
        return figures
    return measure


def run_bare(program, measure=painted_and_memory, page=PAGE):
    with tempfile.TemporaryDirectory() as home:
        start = time.perf_counter()
        proc = subprocess.Popen([program, page], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=sandbox_env(home))
        proc.stdout.readline()  # painted
        return measure(proc, start)


def round_trip(program, calls):
    with tempfile.TemporaryDirectory() as home:
        proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, env=sandbox_env(home))
        proc.stdout.readline()
        while ask(proc, "return document.readyState === 'complete' && location.protocol === 'app:';").get("ok") is not True:
            time.sleep(0.01)
        # The page's clock ticks in whole milliseconds, below one call's cost:
        # calls are timed in blocks of ten, and each block gives the time per
        # call within it.
        reply = ask(proc, """
            const times = [];
            for (let block = 0; block < %d / 10; block++) {
              const t = performance.now();
              for (let i = 0; i < 10; i++) await invoke('echo', {i});
              times.push((performance.now() - t) / 10);
            }
            times.sort((a, b) => a - b);
            return {median: times[Math.floor(times.length / 2)], p99: times[Math.ceil(times.length * 0.99) - 1]};""" % calls)
        proc.stdin.close()
        proc.wait(timeout=10)
        if "ok" not in reply:
            raise SystemExit("round trip failed: %s" % reply)
        return reply["ok"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=1000)
    args = parser.parse_args()
    ours_program = os.path.join(args.build, "tests", "velmorrane-installer-gui-driven")
    bare_program = os.path.join(args.build, "bench", "velmorrane-bench-bare-webkit")
    app_program = os.path.join(args.build, "tests", "velmorrane-shell-window-app")

    paint_ratios, rss_ratios, pss_ratios = [], [], []
    for run in range(args.runs):
        bare_paint, (bare_rss, bare_pss) = run_bare(bare_program)
        ours_paint, (ours_rss, ours_pss) = run_ours(ours_program)
        paint_ratios.append(ours_paint / bare_paint)
        rss_ratios.append(ours_rss / bare_rss)
        pss_ratios.append(ours_pss / bare_pss if bare_pss else float("nan"))
        print("run %d: first paint %.0f ms vs %.0f ms; UI RSS %d vs %d KiB; web processes PSS %d vs %d KiB"
              % (run + 1, ours_paint * 1000, bare_paint * 1000, ours_rss, bare_rss, ours_pss, bare_pss))
    print("start-up to first paint, ours / bare: median %.2f (runs: %s)"
          % (statistics.median(paint_ratios), ", ".join("%.2f" % r for r in paint_ratios)))
    print("UI process RSS, ours / bare: median %.2f" % statistics.median(rss_ratios))
    print("web processes PSS, ours / bare: median %.2f" % statistics.median(pss_ratios))
    trip = round_trip(app_program, args.calls)
    print("bridge round trip over %d calls (per call, in blocks of ten): median %.2f ms, p99 %.2f ms"
          % (args.calls, trip["median"], trip["p99"]))


if __name__ == "__main__":
    main()
