#!/usr/bin/env bash
# Wall and CPU time of `route list --json` against a reply of many routes (both tables, a
# draft row for every 20th path, under the 4 MiB reply cap), beside `curl | jq .data`
# fetching the same reply from the same loopback server. Medians of several runs; on a
# shared machine the CPU figures are the steadier ones. With CALLGRIND_OUT set, one more run
# under callgrind counts the whole process's instructions (written to that file, and divided
# by the number of routes); runs=0 leaves out the timed runs. With HOLD=<seconds> the script
# prints the server's url and keeps it up that long before the timed runs.
#   bench/route_list_time.sh [zarnik binary] [routes] [runs]
#   CALLGRIND_OUT=/tmp/route.cg bench/route_list_time.sh build/zarnik 14000 0
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
bin=${1:-build/zarnik}
routes=${2:-14000}
runs=${3:-7}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$routes" "$work/reply.json" <<'PY'
import json, sys
n = int(sys.argv[1])
def row(i, draft):
    return {"path": f"/section-{i % 97}/page-{i}" + ("/:slug" if i % 13 == 0 else ""),
            "methods": ["GET", "POST"] if i % 3 == 0 else ["GET"],
            "sitemapQuery": "pages" if i % 5 == 0 else "",
            "membersOnly": i % 7 == 0, "loginPath": "/login" if i % 7 == 0 else "",
            "memberCookie": "", "cache": {"defaultTtl": 300 if i % 2 else 0},
            "flows": [{"handle": f"flow-{i % 50}", "methods": ["GET"], "headerName": "", "headerValue": ""}],
            "updatedAt": None, "deleted": draft and i % 11 == 0}
live = [row(i, False) for i in range(n)]
draft = [row(i, True) for i in range(0, n, 20)]
for d in draft[::2]:
    d["sitemapQuery"] = "changed"
open(sys.argv[2], "w").write(json.dumps({"data": {"live": live, "draft": draft}}, separators=(",", ":")))
PY

serve_reply "$work/reply.json"

# Wall seconds and CPU seconds (user + system, children included) of one run of a command
# line, its output discarded.
measure() { /usr/bin/time -f '%e %U %S' -o "$work/t" bash -c "$1" >/dev/null; read -r e u s <"$work/t"; echo "$e $(python3 -c "print($u+$s)")"; }
curljq="curl -s -X POST -H 'Content-Type: application/json' -d '{\"query\":\"{}\"}' '$url' | jq .data"
zl="'$bin' route list --json --url '$url' --key k"
if [ -n "${CALLGRIND_OUT:-}" ]; then
  valgrind --tool=callgrind --callgrind-out-file="$CALLGRIND_OUT" "$bin" route list --json --url "$url" --key k \
    >/dev/null 2>"$work/cg"
  ir=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg")
  echo "routes=$routes instructions=$ir per_route=$((ir / routes)) profile=$CALLGRIND_OUT"
fi
[ -z "${HOLD:-}" ] || { echo "url=$url"; sleep "$HOLD"; }
[ "$runs" -gt 0 ] || exit 0
for _ in $(seq "$runs"); do measure "$curljq"; done >"$work/curl"
for _ in $(seq "$runs"); do measure "$zl"; done >"$work/zarnik"
cw=$(cut -d' ' -f1 "$work/curl" | median); cc=$(cut -d' ' -f2 "$work/curl" | median)
zw=$(cut -d' ' -f1 "$work/zarnik" | median); zc=$(cut -d' ' -f2 "$work/zarnik" | median)
echo "routes=$routes reply_bytes=$(stat -c %s "$work/reply.json")" \
     "wall curl_jq=${cw}s zarnik=${zw}s ratio=$(python3 -c "print(round($zw/$cw, 2))")" \
     "cpu curl_jq=${cc}s zarnik=${zc}s ratio=$(python3 -c "print(round($zc/$cc, 2))")"
