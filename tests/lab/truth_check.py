#!/usr/bin/env python3
"""Whether a report (and its console summary) claims only what the run saw.

  truth_check.py REPORT.html [SUMMARY.txt] [--host-file HOST.json]

SUMMARY is the run's standard output; HOST.json the host file a host-runner
run described (its TCP table is then the one the claims are judged by).

Sockets. A text of the graph document that says "established" or "observed"
(a row's key or meta, a node's or detail's sub, an edge's evidence) claims a
live socket, except the few texts below that claim none; the words inside
an outside text the page shows (a row's value, a node's label: adapter and
process names, titles, replies) claim nothing. The page
does not carry the TCP table itself; what it carries of it is each process
node's "remote sockets" drill-down ("remote-route-N" rows, read from the
established rows of the table), and those endpoints are the sockets the run
saw. With --host-file the host file's established rows are the table, and
the drill-downs must hold nothing else. Every socket claim then needs at
least one such socket, and a claim whose value is an address names one of
them (with or without its port).

Failed probes. Nothing in front of a failed probe is shown as having
worked: an Internet / ISP node whose active probe failed is not OK and every
edge into it is bad; the gateway row that leads there is not OK; the edge
to a gateway whose echo failed is bad unless the public echo beyond it
answered. In the block chain the TUN and proxy-core blocks, which probe
nothing, are not OK while the Internet / ISP block is FAIL; the LAN Gateway
block is OK only with an answered ping and FAIL only with an address that
was pinged; the Internet / ISP block, the "IPv4 Internet" chip, the page's
internet table and section 10 of the summary agree. Through a TUN an
answered echo may be the TUN's own stack: an OK Internet / ISP block then
says "via {TUN name}" and the chip "via TUN".

Selection. Without a TUN block the Physical NIC block names no adapter
but the IPv4 egress, and the LAN Gateway block, the first hop to the ISP,
names the gateway the IPv4 egress goes via (section 6b) when there is one. At most one default route per family is marked ">>" (section 6b
of the summary, the page's "Egress selection" table); a marked route is on
the egress interface and its next hop is the egress gateway ("0.0.0.0" or
empty when there is none).

Exits 0 when every rule holds, 1 with every broken one listed otherwise.
"""
import argparse
import html
import ipaddress
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph_document import load  # noqa: E402

SOCKET_WORDS = re.compile(r"(?i)established|observed")
# Texts with those words that claim no socket: a negation, the proxy core's
# own connection list, the graph's loop guard, a listener's protocol reply,
# and a listener's count of its remote sockets (a score reason).
NOT_SOCKET_CLAIMS = (
    "runtime use not observed",
    "API-observed",
    "already observed repeatedly in this path",
    "HTTP CONNECT / established",
    "remote established socket(s), ranking only",
)


def is_socket_claim(text):
    text = text or ""
    if not SOCKET_WORDS.search(text):
        return False
    rest = text
    for phrase in NOT_SOCKET_CLAIMS:
        rest = rest.replace(phrase, "")
    return bool(SOCKET_WORDS.search(rest))


def host_port(address, port):
    return f"[{address}]:{port}" if ":" in address else f"{address}:{port}"


def address_of(text):
    """The address of an address or endpoint text, None for other texts."""
    text = text.strip()
    for candidate in (text, text.rsplit(":", 1)[0].strip("[]") if ":" in text else None):
        if candidate is None:
            continue
        try:
            return str(ipaddress.ip_address(candidate))
        except ValueError:
            pass
    return None


def is_public_remote(address):
    try:
        ip = ipaddress.ip_address(address)
    except ValueError:
        return False
    return not (ip.is_unspecified or ip.is_loopback)


class Findings:
    def __init__(self):
        self.broken = []
        self.checked = 0

    def expect(self, holds, what):
        self.checked += 1
        if not holds:
            self.broken.append(what)


# --- the page ---------------------------------------------------------------

def detail_sections(page):
    found = {}
    for m in re.finditer(r'<details><summary>(.*?)</summary><div class="dbody">(.*?)</div></details>', page, re.S):
        found.setdefault(html.unescape(m.group(1)), m.group(2))
    return found


def table_rows(inner):
    rows = []
    body = re.search(r"<tbody>(.*?)</tbody>", inner or "", re.S)
    for tr in re.findall(r"<tr>(.*?)</tr>", body.group(1) if body else "", re.S):
        rows.append([html.unescape(td) for td in re.findall(r"<td>(.*?)</td>", tr, re.S)])
    return rows


