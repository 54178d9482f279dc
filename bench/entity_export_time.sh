#!/usr/bin/env bash
# Wall time, CPU time and peak resident memory of the all-fields row export
# (`entity items article --all-fields --limit 0 --json`: 200 pages of 100 rows of 20
# properties, up to the export ceiling of 20,000 rows) beside a node script that a user
# would write instead: the same pages fetched in turn over one connection, each row's keys
# sorted, the document printed with two-space indentation. Both talk to the same loopback
# server, which holds every page's reply ready before the clock runs. Medians of several
# runs. With CALLGRIND_OUT set, one more run under callgrind counts the whole process's
# instructions; runs=0 leaves out the timed runs. With HOLD=<seconds> the script prints the
# server's url and keeps it up that long before the timed runs (for perf stat by hand).
#   bench/entity_export_time.sh [zarnik binary] [runs]
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
bin=${1:-build/zarnik}
runs=${2:-7}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work/port" <<'PY' &
import http.server, json, sys
ROWS, PROPS, PAGE = 20000, 20, 100
schema = json.dumps({"data": {"entity": {"slug": "article", "properties": [
    {"name": f"field{p}", "type_slug": "string"} for p in range(PROPS)]}}}).encode()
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
    pages[offset] = json.dumps({"data": {"articles": rows}}, separators=(",", ":")).encode()
empty = b'{"data":{"articles":[]}}'
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    def do_POST(self):
        req = json.loads(self.rfile.read(int(self.headers.get('Content-Length', 0))))
        if "EntitySchema" in req.get("query", ""):
            body = schema
        else:
            body = pages.get(req.get("variables", {}).get("offset", 0), empty)
        # One write for the head and the body, without Nagle's delay: the clients are measured,
        # not the server's packetisation.
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                         % len(body) + body)
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[1], 'w').write(str(s.server_address[1]))
s.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/cms/graphql"

cat >"$work/export.mjs" <<'JS'
const [url] = process.argv.slice(2);
const post = async (query, variables) => {
  const r = await fetch(url, {method: "POST", headers: {"Content-Type": "application/json", "Authorization": "Bearer k"},
                              body: JSON.stringify({query, variables})});
  const reply = await r.json();
  if (reply.errors) throw new Error(reply.errors[0].message);
  return reply.data;
};
const schema = await post("query EntitySchema($slug: String!) { entity(slug: $slug) { properties { name } } }", {slug: "article"});
const names = schema.entity.properties.map(p => p.name);
const query = `query Items($limit: Int, $offset: Int) { articles(limit: $limit, offset: $offset) { id ${names.join(" ")} created_at updated_at } }`;
const items = [];
for (let offset = 0; items.length < 20000; offset += 100) {
  const page = (await post(query, {limit: 100, offset})).articles;
  for (const row of page) {
    const sorted = {};
    for (const k of Object.keys(row).sort()) sorted[k] = row[k];
    items.push(sorted);
  }
  if (page.length < 100) break;
}
const doc = {slug: "article", count: items.length, limit: 0, offset: 0, all_fields: true, truncated: true, items};
process.stdout.write(JSON.stringify(doc, null, 2) + "\n");
JS

# Wall seconds, CPU seconds (user + system) and peak resident KiB of one run, output discarded.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/t" bash -c "$1" >/dev/null
  read -r e u s m <"$work/t"
  echo "$e $(python3 -c "print($u+$s)") $m"
}
zl="'$bin' entity items article --all-fields --limit 0 --json --url '$url' --key k"
nl="node '$work/export.mjs' '$url'"
eval "$zl" >"$work/ours.json"
out=$(stat -c %s "$work/ours.json")
if [ -n "${CALLGRIND_OUT:-}" ]; then
  valgrind --tool=callgrind --callgrind-out-file="$CALLGRIND_OUT" "$bin" entity items article --all-fields \
    --limit 0 --json --url "$url" --key k >/dev/null 2>"$work/cg"
  ir=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg")
  echo "instructions=$ir per_row=$((ir / 20000)) profile=$CALLGRIND_OUT"
fi
# The two must print the same document, or the times compare different work.
eval "$nl" >"$work/node.json"
if ! cmp -s "$work/ours.json" "$work/node.json"; then
  echo "the two outputs differ:"
  diff <(head -c 2000 "$work/ours.json") <(head -c 2000 "$work/node.json") | head
  exit 1
fi
[ -z "${HOLD:-}" ] || { echo "url=$url"; sleep "$HOLD"; }
[ "$runs" -gt 0 ] || exit 0
for _ in $(seq "$runs"); do measure "$nl"; measure "$zl" >>"$work/zarnik"; done >"$work/node"
nw=$(cut -d' ' -f1 "$work/node" | median); nc=$(cut -d' ' -f2 "$work/node" | median); nm=$(cut -d' ' -f3 "$work/node" | median)
zw=$(cut -d' ' -f1 "$work/zarnik" | median); zc=$(cut -d' ' -f2 "$work/zarnik" | median); zm=$(cut -d' ' -f3 "$work/zarnik" | median)
echo "output_bytes=$out" \
     "wall node=${nw}s zarnik=${zw}s ratio=$(python3 -c "print(round($zw/$nw, 2))")" \
     "cpu node=${nc}s zarnik=${zc}s ratio=$(python3 -c "print(round($zc/$nc, 2))")" \
     "peak_KiB node=$nm zarnik=$zm"
