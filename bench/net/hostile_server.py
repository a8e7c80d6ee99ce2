#!/usr/bin/python3
"""Hostile servers on 127.0.0.1 for bench/net/hostile.sh: replies and streams
that once crashed or exhausted the retrievers and the chat client.

    hostile_server.py PORT_FILE [LIFETIME_SECONDS]

Binds a free port on 127.0.0.1, writes it to PORT_FILE and answers every
POST by its path (any prefix):
  .../agent/search          agent gateway: a point's metadata nested 200,000 deep
  .../graph/query           knowledge service: a record's metadata nested 200,000 deep
  .../deep/v1/chat/...      chat: one event nested 200,000 deep, then [DONE]
  .../flood/v1/chat/...     chat: 2 GiB of small events, 7.5 MB of gzip on the wire
  .../alive/v1/chat/...     chat: a keep-alive comment every second, for ever
Exits by itself after LIFETIME_SECONDS (default 300).
"""
import http.server
import os
import struct
import sys
import threading
import time
import zlib

DEPTH = 200_000
NESTED = "[" * DEPTH + "]" * DEPTH  # 400 KB


def gateway_reply():
    return ('{"data": {"results": {"points": [{"score": 1, "payload": {"content": "p", "metadata": '
            + NESTED + '}}]}}}').encode()


def knowledge_reply():
    return ('{"data": {"response": [{"page_content": "", "metadata": ' + NESTED + '}]}}').encode()


def deep_event():
    event = '{"choices": [{"delta": {"content": "a"}, "finish_reason": null}], "x": ' + NESTED + '}'
    return ("data: " + event + "\n\ndata: [DONE]\n\n").encode()


def flood_gzip(total=2 << 30):
    """A gzip member of `total` bytes of small chat events, built from one
    compressed block repeated: after a full flush deflate starts afresh, so
    the same input block compresses to the same bytes every time."""
    event = b'data: {"choices": [{"delta": {"content": "0123456789"}, "finish_reason": null}]}\n\n'
    block = event * ((1 << 20) // len(event))
    count = total // len(block)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = deflate.compress(block) + deflate.flush(zlib.Z_FULL_FLUSH)
    again = deflate.compress(block) + deflate.flush(zlib.Z_FULL_FLUSH)
    assert packed == again, "a full flush did not reset the compressor"
    crc = 0
    for _ in range(count):
        crc = zlib.crc32(block, crc)
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
    trailer = struct.pack("<II", crc, (len(block) * count) & 0xFFFFFFFF)
    return header + packed * count + deflate.flush(zlib.Z_FINISH) + trailer, len(block) * count


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # the body ends when the connection closes

    def log_message(self, *args):
        pass

    def send(self, body, content_type, extra=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client refused the reply: what it should do

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(min(length, 1 << 20))
        path = self.path
        if path.endswith("/agent/search"):
            self.send(GATEWAY, "application/json")
        elif path.endswith("/graph/query"):
            self.send(KNOWLEDGE, "application/json")
        elif "/deep/v1/" in path:
            self.send(DEEP, "text/event-stream")
        elif "/flood/v1/" in path:
            self.send(FLOOD, "text/event-stream", [("Content-Encoding", "gzip")])
        elif "/alive/v1/" in path:
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b": keep-alive\n\n")
                    self.wfile.flush()
                    time.sleep(1)
            except (BrokenPipeError, ConnectionResetError):
                pass
        else:
            self.send_error(404)


GATEWAY = gateway_reply()
KNOWLEDGE = knowledge_reply()
DEEP = deep_event()
FLOOD, FLOOD_DECODED = flood_gzip()


def main():
    port_file = sys.argv[1]
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 300.0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(lifetime, server.shutdown).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    print(f"flood: {len(FLOOD)} bytes of gzip for {FLOOD_DECODED} bytes of events", file=sys.stderr)
    server.serve_forever()


if __name__ == "__main__":
    main()
