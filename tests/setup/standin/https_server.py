"""A loopback HTTPS server for repository helper downloads.

Usage: https_server.py CERT KEY DOCROOT
Prints "<https port> <http port>" on one line, then serves DOCROOT on both until killed.
A path beginning with /redirect-to-http/ on either port answers 302 to the rest of the
path on the plain HTTP port, which would serve the file if a client followed it.
"""

import http.server
import os
import ssl
import sys
import threading

CERT, KEY, DOCROOT = sys.argv[1:4]
REDIRECT_PREFIX = "/redirect-to-http"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith(REDIRECT_PREFIX + "/"):
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d%s"
                             % (plain.server_port, self.path[len(REDIRECT_PREFIX):]))
            self.end_headers()
            return
        file = os.path.normpath(os.path.join(DOCROOT, self.path.lstrip("/")))
        if not file.startswith(DOCROOT + os.sep) or not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as handle:
            body = handle.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=plain.serve_forever, daemon=True).start()
print(secure.server_port, plain.server_port, flush=True)
secure.serve_forever()
