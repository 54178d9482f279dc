#!/usr/bin/env bash
# Peak memory of one `route list --json` run against a reply of many empty rows, served
# from this machine's loopback by a one-request server. Prints the reply size, the peak
# resident set of the client and the ratio of the two.
#   bench/route_list_memory.sh [zarnik binary] [rows]
set -euo pipefail
bin=${1:-build/zarnik}
rows=${2:-1300000}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$rows" "$work/reply.json" <<'PY'
import sys
rows = int(sys.argv[1])
body = '{"data":{"live":[' + ','.join(['{}'] * rows) + '],"draft":[]}}'
open(sys.argv[2], 'w').write(body)
PY

python3 - "$work/reply.json" "$work/port" <<'PY' &
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
open(sys.argv[2], 'w').write(str(s.server_address[1]))
s.handle_request()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

/usr/bin/time -f '%M %e' -o "$work/time" "$bin" route list --json \
  --url "http://127.0.0.1:$port/cms/graphql" --key k >"$work/out"
read -r kb secs <"$work/time"
reply=$(stat -c %s "$work/reply.json")
out=$(stat -c %s "$work/out")
echo "rows=$rows reply_bytes=$reply output_bytes=$out peak_rss_kb=$kb seconds=$secs" \
     "rss_per_reply_byte=$(python3 -c "print(round($kb*1024/$reply, 1))")"
