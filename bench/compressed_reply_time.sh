#!/usr/bin/env bash
# Bytes on the wire and wall time of `route list --json` (14,000 routes, one 3.9 MB reply)
# and of the all-fields entity export (`entity items article --all-fields --limit 0 --json`,
# 200 pages of 100 rows of 20 properties) against a loopback server that compresses its
# replies with gzip when the request asks for it (Accept-Encoding: gzip), as nginx with
# `gzip_proxied any` does. Each binary given is measured in turn: one that asks for no
# encoding (a build from before) receives the replies as they are, one that asks receives
# them compressed. The server holds both forms of every reply ready before the clock runs
# and counts the body bytes it writes. Medians of several runs.
#   bench/compressed_reply_time.sh [runs] binary...
#   bench/compressed_reply_time.sh 7 /path/to/old/zarnik build/zarnik
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
runs=${1:-7}
shift || true
[ $# -gt 0 ] || set -- build/zarnik
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work/port" "$work/sent" <<'PY' &
import gzip, http.server, json, sys, threading
ROUTES, ROWS, PROPS, PAGE = 14000, 20000, 20, 100
def route(i, draft):
    return {"path": f"/section-{i % 97}/page-{i}" + ("/:slug" if i % 13 == 0 else ""),
            "methods": ["GET", "POST"] if i % 3 == 0 else ["GET"],
            "sitemapQuery": "pages" if i % 5 == 0 else "",
            "membersOnly": i % 7 == 0, "loginPath": "/login" if i % 7 == 0 else "",
            "memberCookie": "", "cache": {"defaultTtl": 300 if i % 2 else 0},
            "flows": [{"handle": f"flow-{i % 50}", "methods": ["GET"], "headerName": "", "headerValue": ""}],
            "updatedAt": None, "deleted": draft and i % 11 == 0}
def both(obj):
    raw = json.dumps(obj, separators=(",", ":")).encode()
    return raw, gzip.compress(raw, 6)
routes = both({"data": {"live": [route(i, False) for i in range(ROUTES)],
                        "draft": [route(i, True) for i in range(0, ROUTES, 20)]}})
schema = both({"data": {"entity": {"slug": "article", "properties": [
    {"name": f"field{p}", "type_slug": "string"} for p in range(PROPS)]}}})
pages = {}
for offset in range(0, ROWS, PAGE):
    rows = []
    for i in range(offset, offset + PAGE):
        row = {"id": str(i)}
        for p in range(PROPS):
            row[f"field{p}"] = f"value {i}/{p}"
        row["created_at"] = "2026-01-01T00:00:00Z"
        row["updated_at"] = "2026-01-02T00:00:00Z"
        rows.append(row)
    pages[offset] = both({"data": {"articles": rows}})
empty = both({"data": {"articles": []}})
sent = [0]
lock = threading.Lock()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def do_POST(self):
        req = json.loads(self.rfile.read(int(self.headers.get('Content-Length', 0))))
        q = req.get("query", "")
        if "EntitySchema" in q:
            body = schema
        elif "articles" in q:
            body = pages.get((req.get("variables") or {}).get("offset", 0), empty)
        else:
            body = routes
        zipped = "gzip" in self.headers.get("Accept-Encoding", "")
        data = body[1] if zipped else body[0]
        head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        if zipped:
            head += b"Content-Encoding: gzip\r\n"
        self.wfile.write(head + b"Content-Length: %d\r\n\r\n" % len(data) + data)
        with lock:
            sent[0] += len(data)
            open(sys.argv[2], "w").write(str(sent[0]))
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1], 'w').write(str(s.server_address[1]))
s.serve_forever()
PY
server=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/cms/graphql"
echo 0 >"$work/sent"

sent() { cat "$work/sent"; }
# The body bytes the server wrote for one run of a command line, and its wall time.
measure() {
  local before after
  before=$(sent)
  /usr/bin/time -f '%e' -o "$work/t" bash -c "$1" >/dev/null
  after=$(sent)
  echo "$(cat "$work/t") $((after - before))"
}
for bin in "$@"; do
  for cmd in "route list --json" "entity items article --all-fields --limit 0 --json"; do
    line="'$bin' $cmd --url '$url' --key k 2>/dev/null"
    for _ in $(seq "$runs"); do measure "$line"; done >"$work/m"
    echo "$bin | $cmd | wire_bytes=$(cut -d' ' -f2 "$work/m" | median) wall=$(cut -d' ' -f1 "$work/m" | median)s"
  done
done
