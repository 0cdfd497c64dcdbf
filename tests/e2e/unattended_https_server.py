#!/usr/bin/env python3
"""Serves a directory over HTTPS on a free loopback port until it is terminated.

Usage: unattended_https_server.py <directory> <certificate> <key> <port file>
The chosen port is written to <port file> once the server accepts connections.
"""
import functools
import http.server
import os
import ssl
import sys


def main():
    directory, certificate, key, port_file = sys.argv[1:5]
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=directory)
    server = http.server.HTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
