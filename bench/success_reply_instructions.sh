#!/usr/bin/env bash
# Instructions (callgrind, whole process) that a success reply costs, for two builds side by
# side: `route list --json` over a reply of many routes (route_list_time.sh's reply) and one
# `secret list` of a few secrets, each from a loopback server. A failing reply's explanation
# must cost a success nothing: the figures of the two builds should stay within 2%.
#   bench/success_reply_instructions.sh <before binary> <after binary> [routes]
set -euo pipefail
here=$(dirname "$0")
source "$here/loopback.sh"
before=$1
after=$2
routes=${3:-14000}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

printf '%s' '{"data":{"tenantSecrets":[{"name":"smtp_pass","createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"},{"name":"stripe_key","createdAt":"2026-02-03T04:05:06Z","updatedAt":"2026-03-04T05:06:07Z"}]}}' \
  >"$work/secrets.json"
serve_reply "$work/secrets.json"

# The instructions of one run of a command line under callgrind.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>"$work/cg"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg"
}
ratio() { python3 -c "print(f'{($2 - $1) * 100 / $1:+.2f}%')" ; }

for name in before after; do
  bin=${!name}
  r=$(CALLGRIND_OUT="$work/route.$name.cg" "$here/route_list_time.sh" "$bin" "$routes" 0 |
      sed -n 's/.*instructions=\([0-9]*\).*/\1/p')
  s=$(count "$bin" secret list --url "$url" --key k)
  eval "route_$name=$r secret_$name=$s"
done
echo "route list --json ($routes routes): before=$route_before after=$route_after change=$(ratio "$route_before" "$route_after")"
echo "secret list: before=$secret_before after=$secret_after change=$(ratio "$secret_before" "$secret_after")"
