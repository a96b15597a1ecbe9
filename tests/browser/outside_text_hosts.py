#!/usr/bin/env python3
"""Writes host files whose outside texts are long or hostile, from the lab's
"lan" host (tests/lab/host-files/lan.json):

  long-values.json   64 KiB without a blank in the computer name, the wired
                     adapter's name and an enabled ProxyServer
  proxy-list.json    an enabled ProxyServer of 30 entries without blanks
  bidi.json          an unterminated right-to-left override (U+202E) in the
                     computer name, the adapter's name and the ProxyServer;
                     a WinHTTP text and a current directory that hold every
                     family of control character

    outside_text_hosts.py LAN-HOST-FILE OUTPUT-DIR

The words of the hostile WinHTTP text and folder are printed one per line,
for the test to look for in the summary.
"""
import copy
import json
import os
import re
import sys

SIZE = 64 * 1024
RLO = "\u202e"
INTERNET_SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"

# Every family of control character, each between two words.
CONTROLS = [
    "nul\0byte", "clear\x1b[2Jscreen", "colour\x1b[31mred", "window\x1b]0;owned\x07title", "back\x08space",
    "del\x7fete", "vertical\x0btab", "form\x0cfeed", "csi\x9b2Jsequence", "next\x85line", "carriage\r\nreturn",
    "right\u202eleft", "embed\u202ading", "pop\u202cformat", "first\u2068strong", "pop\u2069isolate",
    "right\u200fmark", "left\u200emark", "arabic\u061cmark",
]


def long_text(unit, size):
    return (unit * (size // len(unit) + 1))[:size]


def thirty_entry_proxy_server():
    schemes = ["http", "https", "ftp", "socks"]
    entries = ["127.0.0.1:10809"]
    entries += [f"{schemes[(i - 1) % 4]}=10.0.{i // 10}.{i}:{8080 + i}" for i in range(1, 30)]
    return ";".join(entries)


def with_texts(lan, computer_name=None, adapter_name=None, proxy_server=None):
    host = copy.deepcopy(lan)
    if computer_name is not None:
        host["environment"]["COMPUTERNAME"] = computer_name
    if adapter_name is not None:
        host["adapters"][0]["friendly_name"] = adapter_name
    if proxy_server is not None:
        settings = host["registry"][INTERNET_SETTINGS]
        settings["ProxyEnable"] = 1
        settings["ProxyServer"] = proxy_server
    return host


def main(source, target):
    with open(source, encoding="utf-8") as f:
        lan = json.load(f)
    hosts = {
        "long-values": with_texts(lan, long_text("LONG-HOST-NAME-", SIZE), long_text("Ethernet-adapter-", SIZE),
                                  long_text("127.0.0.1:7890;", SIZE)),
        "proxy-list": with_texts(lan, proxy_server=thirty_entry_proxy_server()),
        "bidi": with_texts(lan, f"LAB-{RLO}CLIENT", f"Eth{RLO}ernet", f"127.0.0.1:{RLO}7890"),
    }
    hosts["long-values"]["description"] = "The lab's lan host with 64 KiB texts in its name, adapter and proxy."
    hosts["proxy-list"]["description"] = "The lab's lan host with a 30-entry ProxyServer."
    bidi = hosts["bidi"]
    bidi["description"] = "The lab's lan host with direction and control characters in its outside texts."
    bidi["netsh"]["winhttp show proxy"] = (
        "\r\nCurrent WinHTTP proxy settings:\r\n\r\n    Proxy Server(s) :  " + " ".join(CONTROLS) +
        "\r\n    Bypass List     :  (none)\r\n\r\n")
    # A Windows folder name holds no C0 control and none of <>:"/\\|?*, but
    # DEL, the C1 controls and the bidi controls are legal in it.
    bidi["current_directory"] = "C:\\Users\\lab\\" + "".join(
        c for c in " ".join(CONTROLS) if c >= " " and c not in '<>:"/\\|?*')
    os.makedirs(target, exist_ok=True)
    for name, host in hosts.items():
        with open(os.path.join(target, f"{name}.json"), "w", encoding="utf-8") as f:
            json.dump(host, f, indent=1)
    for text in CONTROLS:
        print(re.match(r"[A-Za-z]+", text).group(0))
        print(re.search(r"[A-Za-z]+$", text).group(0))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