BLOCK = re.compile(
    r'<div class="block(?: selected)?">\n  <div class="bhead"><span class="height">#\d+</span>(.*?)</div>\n'
    r'  <div class="btitle">(.*?)</div>\n  <div class="bsub">(.*?)</div>\n  <div class="brows">(.*?)</div>\n')
BLOCK_ROW = re.compile(r'<div class="row"><span class="k">(.*?)</span><span class="v">(.*?)</span></div>')


def chain_blocks(page):
    blocks = []
    for m in BLOCK.finditer(page):
        pill = re.search(r'<span class="pill \w+">(\w+)</span>', m.group(1))
        blocks.append({
            "status": pill.group(1) if pill else "",
            "title": html.unescape(m.group(2)),
            "sub": html.unescape(m.group(3)),
            "rows": [(html.unescape(k), html.unescape(v)) for k, v in BLOCK_ROW.findall(m.group(4))],
        })
    return blocks


def chip(page, name):
    """(the bold value, the chip's whole text) of the first chip whose text starts with NAME."""
    for m in re.finditer(r'<span class="chip">(.*?)</span>', page):
        inner = m.group(1)
        text = html.unescape(re.sub(r"<[^>]*>", "", inner))
        if text.startswith(name + " ") or text == name:
            bold = re.search(r"<b(?: class=\"\w+\")?>(.*?)</b>", inner)
            # the value may sit in an isolate (<bdi title="...">...</bdi>)
            return (html.unescape(re.sub(r"<[^>]*>", "", bold.group(1))) if bold else "", text)
    return None


# --- the summary ------------------------------------------------------------

RULE = "=" * 30


def summary_sections(text):
    lines = text.split("\n")
    sections, title = {}, None
    i = 0
    while i < len(lines):
        if i + 2 < len(lines) and lines[i] == RULE and lines[i + 2] == RULE and lines[i + 1].startswith("  "):
            title = lines[i + 1][2:]
            sections[title] = []
            i += 3
            continue
        if title is not None:
            sections[title].append(lines[i])
        i += 1
    return sections


# --- the rules --------------------------------------------------------------

def all_rows(items, path):
    for item in items:
        yield path, item
        detail = item.get("detail")
        if detail:
            yield from all_rows(detail.get("items", []), path + [item["id"]])


def page_sockets(doc):
    """Endpoints of the process nodes' remote-socket drill-downs."""
    seen = set()
    for node in doc["nodes"]:
        for item in node["items"]:
            if item["id"] != "remote-sockets" or not item.get("detail"):
                continue
            for row in item["detail"]["items"]:
                if row["id"].startswith("remote-route-"):
                    seen.update(e for e in row["meta"].split(" | ") if e)
    return seen


def host_file_sockets(path):
    import json
    with open(path, encoding="utf-8") as f:
        host = json.load(f)
    seen = set()
    for row in host.get("tcp", []):
        if row.get("state") not in ("established", 5):
            continue
        remote = row.get("remote_address", "")
        if is_public_remote(remote):
            seen.add(host_port(str(ipaddress.ip_address(remote)), row.get("remote_port", 0)))
    return seen


def outside_texts(doc):
    """The values and names the page shows (adapter and process names, titles,
    replies): outside text, which may hold any word and claims nothing."""
    texts = set()
    for node in doc["nodes"]:
        texts.add(node["label"])
        for _, item in all_rows(node["items"], []):
            texts.add(item["v"])
            if item.get("detail"):
                texts.add(item["detail"]["label"])
    return sorted((t for t in texts if len(t) >= 3), key=len, reverse=True)


def check_sockets(doc, table, from_host_file, findings):
    shown = page_sockets(doc)
    outside = outside_texts(doc)

    def own_words(text):
        for t in outside:
            if t in text:
                text = text.replace(t, " ")
        return text

    if from_host_file:
        for endpoint in sorted(shown - table):
            findings.expect(False, f"a remote-sockets drill-down lists {endpoint}, which the TCP table does not hold")
    sockets = table if from_host_file else shown
    addresses = {address_of(e) for e in sockets} - {None}

    def judge(where, value, texts):
        claimed = [t for t in texts if is_socket_claim(own_words(t))]
        if not claimed:
            return
        findings.expect(bool(sockets), f"{where} claims a socket ({claimed[0]!r}) but the TCP table holds none")
        address = address_of(value or "")
        if sockets and address is not None:
            findings.expect(value in sockets or address in addresses,
                            f"{where} claims a socket with {value!r}, which the TCP table does not hold")

    for node in doc["nodes"]:
        judge(f"node {node['id']}", None, [node["sub"]])
        for path, item in all_rows(node["items"], []):
            if "remote-sockets" in path or item["id"] == "remote-sockets":
                continue  # the table's own copy
            where = f"row {'/'.join([node['id']] + path + [item['id']])}"
            judge(where, item["v"], [item["k"], item["meta"]])
            if item.get("detail"):
                judge(where + " (detail)", None, [item["detail"]["sub"]])
    for e in doc["edges"]:
        judge(f"edge {e['from']}/{e['fromItem']} -> {e['to']}", None, [e["evidence"]])


