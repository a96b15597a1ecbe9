#!/usr/bin/env python3
"""A simulated local proxy: what a described host's proxy tool or core
answers on the host's loopback listeners (the host file names the owner).

  --mixed ADDRESS:PORT       a mixed port: a SOCKS5 greeting (first byte 05)
                             gets 05 00, an HTTP CONNECT request gets
                             "HTTP/1.1 200 Connection established"; nothing
                             is ever forwarded.
  --controller ADDRESS:PORT  a proxy core's controller: GET /version and GET
                             /connections (JSON), with --secret required as
                             "Authorization: Bearer ..." when given (401
                             otherwise).

Every connection is logged as one line: the port, then the first request
line or "socks5"; an Authorization header, on either kind of port, is
logged as "auth ok" (--secret) or "auth wrong" (any other), never its
value."""
import argparse
import json
import socket
import threading


def serve(listen, handle, ready, log, lock):
    address, port = listen.rsplit(":", 1)
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address.strip("[]"), int(port)))
    server.listen(64)
    ready.set()

    def write(line):
        with lock:
            log.write(f"{port} {line}\n")

    while True:
        conn, _ = server.accept()
        threading.Thread(target=run_one, args=(conn, handle, write), daemon=True).start()


def run_one(conn, handle, write):
    conn.settimeout(5)
    try:
        handle(conn, write)
    except OSError:
        pass
    finally:
        conn.close()


def read_head(conn, first=b""):
    data = first
    while b"\r\n\r\n" not in data and len(data) < 16384:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    lines = data.split(b"\r\n\r\n", 1)[0].decode("utf-8", "replace").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers


def auth_note(headers, secret):
    auth = headers.get("authorization")
    if auth is None:
        return ""
    return " auth ok" if secret and auth == f"Bearer {secret}" else " auth wrong"


def make_mixed(secret):
    def mixed(conn, write):
        first = conn.recv(1)
        if first == b"\x05":
            write("socks5")
            conn.sendall(b"\x05\x00")
            return
        request, headers = read_head(conn, first)
        write(request + auth_note(headers, secret))
        if request.upper().startswith("CONNECT "):
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    return mixed


def make_controller(secret, version, connections):
    def controller(conn, write):
        request, headers = read_head(conn)
        auth = headers.get("authorization")
        write(request + auth_note(headers, secret))
        parts = request.split(" ")
        path = parts[1].split("?", 1)[0] if len(parts) > 1 else ""
        if secret and auth != f"Bearer {secret}":
            status, body = "401 Unauthorized", {"message": "Unauthorized"}
        elif path == "/version":
            status, body = "200 OK", {"meta": True, "version": version}
        elif path == "/connections":
            status, body = "200 OK", connections
        else:
            status, body = "404 Not Found", {"message": "not found"}
        data = json.dumps(body).encode("utf-8")
        conn.sendall(f"HTTP/1.1 {status}\r\nContent-Type: application/json\r\n"
                     f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n".encode("ascii") + data)

    return controller


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mixed", action="append", default=[], help="ADDRESS:PORT")
    parser.add_argument("--controller", action="append", default=[], help="ADDRESS:PORT")
    parser.add_argument("--secret", default="")
    parser.add_argument("--version", default="v1.18.10")
    parser.add_argument("--connections", default='{"downloadTotal": 0, "uploadTotal": 0, "connections": []}',
                        help="the /connections reply (JSON text)")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    controller = make_controller(args.secret, args.version, json.loads(args.connections))
    lock = threading.Lock()
    with open(args.log, "a", buffering=1) as log:
        mixed = make_mixed(args.secret)
        servers = [(listen, mixed) for listen in args.mixed] + [(listen, controller) for listen in args.controller]
        started = []
        for listen, handle in servers:
            ready = threading.Event()
            threading.Thread(target=serve, args=(listen, handle, ready, log, lock), daemon=True).start()
            started.append(ready)
        for ready in started:
            if not ready.wait(10):
                raise SystemExit("a listener did not start")
        open(args.ready, "w").close()
        threading.Event().wait()


if __name__ == "__main__":
    main()
