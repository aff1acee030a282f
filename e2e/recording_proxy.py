#!/usr/bin/env python3
"""A recording forward proxy for the end-to-end tests: CONNECT for https,
absolute-form GET for http. It reaches origins from 127.0.0.2, so that the
fake platform can tell proxied requests from direct ones, and logs each
request it takes as a JSON line.

Usage: recording_proxy.py PORT LOG.jsonl
"""
import json
import select
import socket
import socketserver
import sys
import threading
import time
from urllib.parse import urlsplit

SOURCE = ("127.0.0.2", 0)


class Handler(socketserver.BaseRequestHandler):
    log_path = None
    log_lock = threading.Lock()

    def record(self, method, target):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"time": time.time(), "method": method, "target": target}) + "\n")

    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, b""
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        return head.decode("latin-1"), rest

    def pipe(self, upstream):
        sockets = [self.request, upstream]
        while True:
            readable, _, _ = select.select(sockets, [], [], 60)
            if not readable:
                return
            for s in readable:
                data = s.recv(262144)
                if not data:
                    return
                (upstream if s is self.request else self.request).sendall(data)

    def handle(self):
        head, rest = self.read_head()
        if head is None:
            return
        lines = head.split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        self.record(method, target)
        if method == "CONNECT":
            host, port = target.rsplit(":", 1)
            upstream = socket.create_connection((host, int(port)), source_address=SOURCE)
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
        else:
            url = urlsplit(target)
            upstream = socket.create_connection((url.hostname, url.port or 80), source_address=SOURCE)
            path = url.path + ("?" + url.query if url.query else "")
            kept = [l for l in lines[1:] if not l.lower().startswith(("proxy-connection:", "connection:"))]
            request = "\r\n".join([f"{method} {path} {version}"] + kept + ["Connection: close", "", ""])
            upstream.sendall(request.encode("latin-1") + rest)
        with upstream:
            self.pipe(upstream)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    Handler.log_path = log_path
    server = Server(("127.0.0.1", port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
