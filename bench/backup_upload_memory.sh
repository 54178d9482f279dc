#!/usr/bin/env bash
# Peak memory and wall time of one `backup inspect --file` run uploading a large archive
# to a one-request loopback server that reads the form and drops it. The form is built in
# memory, so the peak is the archive's size plus what the program needs besides.
#   bench/backup_upload_memory.sh [zarnik binary] [archive MiB] [runs]
set -euo pipefail
bin=${1:-build/zarnik}
mib=${2:-200}
runs=${3:-5}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

head -c "$((mib * 1048576))" /dev/urandom >"$work/archive.tar.gz"

python3 - "$work/port" <<'PY' &
import http.server, sys
body = b'{"data":{"inspectBackupUpload":{"version":2,"createdAt":"t","flows":[]}}}'
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        left = int(self.headers.get('Content-Length', 0))
        while left > 0:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1], 'w').write(str(s.server_address[1]))
s.serve_forever()
PY
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/cms/graphql"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for _ in $(seq "$runs"); do
  /usr/bin/time -f '%M %e' -o "$work/t" "$bin" backup inspect --file "$work/archive.tar.gz" \
    --url "$url" --key k >/dev/null
  cat "$work/t"
done >"$work/runs"
kb=$(cut -d' ' -f1 "$work/runs" | median)
secs=$(cut -d' ' -f2 "$work/runs" | median)
echo "archive_mib=$mib peak_rss_mib=$((kb / 1024)) over_archive_mib=$(((kb / 1024) - mib)) wall_s=$secs (medians of $runs)"
