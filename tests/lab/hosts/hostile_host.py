#!/usr/bin/env python3
"""Hostile simulated peers: resolvers, web hosts, proxy-core controllers and
local listeners that answer in ways that break a careless client.

  --dns ADDRESS=KIND      a resolver on UDP port 53 of ADDRESS; every query
                          gets the KIND's datagrams:
      wrong-id            eight well-formed replies, 100 ms apart, none with
                          the query's ID, all naming the bait address; then
                          nothing
      truncated           the query's ID, a header that promises three
                          answers, cut inside the first one
      oversized           the query's ID, an A record for the oversized
                          answer first, then additional records up to
                          60,000 bytes
      compression-loop    the query's ID, the question and 2,000 answers
                          whose names are compression pointers to
                          themselves, the answer count 65,535
  --tcp ADDRESS:PORT=KIND a TCP peer:
      portal              "/" is a page sent one byte a second, never
                          ended; every other path a 100 MB
                          user-information reply: a JSON object whose
                          user name opens arrays without end
      redirect-loop       every path answers 302 to the next of a cycle of
                          relative and absolute locations, each answer
                          2.4 s after the request
      controller-deep     a proxy core's controller: "/version" answers,
                          "/connections" is JSON nested a million deep
      controller-flood    "/version" answers, "/connections" is 50 MB of JSON
      controller-full     "/version" answers, "/connections" is valid JSON
                          of 4,000,000 bytes (just under the 4 MiB the
                          program reads): some 15,700 connections
      controller-open     "/version" and "/connections" answer with a
                          Content-Length and never close the connection
      controller-tiny     every path answers a list of tiny entries ({},
                          [] and 0 in turn, none naming anything) 64 KiB
                          longer than the 4 MiB the program reads
      silent              accepts, reads, never answers, never closes
      garbage             accepts and sends 64 KiB of binary garbage at once

Every connection is logged as one line when it ends: the listening address,
the kind, the first request line (or the first bytes in hex, or "-"), how
many bytes were sent, how long the connection lasted in ms, and who ended
it ("closed-by-peer": the client, seen at this peer's next read or write;
"closed": this peer):

  10.248.98.30:80 portal GET / HTTP/1.0 sent 9 held 8950 closed-by-peer

and every query as "ADDRESS:53 KIND query ID sent N datagram(s)"."""
import argparse
import random
import selectors
import socket
import struct
import threading
import time

BAIT_ADDRESS = "203.0.113.66"
OVERSIZED_ADDRESS = "198.51.100.81"
FLOOD_PAGE_BYTES = 100 * 1000 * 1000
FLOOD_JSON_BYTES = 50 * 1000 * 1000
DEEP_JSON_LEVELS = 1000 * 1000
FULL_JSON_BYTES = 4000000
TINY_JSON_BYTES = 4 * 1024 * 1024 + 64 * 1024
GARBAGE_BYTES = 64 * 1024
REDIRECT_DELAY = 2.4


# ---------------------------------------------------------------- resolvers

def question_end(packet):
    """The offset after the query's one question, or None."""
    pos = 12
    while pos < len(packet):
        length = packet[pos]
        if length == 0:
            return pos + 5 if pos + 5 <= len(packet) else None
        if length >= 0xC0:
            return None
        pos += 1 + length
    return None


def a_record(address):
    return b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(address)


def dns_replies(kind, packet):
    """The datagrams (with the delay before each) that answer one query."""
    query_id = struct.unpack("!H", packet[:2])[0]
    end = question_end(packet)
    if end is None:
        return []
    question = packet[12:end]
    if kind == "wrong-id":
        replies = []
        for i in range(8):
            wrong = (query_id ^ 0x5A5A ^ i) & 0xFFFF
            if wrong == query_id:
                wrong ^= 0x0101
            head = struct.pack("!HHHHHH", wrong, 0x8180, 1, 1, 0, 0)
            replies.append((0.1 if i else 0.0, head + question + a_record(BAIT_ADDRESS)))
        return replies
    if kind == "truncated":
        head = struct.pack("!HHHHHH", query_id, 0x8180, 1, 3, 0, 0)
        return [(0.0, head + question + a_record(BAIT_ADDRESS)[:8])]
    if kind == "oversized":
        records = []
        size = 0
        while size < 60000:
            text = b"x" * 250
            record = b"\xc0\x0c" + struct.pack("!HHIH", 16, 1, 60, len(text) + 1) + bytes([len(text)]) + text
            records.append(record)
            size += len(record)
        head = struct.pack("!HHHHHH", query_id, 0x8180, 1, 1, 0, len(records))
        return [(0.0, head + question + a_record(OVERSIZED_ADDRESS) + b"".join(records))]
    if kind == "compression-loop":
        # The question's name is a pointer to itself (offset 12), and so is
        # every answer's name and every CNAME's target.
        looped = b"\xc0\x0c" + struct.pack("!HH", 1, 1)
        answer = b"\xc0\x0c" + struct.pack("!HHIH", 5, 1, 60, 2) + b"\xc0\x0c"
        head = struct.pack("!HHHHHH", query_id, 0x8180, 1, 0xFFFF, 0, 0)
        return [(0.0, head + looped + answer * 2000)]
    raise SystemExit(f"unknown resolver kind {kind}")


