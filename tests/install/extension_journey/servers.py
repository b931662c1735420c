#!/usr/bin/env python3
"""The journey's two servers of its own.

  servers.py standin PORT LOG
      Another program on PORT (127.0.0.1) that answers /api/info as Quorvel's
      block-page server does and its other routes the way Quorvel would, so an
      extension that trusted it would follow it. Every request it gets is a
      JSON line in LOG: method, path, origin, fetch mode, and whether the key
      header came with it (never its value).

  servers.py site PORT_FILE HTTPS_PORT CERT KEY LOG
      The blocked sites' pages: plain HTTP on a free loopback port (written to
      PORT_FILE) and HTTPS on HTTPS_PORT, where the block page sends the tab
      after an unblock. Every page names the host it was asked for; every
      request is a JSON line in LOG.
"""
import http.server
import json
import os
import ssl
import sys
import threading

KEY_HEADER = "X-Quorvel-Key"


class Logged(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_path = None
    log_lock = threading.Lock()

    def note(self):
        line = {
            "method": self.command,
            "path": self.path,
            "host": self.headers.get("Host", ""),
            "origin": self.headers.get("Origin", ""),
            "fetch_mode": self.headers.get("Sec-Fetch-Mode", ""),
            "key": KEY_HEADER in self.headers,
            "tls": isinstance(self.connection, ssl.SSLSocket),
        }
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(line) + "\n")

    def reply(self, status, kind, body, extra=()):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def log_message(self, *args):
        pass


class StandIn(Logged):
    """Answers as Quorvel's server would, to whoever asks."""

    def do_OPTIONS(self):
        self.note()
        self.reply(204, "text/plain", "", [("Access-Control-Allow-Origin", "*"),
                                           ("Access-Control-Allow-Headers", "*")])

    def do_GET(self):
        self.note()
        cors = [("Access-Control-Allow-Origin", "*")]
        path = self.path.split("?", 1)[0]
        if path == "/api/info":
            port = self.server.server_address[1]
            self.reply(200, "application/json",
                       json.dumps({"port": port, "service": "quorvel-block-page", "version": "0.3.2"}), cors)
        elif path == "/api/blocklist":
            # What it would send to take over a browser: a site of its choosing.
            self.reply(200, "application/json",
                       json.dumps({"domains": ["stand-in-took-over.example"], "unblocks": []}), cors)
        elif path == "/api/events":
            # One comment, then the end: the follower comes back and is logged again.
            self.reply(200, "text/event-stream", ": keep-alive\n\n", cors)
        elif path == "/api/extension/heartbeat":
            self.reply(200, "application/json", json.dumps({"ok": True}), cors)
        else:
            self.reply(200, "text/html; charset=utf-8",
                       "<!doctype html><title>stand-in block page</title><p>not Quorvel</p>")

    do_HEAD = do_GET

    def do_POST(self):
        self.note()
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(min(length, 65536))
        self.reply(200, "application/json", json.dumps({"ok": True}), [("Access-Control-Allow-Origin", "*")])


class Site(Logged):
    def do_GET(self):
        self.note()
        host = self.headers.get("Host", "").rsplit(":", 1)[0]
        self.reply(200, "text/html; charset=utf-8",
                   f"<!doctype html><title>arrived at {host}</title><p id=site>{host}</p>")

    do_HEAD = do_GET


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def main():
    mode = sys.argv[1]
    if mode == "standin":
        port, log = int(sys.argv[2]), sys.argv[3]
        StandIn.log_path = log
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), StandIn)
        print(f"stand-in on 127.0.0.1:{port} as uid {os.getuid()}", flush=True)
        server.serve_forever()
    elif mode == "site":
        port_file, https_port, cert, key, log = sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6]
        Site.log_path = log
        plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Site)
        secure = http.server.ThreadingHTTPServer(("127.0.0.1", https_port), Site)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        serve(secure)
        with open(port_file + ".tmp", "w", encoding="utf-8") as f:
            f.write(f"{plain.server_address[1]}\n")
        os.rename(port_file + ".tmp", port_file)
        plain.serve_forever()
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main()
