#!/usr/bin/env python3
"""Serves a directory over HTTPS on 127.0.0.1 for the real-host tests.

Run inside the test container's network namespace only. With --once PATH the server stops
listening as soon as it has answered a request for PATH (so the port is free again for the
web server the installation sets up)."""
import argparse
import functools
import http.server
import ssl
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--once")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    log = open(args.log, "a", buffering=1)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, fmt, *values):
            log.write("%s\n" % (fmt % values))

        def do_GET(self):
            super().do_GET()
            if args.once and self.path == args.once:
                threading.Thread(target=server.shutdown).start()

    class Server(http.server.ThreadingHTTPServer):
        # Ends each TLS session with close_notify: newer OpenSSL clients (apt on Debian 13)
        # treat a bare end of the connection as a truncated response.
        def shutdown_request(self, request):
            try:
                request.unwrap()
            except (OSError, ValueError):
                pass
            super().shutdown_request(request)

    handler = functools.partial(Handler, directory=args.root)
    server = Server(("127.0.0.1", args.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    sys.exit(main())
