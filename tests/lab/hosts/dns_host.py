#!/usr/bin/env python3
"""A simulated resolver: answers A queries for the names of its zone on UDP
port 53 of each given address, replying from the address that was asked.
Known names without an A answer of the asked type get an empty answer;
unknown names get NXDOMAIN. Each query is logged as one line."""
import argparse
import selectors
import socket
import struct


def parse_question(packet):
    """(name, qtype, end of the question) or None."""
    pos = 12
    labels = []
    while pos < len(packet):
        length = packet[pos]
        if length == 0:
            pos += 1
            break
        if length >= 0xC0:
            return None
        labels.append(packet[pos + 1:pos + 1 + length].decode("ascii", "replace"))
        pos += 1 + length
    else:
        return None
    if pos + 4 > len(packet):
        return None
    qtype, _qclass = struct.unpack("!HH", packet[pos:pos + 4])
    return ".".join(labels).lower(), qtype, pos + 4


def answer(packet, zone):
    if len(packet) < 12:
        return None
    query_id, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if flags & 0x8000 or qdcount < 1:
        return None
    question = parse_question(packet)
    if question is None:
        return None
    name, qtype, end = question
    records = []
    rcode = 0
    if name not in zone:
        rcode = 3
    elif qtype == 1:
        records.append(b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton(zone[name]))
    reply_flags = 0x8000 | (flags & 0x0100) | 0x0080 | rcode
    head = struct.pack("!HHHHHH", query_id, reply_flags, 1, len(records), 0, 0)
    return head + packet[12:end] + b"".join(records), name, qtype


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", action="append", required=True)
    parser.add_argument("--zone", action="append", default=[], help="NAME=ADDRESS")
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    zone = {}
    for entry in args.zone:
        name, address = entry.split("=", 1)
        zone[name.lower().rstrip(".")] = address

    selector = selectors.DefaultSelector()
    for address in args.listen:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((address, 53))
        selector.register(sock, selectors.EVENT_READ, address)
    open(args.ready, "w").close()

    with open(args.log, "a", buffering=1) as log:
        while True:
            for key, _ in selector.select():
                sock = key.fileobj
                try:
                    packet, client = sock.recvfrom(4096)
                except OSError:
                    continue
                result = answer(packet, zone)
                if result is None:
                    log.write(f"{key.data} {client[0]}:{client[1]} unreadable\n")
                    continue
                reply, name, qtype = result
                log.write(f"{key.data} {client[0]}:{client[1]} {name} {qtype}\n")
                try:
                    sock.sendto(reply, client)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
