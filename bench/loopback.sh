# Sourced by the whole-process benches: a loopback GraphQL server and a median.
#
# serve_reply <reply file>: starts a server on 127.0.0.1 that reads each POST's body (in
# 1 MiB pieces, so a large upload is never held) and answers every one with the file's bytes
# as application/json. Sets $server (its pid, for the caller's EXIT trap) and $url (its
# GraphQL endpoint). Needs $work, the caller's scratch folder.
serve_reply() {
  python3 - "$1" "$work/port" <<'PY' &
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        left = int(self.headers.get('Content-Length', 0))
        while left > 0:
            got = self.rfile.read(min(left, 1 << 20))
            if not got:
                break
            left -= len(got)
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
open(sys.argv[2], 'w').write(str(s.server_address[1]))
s.serve_forever()
PY
  server=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  url="http://127.0.0.1:$(cat "$work/port")/cms/graphql"
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
