#!/usr/bin/env bash
# Wall and CPU time of `zarnik validate` on the plain flow of validate_bench (20,000 nodes,
# an http_post with a url and a number each, about 3.2 MB), beside `jq empty` on the same
# file: medians of paired runs. With CALLGRIND set, one run of each under callgrind counts
# the whole process's instructions; runs=0 leaves out the timed runs.
#   bench/validate_time.sh [zarnik binary] [nodes] [runs]
#   CALLGRIND=1 bench/validate_time.sh build/zarnik 20000 0
set -euo pipefail
source "$(dirname "$0")/loopback.sh"  # median
bin=${1:-build/zarnik}
nodes=${2:-20000}
runs=${3:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$nodes" "$work/flow.json" <<'PY'
import sys
n, path = int(sys.argv[1]), sys.argv[2]
with open(path, "w") as f:
    f.write('{"version":2,"nodes":[{"id":"start","type":"entry"}')
    for i in range(1, n):
        f.write(',{"id":"n%d","type":"action","data":{"action_type":"http_post","config":'
                '{"url":"https://hooks.example.test/%d","timeout":30}}}' % (i, i))
    f.write('],"edges":[')
    f.write(",".join('{"from":"%s","to":"n%d"}' % ("start" if i == 1 else "n%d" % (i - 1), i) for i in range(1, n)))
    f.write("]}")
PY
size=$(stat -c %s "$work/flow.json")
"$bin" validate "$work/flow.json" >/dev/null

if [ -n "${CALLGRIND:-}" ]; then
  count() { valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$@" >/dev/null 2>"$work/cg.err" || true
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.err"; }
  zi=$(count "$bin" validate "$work/flow.json"); ji=$(count jq empty "$work/flow.json")
  echo "nodes=$nodes doc_bytes=$size instructions zarnik=$zi jq=$ji ratio=$(python3 -c "print(round($zi/$ji, 3))")"
fi
[ "$runs" -gt 0 ] || exit 0

measure() { /usr/bin/time -f '%e %U %S' -o "$work/t" "$@" >/dev/null; read -r e u s <"$work/t"; echo "$e $(python3 -c "print($u+$s)")"; }
for _ in $(seq "$runs"); do
  measure jq empty "$work/flow.json" >>"$work/jq"
  measure "$bin" validate "$work/flow.json" >>"$work/zarnik"
done
jw=$(cut -d' ' -f1 "$work/jq" | median); jc=$(cut -d' ' -f2 "$work/jq" | median)
zw=$(cut -d' ' -f1 "$work/zarnik" | median); zc=$(cut -d' ' -f2 "$work/zarnik" | median)
echo "nodes=$nodes doc_bytes=$size" \
     "wall jq=${jw}s zarnik=${zw}s ratio=$(python3 -c "print(round($zw/$jw, 2))")" \
     "cpu jq=${jc}s zarnik=${zc}s ratio=$(python3 -c "print(round($zc/$jc, 2))")"
