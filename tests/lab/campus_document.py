#!/usr/bin/env python3
"""Checks of the campus nodes in the graph document that a report embeds.

  campus_document.py REPORT [--portal-status S|any] [--api-status S] [--login TEXT] [--login-status S]
                     [--api-title TEXT] [--http8800 V] [--resolver-answer ADDRESS]
                     [--carrier-gateway ADDRESS | --tunnel-carrier ADDRESS | --no-carrier]

"kepportal" has its six rows in order with the expected values, "kepapi"
its three, the API edge leaves the portal's "api" row, and exactly one
campus edge enters the portal: from the gateway node of the carrier gateway
(1.0) or, behind a tunnel, from the LAN gateway as the first underlying
carrier (0.58); or none at all when the run found no carrier. Texts are compared exactly, control characters included.
With --api-status the API node, its address row and the portal's "api" row
have that status. Every probe row of the campus nodes (and the carrier's
row toward the portal) that reads "OK" gives a time ("N ms"), and every
"FAIL" gives "T/O": no failed probe shows a time, no answered one a time-out.

Exits 0 when the document shows all that, 1 with the reason otherwise.
"""
import argparse
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_document import Document, load, slug  # noqa: E402


def expect(what, actual, expected):
    if actual != expected:
        raise SystemExit(f"{what}: expected {expected!r}, got {actual!r}")


def probe_rows_agree(node, rows):
    for row in rows:
        if not row["probe"]:
            continue
        status, latency = row["status"], row["meta"]
        if status == "OK" and not re.fullmatch(r"[0-9]+ ms", latency):
            raise SystemExit(f"{node['id']} row {row['id']}: OK with latency {latency!r}")
        if status == "FAIL" and latency != "T/O":
            raise SystemExit(f"{node['id']} row {row['id']}: FAIL with latency {latency!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--portal", default=os.environ.get("LAB_CAMPUS_PORTAL", ""))
    parser.add_argument("--api", default=os.environ.get("LAB_CAMPUS_API", ""))
    parser.add_argument("--portal-status", default="OK")
    parser.add_argument("--api-status")
    parser.add_argument("--login")
    parser.add_argument("--login-status")
    parser.add_argument("--api-title")
    parser.add_argument("--http8800")
    parser.add_argument("--resolver-answer")
    parser.add_argument("--carrier-gateway")
    parser.add_argument("--tunnel-carrier")
    parser.add_argument("--no-carrier", action="store_true")
    args = parser.parse_args()

    doc = Document(load(args.report))
    portal = doc.nodes.get("kepportal") or sys.exit("no kepportal node")
    api = doc.nodes.get("kepapi") or sys.exit("no kepapi node")
    if args.portal_status == "any":  # whatever the probe found, shown alike on every row
        args.portal_status = portal["status"]
    expect("kepportal kind and status", (portal["kind"], portal["status"]), ("kep", args.portal_status))
    expect("kepportal rows", [i["id"] for i in portal["items"]], ["address", "api", "http", "login", "dns-0", "dns-1"])
    address = doc.row(portal, "address")
    expect("portal address row", (address["v"], address["status"], address["probe"]),
           (args.portal, args.portal_status, True))
    expect("portal api row", doc.row(portal, "api")["v"], f"{args.api}:8800")
    login = doc.row(portal, "login")
    if args.login is not None:
        expect("login row value", login["v"], args.login)
    if args.login_status is not None:
        expect("login row status", login["status"], args.login_status)
    if args.resolver_answer is not None:
        for row_id in ("dns-0", "dns-1"):
            row = doc.row(portal, row_id)
            expect(f"{row_id} status", row["status"], "OK")
            answers = [i["v"] for i in row["detail"]["items"] if i["id"] == "answer"]
            expect(f"{row_id} answer", answers, [args.resolver_answer])

    expect("kepapi rows", [i["id"] for i in api["items"]], ["address", "http8800", "title"])
    if args.http8800 is not None:
        expect("kepapi http8800", doc.row(api, "http8800")["v"], args.http8800)
    if args.api_title is not None:
        expect("kepapi title", doc.row(api, "title")["v"], args.api_title)
    if args.api_status is not None:
        expect("kepapi status", api["status"], args.api_status)
        expect("kepapi address row status", doc.row(api, "address")["status"], args.api_status)
        expect("portal api row status", doc.row(portal, "api")["status"], args.api_status)
    probe_rows_agree(portal, portal["items"])
    probe_rows_agree(api, api["items"])
    e = doc.edge("kepportal", "api", "kepapi")
    expect("portal to API edge", (e["kind"], e["confidence"], e["bad"]), ("kep", 1.0, api["status"] != "OK"))

    into = [e for e in doc.edges if e["to"] == "kepportal"]
    bad = args.portal_status != "OK"
    if args.carrier_gateway is not None:
        expect("campus edges into the portal", len(into), 1)
        gw = into[0]["from"]
        expect("portal edge source", gw.startswith("gw-") and gw.endswith("-ipv4-" + slug(args.carrier_gateway)), True)
        expect("portal edge", (into[0]["fromItem"], into[0]["kind"], into[0]["confidence"], into[0]["evidence"], into[0]["bad"]),
               ("kepportal-1", "kep", 1.0, f"Find-NetRoute({args.portal}) -> carrier gateway", bad))
    if args.tunnel_carrier is not None:
        expect("campus edges into the portal", len(into), 1)
        gw = into[0]["from"]
        expect("portal edge source", gw.startswith("gw-") and gw.endswith("-ipv4-" + slug(args.tunnel_carrier)), True)
        expect("portal edge", (into[0]["fromItem"], into[0]["kind"], into[0]["confidence"], into[0]["bad"]),
               ("kepportal-1", "kep", 0.58, bad))
        if not into[0]["evidence"].startswith("target route enters TUN; viable underlying carrier candidate \u00b7 metric "):
            raise SystemExit(f"portal edge evidence {into[0]['evidence']!r}")
    if args.no_carrier:
        expect("campus edges into the portal", [e["from"] for e in into], [])
    row = doc.row(doc.nodes[into[0]["from"]], "kepportal-1") if into else None
    if row is not None:
        expect("carrier's portal row", (row["v"], row["status"], row["role"], row["probe"]),
               (args.portal, args.portal_status, "out", True))
        probe_rows_agree(doc.nodes[into[0]["from"]], [row])


if __name__ == "__main__":
    main()