def row_of(node, row_id):
    return next((i for i in node["items"] if i["id"] == row_id), None)


def check_failed_probes(doc, findings):
    nodes = {n["id"]: n for n in doc["nodes"]}
    edges_into = {}
    for e in doc["edges"]:
        edges_into.setdefault(e["to"], []).append(e)
    for node in doc["nodes"]:
        if node["kind"] != "isp":
            continue
        probe = row_of(node, "probe")
        if not probe or not probe["probe"] or probe["status"] != "FAIL":
            continue
        findings.expect(node["status"] != "OK", f"node {node['id']} is OK although its probe {probe['v']} failed")
        for e in edges_into.get(node["id"], []):
            findings.expect(e["bad"], f"edge {e['from']}/{e['fromItem']} -> {node['id']} is not bad "
                                      f"although the probe {probe['v']} behind it failed")
            source = nodes.get(e["from"])
            row = row_of(source, e["fromItem"]) if source else None
            if row is not None:
                findings.expect(row["status"] != "OK",
                                f"row {e['from']}/{e['fromItem']} is OK although the probe {probe['v']} behind it failed")
    for node in doc["nodes"]:
        if node["kind"] != "gw":
            continue
        address = row_of(node, "address")
        if not address or not address["probe"] or address["status"] != "FAIL":
            continue
        beyond = [nodes.get(e["to"]) for e in doc["edges"] if e["from"] == node["id"] and e["fromItem"] == "internet"]
        answered = any(n and (row_of(n, "probe") or {}).get("probe") and row_of(n, "probe")["status"] == "OK"
                       for n in beyond)
        for e in edges_into.get(node["id"], []):
            if e["kind"] == "main" and not answered:
                findings.expect(e["bad"], f"edge {e['from']}/{e['fromItem']} -> {node['id']} is not bad although "
                                          f"the gateway's echo failed and nothing answered beyond it")


def check_blocks(page, summary, findings):
    blocks = chain_blocks(page)
    findings.expect(bool(blocks), "the page has no block chain")
    if not blocks:
        return
    isp = next((b for b in blocks if b["title"] == "Internet / ISP"), None)
    findings.expect(isp is not None, "the chain has no Internet / ISP block")
    internet = isp["status"] if isp else None
    tun = next((b for b in blocks if b["title"].endswith(" TUN")), None)
    egress = chip(page, "Egress IPv4")
    nic = next((b for b in blocks if b["title"] == "Physical NIC"), None)
    if tun is None and nic is not None and egress is not None:
        rows = dict(nic["rows"])
        carrier = rows.get("adapter") if "ifIndex" in rows else None  # a carrier has both rows
        findings.expect(carrier is None or carrier == egress[0],
                        f"the Physical NIC block names {carrier!r}, which the system did not select (egress {egress[0]!r})")
    via = egress_gateway(summary)
    lan = next((b for b in blocks if b["title"] == "LAN Gateway"), None)
    if tun is None and via and lan is not None:
        address = dict(lan["rows"]).get("address")
        findings.expect(address == via,
                        f"the LAN Gateway block names {address!r}, the IPv4 egress goes via {via!r} (section 6b)")
    if tun is not None and internet == "OK":
        name = tun["title"][: -len(" TUN")]
        findings.expect(isp["sub"].endswith(" via " + name),
                        f"the Internet / ISP block reads {isp['sub']!r}: its OK may be the TUN's own answer")
        shown = chip(page, "IPv4 Internet")
        findings.expect(bool(shown) and "via TUN" in shown[1],
                        f"the IPv4 Internet chip reads {shown and shown[1]!r}: its OK may be the TUN's own answer")
    for block in blocks:
        if block["title"].endswith(" TUN") or block["sub"] == "proxy core process":
            findings.expect(not (block["status"] == "OK" and internet != "OK"),
                            f"block {block['title']!r} shows OK, but it probes nothing and the Internet probe failed")
        if block["title"] == "LAN Gateway":
            rows = dict(block["rows"])
            ping = rows.get("ping")
            if block["status"] == "OK":
                findings.expect(ping == "reachable", f"the LAN Gateway block is OK with ping {ping!r}")
            if block["status"] == "FAIL" or ping == "timeout":
                findings.expect("address" in rows, "the LAN Gateway block shows a failed ping but no gateway was pinged")

    tables = detail_sections(page)
    internet_rows = table_rows(tables.get("Internet reachability"))
    v4 = next((r[1] for r in internet_rows if r and r[0] == "223.5.5.5 (IPv4)"), None)
    findings.expect(v4 is not None, "the page's internet table has no IPv4 row")
    if isp and v4 is not None:
        findings.expect(isp["status"] == v4, f"the Internet / ISP block is {isp['status']!r}, the internet table {v4!r}")
    shown = chip(page, "IPv4 Internet")
    findings.expect(shown is not None, "the page has no IPv4 Internet chip")
    if shown and v4 is not None:
        findings.expect(shown[0].split()[:1] == [v4],
                        f"the IPv4 Internet chip reads {shown[1]!r}, the internet table {v4!r}")
    if summary is not None and v4 is not None:
        line = [x for x in summary.get("10. Internet reachability (IPv4 / IPv6)", []) if x.startswith("  223.5.5.5   IPv4 : ")]
        findings.expect(len(line) == 1 and line[0].endswith(": " + v4),
                        f"section 10 reads {line!r}, the page's internet table {v4!r}")


