#!/usr/bin/env bash
# Start-up cost: `zarnik version` beside `curl --version`, and one request (`route list` of
# an empty reply) beside `curl -s` posting to the same loopback server. The two commands
# of a pair run in turn, so that a change in the machine's load falls on both alike; the
# figures are medians of wall time and of CPU time (user + system) per run.
#   bench/startup_time.sh [zarnik binary] [runs]
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
bin=${1:-build/zarnik}
runs=${2:-200}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

echo '{"data":{"live":[],"draft":[]}}' >"$work/reply.json"
serve_reply "$work/reply.json"

python3 - "$runs" "$bin" "$url" <<'PY'
import os, statistics, sys, time
runs, bin, url = int(sys.argv[1]), sys.argv[2], sys.argv[3]
pairs = {
    "version": ([bin, "version"], ["curl", "--version"]),
    "request": ([bin, "route", "list", "--url", url, "--key", "k"],
                ["curl", "-s", "-X", "POST", "-H", "Content-Type: application/json",
                 "-d", '{"query":"{}"}', url]),
}
null = os.open(os.devnull, os.O_WRONLY)

def once(argv):
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: status {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime

for name, (ours, theirs) in pairs.items():
    got = {"zarnik": [], "curl": []}
    for _ in range(runs):
        got["zarnik"].append(once(ours))
        got["curl"].append(once(theirs))
    med = {k: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) for k, v in got.items()}
    (zw, zc), (cw, cc) = med["zarnik"], med["curl"]
    print(f"{name}: wall zarnik={zw*1000:.2f}ms curl={cw*1000:.2f}ms ratio={zw/cw:.2f}"
          f"  cpu zarnik={zc*1000:.2f}ms curl={cc*1000:.2f}ms ratio={zc/cc:.2f}  ({runs} runs each)")
PY
