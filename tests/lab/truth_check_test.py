#!/usr/bin/env python3
"""The truth check (truth_check.py) on small hand-made pages: each case
breaks one rule, or keeps it where a near case breaks it, and the check
must tell them apart. Run by the native CTest; it writes only to a
temporary folder."""
import copy
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "truth_check.py")


def row(row_id, k, v, status="", meta="", role="prop", probe=False, detail=None):
    return {"id": row_id, "k": k, "v": v, "status": status, "meta": meta, "role": role, "probe": probe,
            "detail": detail}


def node(node_id, kind, status, items, label="", sub=""):
    return {"id": node_id, "label": label or node_id, "sub": sub, "kind": kind, "status": status, "sel": False,
            "items": items}


def edge(source, item, target, kind="main", bad=False, evidence=""):
    return {"from": source, "fromItem": item, "to": target, "kind": kind, "dead": False, "bad": bad,
            "confidence": 1.0, "evidence": evidence}


def lan_graph(internet_ok):
    """A LAN egress chain whose public echo answered or failed."""
    status = "OK" if internet_ok else "FAIL"
    return {
        "nodes": [
            node("app", "source", "", [row("default", "default", "eth0", "OK", "selected route", "out")]),
            node("nic-2", "nic", "OK", [row("gateway-ipv4-g", "gateway IPv4", "192.168.77.1", "OK", "1 ms", "out", True)]),
            node("gw-2", "gw", "OK", [row("address", "IPv4", "192.168.77.1", "OK", "1 ms", "addr", True),
                                      row("internet", "Internet", "223.5.5.5", status, "active probe", "out")]),
            node("isp-2", "isp", status, [row("probe", "IPv4", "223.5.5.5", status, "5 ms", "addr", True)]),
        ],
        "edges": [edge("app", "default", "nic-2"), edge("nic-2", "gateway-ipv4-g", "gw-2"),
                  edge("gw-2", "internet", "isp-2", bad=not internet_ok, evidence="active internet probe")],
    }


def with_socket_claim(graph, endpoint="223.5.5.5"):
    graph = copy.deepcopy(graph)
    gw = graph["nodes"][2]
    gw["items"][1] = row("internet", "Internet", endpoint, "OK", "established socket", "out")
    graph["edges"][2]["evidence"] = "established socket beyond gateway"
    return graph


def with_process_sockets(graph, endpoints):
    graph = copy.deepcopy(graph)
    groups = [row("remote-route-1", "IPv4 · eth0", f"{len(endpoints)} socket(s)", meta=" | ".join(endpoints))]
    detail = {"label": "Remote socket groups", "sub": "passive process-wide evidence", "kind": "socket", "status": "",
              "items": groups}
    graph["nodes"].append(node("proc-100-l1", "core", "OK", [
        row("remote-sockets", "remote sockets", str(len(endpoints)), meta="process-wide established sockets",
            detail=detail)]))
    return graph


BLOCK = ('<div class="{cls}">\n  <div class="bhead"><span class="height">#{h}</span>{pill}</div>\n'
         '  <div class="btitle">{title}</div>\n  <div class="bsub">{sub}</div>\n  <div class="brows">{rows}</div>\n'
         '  <div class="bfoot">\n  </div>\n</div>')


def block(height, title, sub, status, rows):
    pill = f'<span class="pill {status.lower()}">{status}</span>' if status else ""
    cells = "".join(f'<div class="row"><span class="k">{k}</span><span class="v">{v}</span></div>' for k, v in rows)
    return BLOCK.format(cls="block", h=height, pill=pill, title=title, sub=sub, rows=cells)


def lan_blocks(internet):
    return [("Physical NIC", "upstream carrier", "OK", [("adapter", "eth0"), ("ifIndex", "2")]),
            ("LAN Gateway", "first hop to ISP", "OK", [("address", "192.168.77.1"), ("ping", "reachable")]),
            ("Internet / ISP", "IPv4 reachability", internet, [("probe", "223.5.5.5"), ("egress", "eth0")])]


def table(title, rows):
    body = "".join("<tr>" + "".join(f"<td>{c}</td>" for c in r) + "</tr>" for r in rows)
    return (f'<details><summary>{title}</summary><div class="dbody"><table><thead><tr><th>x</th></tr></thead>'
            f"<tbody>{body}</tbody></table></div></details>")


def page(graph, blocks, internet, selection, chip_internet=None, egress="eth0"):
    chain = "".join(block(i, *b) for i, b in enumerate(
        [("Applications", "local user apps &amp; system traffic", "", [("traffic", "all local TCP/UDP")])] + blocks))
    chip_text = chip_internet or internet
    chips = (f'<span class="chip">Egress IPv4 <b>{egress}</b></span>'
             f'<span class="chip">IPv4 Internet <b class="x">{chip_text}</b></span>')
    tables = table("Egress selection (effective metric)", selection) + table(
        "Internet reachability", [["223.5.5.5 (IPv4)", internet, egress, "192.168.77.10"]])
    return (f'<html><div class="chips">{chips}</div><div class="chain">{chain}</div>{tables}'
            f"<script>window.QV = {json.dumps(graph)};</script></html>")