EGRESS_LINE = re.compile(r"^  IPv4 egress -> (.*) \(ifIndex (\d+)\)  src (.*)  via (.*)$")
SIXB_ROW = re.compile(r"^    (>>| {2}) {2}(\d+) +(.*?) +(\S+) +ifIndex (\d+)$")


def egress_gateway(summary):
    """The gateway section 6b says the IPv4 egress goes via, "" for none."""
    for x in (summary or {}).get("6b. Default egress (effective metric, lower wins)", []):
        m = EGRESS_LINE.match(x)
        if m:
            return m.group(4)
    return ""


def check_selection(page, summary, findings):
    selection = table_rows(detail_sections(page).get("Egress selection (effective metric)"))
    marked_page = [r for r in selection if r and r[0] == ">>"]
    findings.expect(len(marked_page) <= 1, f"the page's egress-selection table marks {len(marked_page)} routes")
    if summary is None:
        return
    egress = summary.get("6b. Default egress (effective metric, lower wins)")
    findings.expect(egress is not None, "the summary has no section 6b")
    if egress is None:
        return
    rows = [SIXB_ROW.match(x) for x in egress if x.startswith("    ")]
    marked = [m for m in rows if m and m.group(1) == ">>"]
    findings.expect(len(marked) <= 1, f"section 6b marks {len(marked)} IPv4 routes")
    line = next((EGRESS_LINE.match(x) for x in egress if EGRESS_LINE.match(x)), None)
    for m in marked:
        findings.expect(line is not None and m.group(5) == line.group(2),
                        f"section 6b marks a route on ifIndex {m.group(5)}, not on the IPv4 egress")
        if line is not None:
            gateway = line.group(4)
            findings.expect(m.group(4) == gateway if gateway else m.group(4) in ("0.0.0.0", ""),
                            f"section 6b marks the route via {m.group(4)}, the egress goes via {gateway!r}")
    findings.expect([m.group(4) for m in marked] == [r[3] for r in marked_page],
                    "section 6b and the page's egress-selection table mark different routes")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("report")
    parser.add_argument("summary", nargs="?")
    parser.add_argument("--host-file")
    args = parser.parse_args()

    with open(args.report, encoding="utf-8-sig") as f:
        page = f.read()
    doc = load(args.report)
    summary = None
    if args.summary:
        with open(args.summary, encoding="utf-8", errors="replace") as f:
            summary = summary_sections(f.read())

    findings = Findings()
    table = host_file_sockets(args.host_file) if args.host_file else set()
    check_sockets(doc, table, bool(args.host_file), findings)
    check_failed_probes(doc, findings)
    check_blocks(page, summary, findings)
    check_selection(page, summary, findings)
    if findings.broken:
        print(f"{args.report}: {len(findings.broken)} claim(s) the run did not see:")
        for what in findings.broken:
            print("  " + what)
        return 1
    print(f"truth check: {findings.checked} claims hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
