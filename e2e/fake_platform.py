#!/usr/bin/env python3
"""A fake article platform for the end-to-end tests.

Serves every host that the test's hosts file points at 127.0.0.1, over TLS on
port 443 and plain HTTP on port 80, from a table of routes keyed by host and
request target. Logs every request as a JSON line. Routes can misbehave:

  body / body_b64      the body (text is sent as UTF-8 unless "charset" says otherwise)
  size, fill           a generated body of `size` bytes of `fill`
  content_type         Content-Type (default text/html; charset=utf-8)
  charset              encode a text body in this charset
  gzip                 send the body gzip-coded
  status               the status (default 200)
  stall                seconds to wait before answering
  trickle              [bytes, seconds]: send the body in pieces, that far apart
  cut_at               announce the whole length, send this many bytes, close
  redirect             answer 302 to this location
  length: false        announce no length: the body ends where the connection closes
  endless              a body of `fill` that never ends, with no length announced
  close                answer with "Connection: close" and close the connection after it

The route "*" answers every target that no route names (by default, a 404 page).

The routes file is read again when it changes, so that a case can change a
page between two runs.

Usage: fake_platform.py ROUTES.json LOG.jsonl CERT KEY
"""
import base64
import gzip
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

PROXY_SOURCE = "127.0.0.2"  # the recording proxy connects from here


def load_routes(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes; with Nagle's algorithm the
    # body of a response on a kept-alive connection would wait for the
    # client's delayed ACK of the headers (40 ms), which no real server costs.
    disable_nagle_algorithm = True
    routes = {}
    routes_path = None
    routes_stamp = None
    log_path = None
    log_lock = threading.Lock()

    @classmethod
    def current_routes(cls):
        with cls.log_lock:
            status = os.stat(cls.routes_path)
            stamp = (status.st_mtime_ns, status.st_size, status.st_ino)
            if stamp != cls.routes_stamp:
                cls.routes = load_routes(cls.routes_path)
                cls.routes_stamp = stamp
            return cls.routes

    def log_message(self, *args):
        pass

    def record(self, host):
        entry = {
            "time": time.time(),
            "host": host,
            "target": self.path,
            "user_agent": self.headers.get("User-Agent", ""),
            "via_proxy": self.client_address[0] == PROXY_SOURCE,
            "tls": isinstance(self.connection, ssl.SSLSocket),
            "cookie": self.headers.get("Cookie", ""),
        }
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def body_of(self, route):
        if "body_b64" in route:
            return base64.b64decode(route["body_b64"])
        if "size" in route:
            return route.get("fill", "v").encode()[:1] * route["size"]
        return route.get("body", "").encode(route.get("charset", "utf-8"))

    def do_GET(self):
        host = self.headers.get("Host", "").split(":")[0]
        self.record(host)
        routes = self.current_routes()
        route = routes.get(host + self.path, routes.get("*"))
        if route is None:
            route = {"status": 404, "body": "<html><body>404 page not found</body></html>"}
        time.sleep(route.get("stall", 0))
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        endless = route.get("endless", False)
        body = b"" if endless else self.body_of(route)
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", route.get("content_type", "text/html; charset=utf-8"))
        if route.get("gzip"):
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        if endless or not route.get("length", True) or route.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        if not endless and route.get("length", True):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if endless:
                piece = route.get("fill", "v").encode()[:1] * 65536
                while True:
                    self.wfile.write(piece)
            elif "cut_at" in route:
                self.wfile.write(body[: route["cut_at"]])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif "trickle" in route:
                step, pause = route["trickle"]
                for at in range(0, len(body), step):
                    self.wfile.write(body[at : at + step])
                    self.wfile.flush()
                    time.sleep(pause)
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that refuses the certificate, or hangs up mid-body


def main():
    routes_path, log_path, cert, key = sys.argv[1:5]
    Handler.routes_path = routes_path
    Handler.current_routes()
    Handler.log_path = log_path
    plain = Server(("127.0.0.1", 80), Handler)
    secure = Server(("127.0.0.1", 443), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print("ready", flush=True)
    secure.serve_forever()


if __name__ == "__main__":
    main()
