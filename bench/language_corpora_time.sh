#!/usr/bin/env bash
# Whole-process time of `zarnik validate` on two flows of 20,000 texts each: one of
# send_email nodes whose subject and body are Liquid templates (loops, conditions,
# filters, assignments), one of graphql nodes each holding a distinct query (variables,
# nested selections, arguments, fragments). The GraphQL flow is also read by a node script
# that parses every query with the graphql package (Debian's node-graphql), the parser a
# user would reach for; when it is not installed that column is left out. Medians of
# paired runs; with CALLGRIND set, one run of each validate under callgrind counts the
# whole process's instructions.
#   bench/language_corpora_time.sh [zarnik binary] [texts] [runs]
set -euo pipefail
source "$(dirname "$0")/loopback.sh"  # median
bin=${1:-build/zarnik}
texts=${2:-20000}
runs=${3:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$texts" "$work" <<'PY'
import json, random, sys
n, work = int(sys.argv[1]), sys.argv[2]
rng = random.Random(7)
words = ["post", "page", "author", "title", "slug", "price", "member", "order", "item", "tag"]
filters = ["upcase", "downcase", "capitalize", "strip", "escape", "size", "first", "last"]

def liquid(i):
    w = rng.choice(words)
    parts = [f"Hello {{{{ form.name | {rng.choice(filters)} }}}},\n"]
    if i % 3 == 0:
        parts.append(f"{{% assign total = results.{w}s | size %}}You have {{{{ total }}}} {w}s.\n")
    if i % 2 == 0:
        parts.append(f"{{% for p in results.{w}s limit: {1 + i % 9} %}}- {{{{ p.title | {rng.choice(filters)} }}}}"
                     f" ({{{{ p.{rng.choice(words)} | default: 'n/a' }}}})\n{{% endfor %}}")
    if i % 4 == 1:
        parts.append(f"{{% if form.{w} == 'yes' and form.count > {i % 50} %}}Thanks!{{% elsif form.{w} %}}"
                     f"Noted.{{% else %}}Bye.{{% endif %}}\n")
    parts.append(f"{{{{ 'now' | date: '%Y-%m-%d' }}}} #{i}")
    return "".join(parts)

def fields(depth):
    out = []
    for _ in range(3 + rng.randrange(5)):
        if depth < 3 and rng.randrange(4) == 0:
            out.append(f"{rng.choice(words)}(first: {1 + rng.randrange(20)}) {{ {fields(depth + 1)} }}")
        else:
            out.append(("label: " if rng.randrange(8) == 0 else "") + rng.choice(words))
    return " ".join(out)

def query(i):
    w = rng.choice(words)
    q = (f"query {w.capitalize()}List{i}($first: Int!, $after: String, $status: String = \"published\") "
         f"{{ {w}s(first: $first, after: $after, where: {{status: {{eq: $status}}}}) {{ "
         f"edges {{ node {{ id ...{w.capitalize()}Fields{i} {fields(1)} }} }} pageInfo {{ hasNextPage endCursor }} }} }}")
    return q + f" fragment {w.capitalize()}Fields{i} on {w.capitalize()} {{ {fields(2)} }}"

def flow(node):
    nodes = [{"id": "start", "type": "entry"}]
    nodes += [{"id": f"n{i}", "type": "action", "data": node(i)} for i in range(1, n + 1)]
    edges = [{"from": "start" if i == 1 else f"n{i - 1}", "to": f"n{i}"} for i in range(1, n + 1)]
    return {"version": 2, "nodes": nodes, "edges": edges}

mail = lambda i: {"action_type": "send_email", "config": {"to": "{{ form.email }}",
                  "subject": f"Re: {{{{ form.topic | truncate: {10 + i % 40} }}}}", "body": liquid(i)}}
gql = lambda i: {"action_type": "graphql", "config": {"query": query(i), "cache_ttl": 60}}
json.dump(flow(mail), open(f"{work}/liquid.json", "w"), separators=(",", ":"))
json.dump(flow(gql), open(f"{work}/graphql.json", "w"), separators=(",", ":"))
PY

cat >"$work/parse.cjs" <<'JS'
const {parse} = require("graphql");
const doc = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
let n = 0;
for (const node of doc.nodes) if (node.data && node.data.config && node.data.config.query) { parse(node.data.config.query); ++n; }
if (n === 0) process.exit(1);
JS
export NODE_PATH=/usr/share/nodejs
have_graphql_js=0
node "$work/parse.cjs" "$work/graphql.json" 2>/dev/null && have_graphql_js=1

for corpus in liquid graphql; do
  file="$work/$corpus.json"
  "$bin" validate "$file" >"$work/report" || { echo "$corpus: validate did not pass"; tail -5 "$work/report"; exit 1; }
  if [ -n "${CALLGRIND:-}" ]; then
    valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$bin" validate "$file" >/dev/null 2>"$work/cg.err"
    echo "$corpus: instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.err")"
  fi
  [ "$runs" -gt 0 ] || continue
  measure() { /usr/bin/time -f '%e %U %S' -o "$work/t" "$@" >/dev/null; read -r e u s <"$work/t"; echo "$e $(python3 -c "print($u+$s)")"; }
  : >"$work/ours"; : >"$work/theirs"
  for _ in $(seq "$runs"); do
    measure "$bin" validate "$file" >>"$work/ours"
    if [ "$corpus" = graphql ] && [ "$have_graphql_js" = 1 ]; then measure node "$work/parse.cjs" "$file" >>"$work/theirs"; fi
  done
  zw=$(cut -d' ' -f1 "$work/ours" | median); zc=$(cut -d' ' -f2 "$work/ours" | median)
  line="$corpus: texts=$texts doc_bytes=$(stat -c %s "$file") zarnik wall=${zw}s cpu=${zc}s"
  if [ -s "$work/theirs" ]; then
    jw=$(cut -d' ' -f1 "$work/theirs" | median); jc=$(cut -d' ' -f2 "$work/theirs" | median)
    line="$line graphql-js wall=${jw}s cpu=${jc}s ratio wall=$(python3 -c "print(round($zw/$jw, 2))") cpu=$(python3 -c "print(round($zc/$jc, 2))")"
  fi
  echo "$line"
done