ONE_ROUTE = [[">>", "25", "eth0", "192.168.77.1", "2"]]
TWO_MARKED = ONE_ROUTE + [[">>", "225", "eth0", "192.168.77.254", "2"]]


def summary(internet, rows, via="192.168.77.1"):
    rule = "=" * 30
    lines = [rule, "  6b. Default egress (effective metric, lower wins)", rule]
    lines += [f"    {m:<3} {e:<6} {a:<34} {h:<16} ifIndex {i}" for m, e, a, h, i in rows]
    lines += [f"  IPv4 egress -> eth0 (ifIndex 2)  src 192.168.77.10  via {via}", "", rule,
              "  10. Internet reachability (IPv4 / IPv6)", rule, f"  223.5.5.5   IPv4 : {internet}", ""]
    return "\n".join(lines)


TUN_BLOCK = ("tun-meta TUN", "selected default route (tunnel)", "OK", [("ifIndex", "3")])
TUN_SILENT = ("tun-meta TUN", "selected default route (tunnel)", "", [("ifIndex", "3")])
HOST_ROUTE_LAN = ("LAN Gateway", "first hop to ISP", "OK", [("address", "192.168.77.254"), ("ping", "reachable")])
NO_GATEWAY_FAIL = ("LAN Gateway", "first hop to ISP", "FAIL", [("ping", "timeout")])

