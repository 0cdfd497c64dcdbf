#!/usr/bin/env python3
"""A stand-in Subscription repository over HTTPS on 127.0.0.1:443 until it is terminated.

Usage: subscription_https_server.py <directory> <certificate> <key> <credentials> <log> [<once>]
Every request must carry HTTP basic authentication with the login and the password of the
<credentials> file (two lines); it is answered from <directory> (an index.html for a
directory), or with 401. Each request appends "<path> <authorised|refused>" to <log>.
"<log>.ready" is written once the server accepts connections. With <once> the server stops
after it has answered an authorised request for that path (a host's web server takes
port 443 later).
"""
import base64
import functools
import http.server
import os
import ssl
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, expected, log, once, **kwargs):
        self.expected = expected
        self.log = log
        self.once = once
        super().__init__(*args, **kwargs)

    def do_GET(self):
        authorised = self.headers.get("Authorization", "") == self.expected
        with open(self.log, "a") as out:
            out.write(f"{self.path} {'authorised' if authorised else 'refused'}\n")
        if not authorised:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="subscription"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()
        if self.once == self.path:
            threading.Thread(target=self.server.shutdown).start()

    def log_message(self, *args):
        pass


def main():
    directory, certificate, key, credentials, log = sys.argv[1:6]
    once = sys.argv[6] if len(sys.argv) > 6 else None
    with open(credentials) as source:
        login, password = source.read().splitlines()[:2]
    token = base64.b64encode(f"{login}:{password}".encode()).decode()
    handler = functools.partial(Handler, directory=directory, expected=f"Basic {token}", log=log,
                                once=once)
    server = http.server.HTTPServer(("127.0.0.1", 443), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(log + ".ready.tmp", "w") as out:
        out.write("ready\n")
    os.replace(log + ".ready.tmp", log + ".ready")
    server.serve_forever()


if __name__ == "__main__":
    main()
