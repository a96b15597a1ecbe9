#!/usr/bin/env python3
"""Writes a host file of 5,000 sockets: the lab's "lan" host
(tests/lab/host-files/lan.json) with 200 more processes, two of them
proxy-like, that own 2,000 more listeners, 400 more UDP sockets and as many
established connections as make the host's sockets 5,000.

    many_sockets_host.py LAN-HOST-FILE OUTPUT-FILE
"""
import json
import sys

PROCESSES = 200
SOCKETS = 5000
LISTENERS = 2000
UDP = 400


def main(source, target):
    with open(source, encoding="utf-8") as f:
        host = json.load(f)
    host["description"] = "The lab's lan host with 5,000 sockets over 200 more processes."
    established = SOCKETS - LISTENERS - UDP - len(host["tcp"]) - len(host["udp"])
    pids = [6000 + 4 * i for i in range(PROCESSES)]
    for i, pid in enumerate(pids):
        name = "mihomo.exe" if i == 0 else "clash-verge.exe" if i == 1 else f"app-{i}.exe"
        host["processes"].append({"pid": pid, "name": name, "image_path": f"C:\\Apps\\{name}"})
    tcp = [row for row in host["tcp"] if ":" not in row["local_address"]]
    tcp6 = [row for row in host["tcp"] if ":" in row["local_address"]]
    for n in range(LISTENERS):
        tcp.append({"local_address": "127.0.0.1" if n % 3 else "0.0.0.0", "local_port": 10000 + n,
                    "pid": pids[n % PROCESSES]})
    for n in range(established):
        tcp.append({"local_address": "192.168.77.10", "local_port": 20000 + n,
                    "remote_address": f"203.0.{113 + n % 3}.{n % 250 + 1}", "remote_port": 443 if n % 2 else 80,
                    "state": "established", "pid": pids[n % PROCESSES]})
    host["tcp"] = tcp + tcp6
    for n in range(UDP):
        host["udp"].append({"local_address": "0.0.0.0", "local_port": 40000 + n, "pid": pids[n % PROCESSES]})
    assert len(host["tcp"]) + len(host["udp"]) == SOCKETS
    with open(target, "w", encoding="utf-8") as f:
        json.dump(host, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
