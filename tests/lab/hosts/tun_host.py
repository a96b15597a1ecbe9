#!/usr/bin/env python3
"""The user-space end of a TUN interface, as a proxy core's TUN stack would
hold it: it creates the interface, keeps it open (so the link is up) and
swallows every packet sent into it, answering none."""
import argparse
import fcntl
import os
import struct

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", args.name.encode(), IFF_TUN | IFF_NO_PI))
    open(args.ready, "w").close()
    while os.read(fd, 65536):
        pass


if __name__ == "__main__":
    main()