# (name, page, summary, host-file TCP rows or None, what a failure must say or None when the page holds)
CASES = [
    ("an answered probe, nothing claimed", page(lan_graph(True), lan_blocks("OK"), "OK", ONE_ROUTE),
     summary("OK", ONE_ROUTE), None, None),
    ("an established socket no table holds",
     page(with_socket_claim(lan_graph(True)), lan_blocks("OK"), "OK", ONE_ROUTE), None, None,
     "claims a socket ('established socket') but the TCP table holds none"),
    ("an established socket a process's drill-down holds",
     page(with_process_sockets(with_socket_claim(lan_graph(True), "223.5.5.5:443"), ["223.5.5.5:443"]),
          lan_blocks("OK"), "OK", ONE_ROUTE), None, None, None),
    ("an established socket toward another endpoint than the drill-down's",
     page(with_process_sockets(with_socket_claim(lan_graph(True), "198.51.100.9:443"), ["223.5.5.5:443"]),
          lan_blocks("OK"), "OK", ONE_ROUTE), None, None, "which the TCP table does not hold"),
    ("a drill-down endpoint the host file's table lacks",
     page(with_process_sockets(lan_graph(True), ["223.5.5.5:443"]), lan_blocks("OK"), "OK", ONE_ROUTE), None,
     [{"local_address": "192.168.77.10", "local_port": 50000, "remote_address": "223.5.5.5", "remote_port": 80,
       "state": "established"}], "which the TCP table does not hold"),
    ("a socket the host file's table holds",
     page(with_process_sockets(with_socket_claim(lan_graph(True), "223.5.5.5:443"), ["223.5.5.5:443"]),
          lan_blocks("OK"), "OK", ONE_ROUTE), None,
     [{"local_address": "192.168.77.10", "local_port": 50000, "remote_address": "223.5.5.5", "remote_port": 443,
       "state": "established"}], None),
    ("a negation and the core's own connection list claim no socket",
     page(dict(lan_graph(True), edges=lan_graph(True)["edges"] + [
         edge("app", "policy-1", "cfg", "policy", evidence="WinINET · configuration only; runtime use not observed"),
         edge("tun", "capture", "core", evidence="API-observed process capture")]),
         lan_blocks("OK"), "OK", ONE_ROUTE), None, None, None),
    ("an adapter whose name says established claims no socket",
     page(dict(lan_graph(True), nodes=lan_graph(True)["nodes"] + [
         node("nic-9", "nic", "OK", [row("ipv4", "IPv4", "10.0.0.2", "OK", "", "addr")], label="established-link",
              sub="carrier / route interface"),
         node("gw-9", "gw", "OK", [row("address", "IPv4", "10.0.0.1", "OK", "1 ms", "addr", True)],
              sub="10.0.0.1 · IPv4 via established-link")]),
         lan_blocks("OK"), "OK", ONE_ROUTE), None, None, None),
    ("a failed public echo behind an edge that is not bad",
     page(dict(lan_graph(False), edges=lan_graph(True)["edges"]), lan_blocks("FAIL"), "FAIL", ONE_ROUTE), None,
     None, "is not bad although the probe 223.5.5.5 behind it failed"),
    ("a failed public echo behind a gateway row shown OK",
     page(with_socket_claim(lan_graph(False)), lan_blocks("FAIL"), "FAIL", ONE_ROUTE), None, None,
     "row gw-2/internet is OK although the probe 223.5.5.5 behind it failed"),
    ("a gateway ignoring echo with the public echo through it failing, its edge not bad",
     page(dict(lan_graph(False), nodes=lan_graph(False)["nodes"][:2] + [
         node("gw-2", "gw", "FAIL", [row("address", "IPv4", "192.168.77.1", "FAIL", "T/O", "addr", True),
                                     row("internet", "Internet", "223.5.5.5", "FAIL", "active probe", "out")]),
         lan_graph(False)["nodes"][3]]), lan_blocks("FAIL"), "FAIL", ONE_ROUTE), None, None,
     "the gateway's echo failed and nothing answered beyond it"),
    ("a TUN block shown OK while the Internet probe failed",
     page(lan_graph(False), [TUN_BLOCK] + lan_blocks("FAIL"), "FAIL", ONE_ROUTE, egress="tun-meta"), None, None,
     "block 'tun-meta TUN' shows OK"),
    ("an Internet OK through a TUN, not said to come via it",
     page(lan_graph(True), [TUN_BLOCK] + lan_blocks("OK"), "OK", ONE_ROUTE, egress="tun-meta"), None, None,
     "its OK may be the TUN's own answer"),
    ("a timed-out ping of no gateway",
     page(lan_graph(False), lan_blocks("FAIL")[:1] + [NO_GATEWAY_FAIL] + lan_blocks("FAIL")[2:], "FAIL",
          ONE_ROUTE), None, None, "no gateway was pinged"),
    ("a carrier the system did not select",
     page(lan_graph(True), lan_blocks("OK"), "OK", [], egress="eth1"), None, None,
     "the Physical NIC block names 'eth0', which the system did not select"),
    ("no carrier, said so, beside an egress that is none",
     page(lan_graph(True), [("Physical NIC", "upstream carrier", "FAIL", [("adapter", "no carrier")])] +
          lan_blocks("OK")[1:], "OK", [], egress="eth1"), None, None, None),
    ("a LAN Gateway block naming the carrier's gateway, not the host route's the egress goes via",
     page(lan_graph(True), lan_blocks("OK"), "OK", []), summary("OK", [], via="192.168.77.254"), None,
     "the LAN Gateway block names '192.168.77.1', the IPv4 egress goes via '192.168.77.254'"),
    ("a LAN Gateway block naming the gateway the egress goes via",
     page(lan_graph(True), lan_blocks("OK")[:1] + [HOST_ROUTE_LAN] + lan_blocks("OK")[2:], "OK", []),
     summary("OK", [], via="192.168.77.254"), None, None),
    ("a LAN Gateway block naming no gateway beside an egress that goes via one",
     page(lan_graph(True), lan_blocks("OK")[:1] + [("LAN Gateway", "first hop to ISP", "", [("ping", "no gateway")])] +
          lan_blocks("OK")[2:], "OK", ONE_ROUTE), summary("OK", ONE_ROUTE), None,
     "the LAN Gateway block names None, the IPv4 egress goes via '192.168.77.1'"),
    ("behind a TUN the LAN Gateway is the carrier's, not the TUN's peer",
     page(lan_graph(False), [TUN_SILENT] + lan_blocks("FAIL"), "FAIL", [], egress="tun-meta"),
     summary("FAIL", [], via="198.18.0.2"), None, None),
    ("a chip that disagrees with the internet table",
     page(lan_graph(True), lan_blocks("OK"), "OK", ONE_ROUTE, chip_internet="FAIL"), None, None,
     "the IPv4 Internet chip reads 'IPv4 Internet FAIL'"),
    ("two routes marked on the page", page(lan_graph(True), lan_blocks("OK"), "OK", TWO_MARKED), None, None,
     "the page's egress-selection table marks 2 routes"),
    ("two routes marked in section 6b", page(lan_graph(True), lan_blocks("OK"), "OK", ONE_ROUTE),
     summary("OK", TWO_MARKED), None, "section 6b marks 2 IPv4 routes"),
    ("a marked route through another gateway than the egress's",
     page(lan_graph(True), lan_blocks("OK"), "OK", ONE_ROUTE), summary("OK", ONE_ROUTE, via="192.168.77.254"),
     None, "the egress goes via '192.168.77.254'"),
    ("section 10 disagreeing with the page", page(lan_graph(True), lan_blocks("OK"), "OK", ONE_ROUTE),
     summary("FAIL", ONE_ROUTE), None, "section 10 reads"),
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for i, (name, text, summary_text, tcp, expected) in enumerate(CASES):
            args = [sys.executable, "-I", CHECK]
            report = os.path.join(folder, f"case{i}.html")
            with open(report, "w", encoding="utf-8") as f:
                f.write("\ufeff" + text)
            args.append(report)
            if summary_text is not None:
                args.append(os.path.join(folder, f"case{i}.txt"))
                with open(args[-1], "w", encoding="utf-8") as f:
                    f.write(summary_text)
            if tcp is not None:
                host = os.path.join(folder, f"case{i}.json")
                with open(host, "w", encoding="utf-8") as f:
                    json.dump({"tcp": tcp}, f)
                args += ["--host-file", host]
            run = subprocess.run(args, capture_output=True, text=True)
            if expected is None:
                ok = run.returncode == 0
            else:
                ok = run.returncode == 1 and expected in run.stdout
            print(("ok: " if ok else "FAIL: ") + name)
            if not ok:
                failures += 1
                print(run.stdout + run.stderr)
    if failures:
        print(f"{failures} case(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