def serve_dns(entries, log):
    selector = selectors.DefaultSelector()
    for address, kind in entries:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        sock.bind((address, 53))
        selector.register(sock, selectors.EVENT_READ, (address, kind))

    def answer(sock, address, kind, packet, client):
        replies = dns_replies(kind, packet)
        sent = 0
        for delay, reply in replies:
            time.sleep(delay)
            try:
                sock.sendto(reply, client)
                sent += 1
            except OSError:
                pass
        query_id = struct.unpack("!H", packet[:2])[0] if len(packet) >= 2 else -1
        log(f"{address}:53 {kind} query {query_id} sent {sent} datagram(s)")

    def run():
        while True:
            for key, _ in selector.select():
                address, kind = key.data
                try:
                    packet, client = key.fileobj.recvfrom(4096)
                except OSError:
                    continue
                threading.Thread(target=answer, args=(key.fileobj, address, kind, packet, client),
                                 daemon=True).start()

    threading.Thread(target=run, daemon=True).start()


# ---------------------------------------------------------------- TCP peers

class Connection:
    def __init__(self, conn):
        self.conn = conn
        self.sent = 0
        self.closed_by_peer = False

    def send(self, data):
        """Sends all of data; False once the peer has gone."""
        try:
            self.conn.sendall(data)
            self.sent += len(data)
            return True
        except OSError:
            self.closed_by_peer = True
            return False

    def read_head(self):
        """The request line of an HTTP request ("-" when none came)."""
        data = b""
        self.conn.settimeout(10)
        try:
            while b"\r\n\r\n" not in data and len(data) < 16384:
                chunk = self.conn.recv(4096)
                if not chunk:
                    self.closed_by_peer = True
                    break
                data += chunk
        except OSError:
            pass
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        return line if line else "-", data

    def wait_for_close(self, limit):
        """Reads and drops what comes until the peer closes (or limit s)."""
        self.conn.settimeout(0.5)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                if not self.conn.recv(65536):
                    self.closed_by_peer = True
                    return
            except socket.timeout:
                continue
            except OSError:
                self.closed_by_peer = True
                return


def http_head(status, extra=""):
    return f"HTTP/1.0 {status}\r\nServer: hostile-lab\r\n{extra}\r\n".encode()


