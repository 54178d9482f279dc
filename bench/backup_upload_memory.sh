#!/usr/bin/env bash
# Peak memory and wall time of one `backup inspect --file` run uploading a large archive
# to a loopback server that reads the form and drops it. The form is built in
# memory, so the peak is the archive's size plus what the program needs besides.
#   bench/backup_upload_memory.sh [zarnik binary] [archive MiB] [runs]
set -euo pipefail
source "$(dirname "$0")/loopback.sh"
bin=${1:-build/zarnik}
mib=${2:-200}
runs=${3:-5}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

head -c "$((mib * 1048576))" /dev/urandom >"$work/archive.tar.gz"

printf '%s' '{"data":{"inspectBackupUpload":{"version":2,"createdAt":"t","flows":[]}}}' >"$work/reply.json"
serve_reply "$work/reply.json"

for _ in $(seq "$runs"); do
  /usr/bin/time -f '%M %e' -o "$work/t" "$bin" backup inspect --file "$work/archive.tar.gz" \
    --url "$url" --key k >/dev/null
  cat "$work/t"
done >"$work/runs"
kb=$(cut -d' ' -f1 "$work/runs" | median)
secs=$(cut -d' ' -f2 "$work/runs" | median)
echo "archive_mib=$mib peak_rss_mib=$((kb / 1024)) over_archive_mib=$(((kb / 1024) - mib)) wall_s=$secs (medians of $runs)"
