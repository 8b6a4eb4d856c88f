"""Runs inside the sandbox (see express_install.sh): one Express install
through velmorrane-core-cli, then the removal of the home server (timed
around the command), then prints the installer log and the removal time."""
import json
import os
import shutil
import subprocess
import sys
import time

home = os.environ["HOME"]
resources = "/tmp/bench-resources"
shutil.copytree(os.environ["VELMORRANE_SANDBOX_BUNDLED"], resources + "/bundled", symlinks=True)
os.makedirs(home + "/velmorrane-data", exist_ok=True)

env = dict(os.environ)
env.pop("HOSTNAME", None)
env.pop("COMPUTERNAME", None)
cli = subprocess.Popen([os.environ["VELMORRANE_CORE_CLI"], "--resources", resources],
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)


def call(cmd, args=None):
    cli.stdin.write(json.dumps({"cmd": cmd, "args": args or {}}) + "\n")
    cli.stdin.flush()
    reply = json.loads(cli.stdout.readline())
    if "ok" not in reply:
        sys.exit("%s failed: %s" % (cmd, reply.get("err")))
    return reply["ok"]


devices = [{"name": "Mac", "ip": "100.64.0.1", "type": "mac"},
           {"name": "Windows PC", "ip": "100.64.0.2", "type": "windows"},
           {"name": "Pixel", "ip": "100.64.0.3", "type": "android"}]
peers = call("generate_identities", {"devices": devices})
call("set_triangle_node_storage", {"entries": [{"peer_id": peers[0]["peer_id"], "data_root": home + "/velmorrane-data"}]})
call("get_install_plan_cmd")
call("run_system_package_phase_cmd")
call("get_install_plan_cmd")
call("install_self_hosted")
with open(home + "/.velmorrane/logs/installer.log", encoding="utf-8") as log:
    installer_log = log.read()
started = time.monotonic()
call("uninstall_self_hosted", {"purgeData": True})
removal = time.monotonic() - started
cli.stdin.close()
cli.wait()
sys.stdout.write(installer_log)
sys.stdout.write("removal_seconds %.2f\n" % removal)
