// A python3 program that holds a conversation with velmorrane-core-cli as the
// page would: it sends one request line, waits for the one reply line, and
// only then sends the next. Run it as
//   python3 -c CLI_CONVERSATION <core-cli> [<core-cli argument>...]
// with the request lines on its standard input; it prints every reply line.
// "{peer:N}" in a request stands for the N-th peer id of the latest
// generate_identities reply, so a request can use what an earlier reply
// returned.
#pragma once

namespace velmorrane::testing {

inline constexpr const char* CLI_CONVERSATION = R"PY(
import json, subprocess, sys
cli = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
peers = []
for request in sys.stdin:
    for i, peer in enumerate(peers):
        request = request.replace("{peer:%d}" % i, peer)
    cli.stdin.write(request)
    cli.stdin.flush()
    reply = cli.stdout.readline()
    if not reply:
        break
    sys.stdout.write(reply)
    sys.stdout.flush()
    ok = json.loads(reply).get("ok")
    if isinstance(ok, list) and ok and isinstance(ok[0], dict) and "peer_id" in ok[0]:
        peers = [identity["peer_id"] for identity in ok]
cli.stdin.close()
sys.exit(cli.wait())
)PY";

}  // namespace velmorrane::testing
