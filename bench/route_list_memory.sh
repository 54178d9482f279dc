#!/usr/bin/env bash
# Peak memory of one `route list --json` run against a reply of many empty rows, served
# from this machine's loopback by a server. Prints the reply size, the peak
# resident set of the client and the ratio of the two.
#   bench/route_list_memory.sh [zarnik binary] [rows]
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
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

serve_reply "$work/reply.json"

/usr/bin/time -f '%M %e' -o "$work/time" "$bin" route list --json \
  --url "$url" --key k >"$work/out"
read -r kb secs <"$work/time"
reply=$(stat -c %s "$work/reply.json")
out=$(stat -c %s "$work/out")
echo "rows=$rows reply_bytes=$reply output_bytes=$out peak_rss_kb=$kb seconds=$secs" \
     "rss_per_reply_byte=$(python3 -c "print(round($kb*1024/$reply, 1))")"
