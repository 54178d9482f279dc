#!/usr/bin/env bash
# Peak memory of one `entity restore-batch` of many rows, sent to a loopback server that
# answers the schema lookup and the restore with one reply. Prints the input's size, the
# peak resident set of the run, that of the same command with one row (the process at
# rest: libcurl loaded, one request sent, no rows to speak of), and what the rows cost
# above it as a multiple of the input (medians of `runs`). With CALLGRIND_OUT set, one more
# run of the rows under callgrind counts the whole process's instructions.
#   bench/restore_batch_memory.sh [zarnik binary] [rows] [runs]
#   CALLGRIND_OUT=/tmp/batch.cg bench/restore_batch_memory.sh build/zarnik 10000 1
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
bin=${1:-build/zarnik}
rows=${2:-100000}
runs=${3:-5}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

# Rows as `entity items --json` prints them: an id and two properties (100,000 rows: 4.77 MB).
python3 - "$rows" "$work/rows.json" "$work/one.json" <<'PY'
import sys
rows, path, one = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def row(i):
    return '{"id":"r%06d","title":"Row %d","n":%d}' % (i, i, i * 7)
with open(path, 'w') as f:
    f.write('[' + ','.join(row(i) for i in range(rows)) + ']')
with open(one, 'w') as f:
    f.write('[' + row(0) + ']')
PY

# The schema lookup reads `entity` (none: the rows go as they are), the restore reads
# `restoreEntityRecords`; the count is the run's, so the restore succeeds.
reply() {
  printf '{"data":{"entity":null,"restoreEntityRecords":{"restored":%d,"ids":[]}}}' "$1"
}

peak() {  # peak resident set (KiB) of one run of restore-batch on the file $1
  /usr/bin/time -f '%M' -o "$work/t" "$bin" entity restore-batch items "$1" \
    --url "$url" --key k >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  cat "$work/t"
}

reply 1 >"$work/reply.json"
serve_reply "$work/reply.json"
for _ in $(seq "$runs"); do peak "$work/one.json"; done >"$work/rest"
kill "$server"; wait "$server" 2>/dev/null || true; rm -f "$work/port"

reply "$rows" >"$work/reply.json"
serve_reply "$work/reply.json"
for _ in $(seq "$runs"); do peak "$work/rows.json"; done >"$work/runs"

if [ -n "${CALLGRIND_OUT:-}" ]; then
  valgrind --tool=callgrind --callgrind-out-file="$CALLGRIND_OUT" "$bin" entity restore-batch items "$work/rows.json" \
    --url "$url" --key k >/dev/null 2>"$work/cg.err"
  ir=$(sed -n "s/.*Collected : \([0-9]*\).*/\1/p" "$work/cg.err")
  echo "rows=$rows instructions=$ir per_row=$((ir / rows)) profile=$CALLGRIND_OUT"
fi

kb=$(median <"$work/runs")
rest=$(median <"$work/rest")
size=$(stat -c %s "$work/rows.json")
echo "rows=$rows input_bytes=$size peak_rss_kb=$kb at_rest_kb=$rest" \
     "above_rest_mb=$(python3 -c "print(round(($kb-$rest)*1024/1e6, 1))")" \
     "above_rest_per_input_byte=$(python3 -c "print(round(($kb-$rest)*1024/$size, 2))")" \
     "(medians of $runs; all runs: $(tr '\n' ' ' <"$work/runs"))"
