#!/usr/bin/env python3
"""Loopback stand-in for the update service and the package host.

Listens on 127.0.0.1 at a free port and prints the port on its first line.
Control:
  POST /_script  {"replies": [{"status": 200, "body": "...", "delay": 0.0}, ...],
                  "files": {"name": {"status": 200, "chunks": 1, "chunk_delay": 0.0}}}
                 replies are answered in order to requests for /update/...; once
                 they run out, an empty JSON object is answered.
  GET  /_log     the paths of the requests so far, as a JSON list.
Files: GET /files/<name> serves <folder>/<name> (folder: first argument).
"""
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "."
LOCK = threading.Lock()
STATE = {"replies": [], "files": {}, "log": []}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = json.loads(self.rfile.read(length) or b"{}")
        with LOCK:
            STATE["replies"] = list(data.get("replies", []))
            STATE["files"] = dict(data.get("files", {}))
            STATE["log"] = []
        self.send_body(200, b"{}")

    def do_GET(self):
        if self.path == "/_log":
            with LOCK:
                body = json.dumps(STATE["log"]).encode()
            self.send_body(200, body)
            return
        with LOCK:
            STATE["log"].append(self.path)
        if self.path.startswith("/update/"):
            with LOCK:
                reply = STATE["replies"].pop(0) if STATE["replies"] else {"body": "{}"}
            time.sleep(float(reply.get("delay", 0)))
            self.send_body(int(reply.get("status", 200)), reply.get("body", "").encode())
            return
        if self.path.startswith("/files/"):
            name = self.path[len("/files/"):]
            with LOCK:
                rule = STATE["files"].get(name, {})
            path = os.path.join(FOLDER, os.path.basename(name))
            status = int(rule.get("status", 200))
            if status != 200 or not os.path.isfile(path):
                self.send_body(status if status != 200 else 404, b"no such file", "text/plain")
                return
            with open(path, "rb") as f:
                body = f.read()
            chunks = max(1, int(rule.get("chunks", 1)))
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = (len(body) + chunks - 1) // chunks or 1
            try:
                for start in range(0, len(body), step):
                    self.wfile.write(body[start:start + step])
                    self.wfile.flush()
                    time.sleep(float(rule.get("chunk_delay", 0)))
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        self.send_body(404, b"", "text/plain")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    # Ends with the test: its standard input closes when the test goes away.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
