#!/usr/bin/env bash
# Peak memory and wall time of one `zarnik validate` of a generated flow document whose
# configuration strings are dense Liquid ({{ a }} repeated). Prints the document's size,
# the peak resident set, the seconds and the peak per document byte.
#   bench/validate_memory.sh [zarnik binary] [megabytes] [strings]
# The document holds one action node with `strings` configuration strings that together
# make up about `megabytes` MB (1 string: a single template of the whole size).
#
# Measured on the shared 8-core build machine (Release build):
#   before (each template parsed into a full tree, kept until its check ended)
#     200 MB, 1 string:   peak 2,956 MB (15.1 bytes per document byte), 35.0 s
#      20 MB, 1 string:   peak   369 MB (18.9), 3.84 s;  20 MB, 20 strings: 97 MB (5.0), 3.96 s
#   after (one pass checks structure and tag arguments, nothing of a template kept; the
#   shape's copy of a bare document dropped before its checks)
#     200 MB, 1 string:   peak   403 MB (2.06), 7.6 s;   200 MB, 200 strings: 404 MB (2.07), 7.5 s
#      20 MB, 1 string:   peak    51 MB (2.63), 0.84 s (71 MB, 3.6, while the copy was still kept)
set -euo pipefail
bin=${1:-build/zarnik}
mb=${2:-200}
strings=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$mb" "$strings" "$work/flow.json" <<'PY'
import sys
mb, strings, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
unit = '{{ a }}'
each = mb * 1000 * 1000 // strings // len(unit)
with open(path, 'w') as f:
    f.write('{"version":2,"nodes":[{"id":"e","type":"entry"},'
            '{"id":"a","type":"action","data":{"action_type":"send_email","config":{')
    for i in range(strings):
        if i:
            f.write(',')
        f.write('"s%d":"' % i)
        f.write(unit * each)
        f.write('"')
    f.write('}}}],"edges":[{"from":"e","to":"a"}]}')
PY

status=0
/usr/bin/time -f '%M %e' -o "$work/time" "$bin" validate "$work/flow.json" >"$work/out" 2>&1 || status=$?
read -r kb secs <"$work/time"
size=$(stat -c %s "$work/flow.json")
echo "doc_bytes=$size strings=$strings status=$status peak_rss_kb=$kb seconds=$secs" \
     "rss_per_doc_byte=$(python3 -c "print(round($kb*1024/$size, 2))")"
tail -n 3 "$work/out"
