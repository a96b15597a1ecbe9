#!/usr/bin/env python3
"""A simulated host that accepts TCP connections on one port and closes each
when the client does (or after a few seconds); it sends nothing."""
import argparse
import socket
import threading


def hold(conn):
    conn.settimeout(5)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", required=True, help="ADDRESS:PORT")
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    address, port = args.listen.rsplit(":", 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, int(port)))
    server.listen(64)
    open(args.ready, "w").close()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=hold, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