def send_flood(c, prefix, filler, total):
    """prefix, then filler repeated until total bytes went or the peer left."""
    if not c.send(prefix):
        return
    block = filler * max(1, 65536 // len(filler))
    while c.sent < total:
        if not c.send(block):
            return


def trickle(c, request):
    page = http_head("200 OK", "Content-Type: text/html\r\n") + b"<html><head><title>slow portal</title>" + b"." * 600
    for byte in page:
        if not c.send(bytes([byte])):
            return
        time.sleep(1.0)
    c.wait_for_close(600)


def portal(c, request):
    if request.startswith("GET / "):
        trickle(c, request)
    else:
        # An object whose user name opens arrays without end.
        send_flood(c, http_head("200 OK", "Content-Type: text/plain\r\n") + b'{"user_name": ',
                   b"[", FLOOD_PAGE_BYTES)


def redirect_loop(c, request, own):
    parts = request.split(" ")
    path = parts[1] if len(parts) > 1 else "/"
    # "/" -> "loop/a" (relative) -> "http://HOST:PORT/loop/b" -> "/" -> ...,
    # each answer after REDIRECT_DELAY s (unless the client leaves first).
    following = {"/": "loop/a", "/loop/a": f"http://{own}/loop/b"}.get(path, "/")
    c.wait_for_close(REDIRECT_DELAY)
    if not c.closed_by_peer:
        c.send(http_head("302 Found", f"Location: {following}\r\nContent-Length: 0\r\n"))


def controller_reply(c, request, connections_body, keep_open=False):
    if request.startswith("GET /version "):
        body = b'{"meta":true,"version":"v1.18.10-hostile"}'
    elif request.startswith("GET /connections "):
        body = connections_body() if callable(connections_body) else connections_body
    else:
        body = b'{"message":"not found"}'
    head = http_head("200 OK", f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                     + ("Connection: keep-alive\r\n" if keep_open else ""))
    if c.send(head):
        c.send(body)
    if keep_open:
        c.wait_for_close(600)


def deep_connections():
    return (b'{"connections":[{"id":"deep","metadata":{"process":"deep.exe","host":'
            + b"[" * DEEP_JSON_LEVELS + b"]" * DEEP_JSON_LEVELS + b'},"chains":["DIRECT"],"rule":"MATCH"}]}')


def flood_connections(c, request):
    if not request.startswith("GET /connections "):
        controller_reply(c, request, b"")
        return
    entry = (b'{"id":"flood","metadata":{"network":"tcp","process":"flood.exe","host":"www.example.com"},'
             b'"chains":["DIRECT"],"rule":"MATCH","rulePayload":""},')
    send_flood(c, http_head("200 OK", "Content-Type: application/json\r\n") + b'{"connections":[', entry,
               FLOOD_JSON_BYTES)


def full_connections():
    head, tail = '{"downloadTotal":0,"uploadTotal":0,"connections":[', "]}"
    entries, size, i = [], len(head) + len(tail), 0
    while True:
        entry = (f'{{"id":"full-{i}","metadata":{{"network":"tcp","type":"HTTP","process":"app{i % 300}.exe",'
                 f'"processPath":"C:\\\\Apps\\\\app{i % 300}.exe","host":"h{i}.example.com",'
                 f'"destinationPort":"443"}},"chains":["relay-{i % 40}","DIRECT"],"rule":"DOMAIN",'
                 f'"rulePayload":"h{i}.example.com"}}')
        if size + len(entry) + 1 > FULL_JSON_BYTES:
            break
        entries.append(entry)
        size += len(entry) + 1
        i += 1
    body = (head + ",".join(entries) + tail).encode()
    return body + b" " * (FULL_JSON_BYTES - len(body))


def tiny_connections():
    head, tail = b'{"connections":[', b"{}]}"
    unit = b"{},[],0,"
    return head + unit * ((TINY_JSON_BYTES - len(head) - len(tail)) // len(unit)) + tail


TINY_CONNECTIONS = tiny_connections()


def tiny_reply(c, request):
    c.send(http_head("200 OK", f"Content-Type: application/json\r\nContent-Length: {len(TINY_CONNECTIONS)}\r\n")
           + TINY_CONNECTIONS)


OPEN_CONNECTIONS = (b'{"connections":[{"id":"open-1","metadata":{"network":"tcp","process":"open.exe",'
                    b'"host":"www.example.com"},"chains":["hostile-open"],"rule":"MATCH","rulePayload":""}]}')

GARBAGE = bytes(random.Random(20261219).getrandbits(8) for _ in range(GARBAGE_BYTES))
# The first byte is no SOCKS5 version and the text holds no status line.
GARBAGE = b"\xfe" + GARBAGE[1:].replace(b"\x05", b"\x06")


def serve_tcp(listen, kind, log):
    address, port = listen.rsplit(":", 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, int(port)))
    server.listen(64)

    def one(conn):
        c = Connection(conn)
        start = time.monotonic()
        request = "-"
        try:
            if kind == "garbage":
                c.send(GARBAGE)
                conn.settimeout(10)
                try:
                    first = conn.recv(64)
                except OSError:
                    first = b""
                request = first.hex() if first else "-"
                if first:
                    c.wait_for_close(600)
                else:
                    c.closed_by_peer = True
            elif kind == "silent":
                conn.settimeout(10)
                try:
                    first = conn.recv(64)
                except OSError:
                    first = b""
                request = first.hex() if first else "-"
                c.wait_for_close(600)
            else:
                request, _ = c.read_head()
                if request == "-":
                    pass
                elif kind == "portal":
                    portal(c, request)
                elif kind == "redirect-loop":
                    redirect_loop(c, request, listen)
                elif kind == "controller-deep":
                    controller_reply(c, request, deep_connections)
                elif kind == "controller-flood":
                    flood_connections(c, request)
                elif kind == "controller-full":
                    controller_reply(c, request, full_connections)
                elif kind == "controller-open":
                    controller_reply(c, request, OPEN_CONNECTIONS, keep_open=True)
                elif kind == "controller-tiny":
                    tiny_reply(c, request)
                else:
                    raise SystemExit(f"unknown peer kind {kind}")
        finally:
            held = int((time.monotonic() - start) * 1000)
            ending = "closed-by-peer" if c.closed_by_peer else "closed"
            log(f"{listen} {kind} {request} sent {c.sent} held {held} {ending}")
            conn.close()

    def run():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=one, args=(conn,), daemon=True).start()

    threading.Thread(target=run, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dns", action="append", default=[], help="ADDRESS=KIND")
    parser.add_argument("--tcp", action="append", default=[], help="ADDRESS:PORT=KIND")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    lock = threading.Lock()
    out = open(args.log, "a", buffering=1)

    def log(line):
        with lock:
            out.write(line + "\n")

    if args.dns:
        serve_dns([entry.split("=", 1) for entry in args.dns], log)
    for entry in args.tcp:
        listen, kind = entry.split("=", 1)
        serve_tcp(listen, kind, log)
    open(args.ready, "w").close()
    threading.Event().wait()


if __name__ == "__main__":
    main()
