#!/usr/bin/env python3
"""Checks of the graph document that a report embeds as window.QV.

  graph_document.py REPORT lan INTERFACE GATEWAY
      "app" row "default" -> the NIC node of INTERFACE -> its gateway node
      for GATEWAY -> the Internet / ISP node, every hop a "main" edge whose
      echo answered.
  graph_document.py REPORT tun TUN_INTERFACE
      "app" row "default" -> the TUN node of TUN_INTERFACE at layer 1, the
      selected egress, whose capture owner no core exposes.

Exits 0 when the document shows the path, 1 with the reason otherwise.
"""
import json
import sys

PREFIX = "<script>window.QV = "
SUFFIX = ";</script>"


def load(path):
    with open(path, encoding="utf-8-sig") as f:
        page = f.read()
    start = page.find(PREFIX)
    if start < 0:
        raise SystemExit("no window.QV in the report")
    start += len(PREFIX)
    end = page.find(SUFFIX, start)
    if end < 0:
        raise SystemExit("window.QV is not closed")
    return json.loads(page[start:end])


class Document:
    def __init__(self, doc):
        self.nodes = {n["id"]: n for n in doc["nodes"]}
        self.edges = doc["edges"]

    def node_labelled(self, kind, label):
        found = [n for n in self.nodes.values() if n["kind"] == kind and n["label"] == label]
        if len(found) != 1:
            raise SystemExit(f"{len(found)} {kind} node(s) labelled {label!r}")
        return found[0]

    def edge(self, source, row, target):
        for e in self.edges:
            if e["from"] == source and e["fromItem"] == row and e["to"] == target:
                return e
        drawn = "\n  ".join(f"{e['from']}/{e['fromItem']} -> {e['to']}" for e in self.edges)
        raise SystemExit(f"no edge {source}/{row} -> {target}; edges:\n  {drawn}")

    def main_edge(self, source, row, target):
        e = self.edge(source, row, target)
        if e["kind"] != "main" or e["bad"]:
            raise SystemExit(f"edge {source}/{row} -> {target} is {e['kind']}, bad {e['bad']}")
        return e

    def row(self, node, row_id):
        for item in node["items"]:
            if item["id"] == row_id:
                return item
        raise SystemExit(f"node {node['id']} has no row {row_id}")


def slug(text):
    out, gap = [], False
    for c in text:
        if c.isascii() and (c.isalnum() or c == "-"):
            if gap and out:
                out.append("_")
            out.append(c)
            gap = False
        else:
            gap = True
    return "".join(out)


def check_lan(doc, interface, gateway):
    app = doc.nodes.get("app") or sys.exit("no app node")
    default = doc.row(app, "default")
    if (default["k"], default["v"], default["status"]) != ("default", interface, "OK"):
        raise SystemExit(f"app row default is {default}")
    nic = doc.node_labelled("nic", interface)
    doc.main_edge("app", "default", nic["id"])
    index = nic["id"][len("nic-"):]
    gw_id = f"gw-{index}-ipv4-{slug(gateway)}"
    isp_id = f"isp-{index}-ipv4-{slug(gateway)}"
    doc.main_edge(nic["id"], f"gateway-ipv4-{slug(gateway)}", gw_id)
    doc.main_edge(gw_id, "internet", isp_id)
    for node_id, kind in ((gw_id, "gw"), (isp_id, "isp")):
        node = doc.nodes[node_id]
        if node["kind"] != kind or node["status"] != "OK":
            raise SystemExit(f"node {node_id} is {node['kind']} with status {node['status']!r}")


def check_tun(doc, tun_interface):
    app = doc.nodes.get("app") or sys.exit("no app node")
    if app["items"][0]["id"] != "default":
        raise SystemExit("the default route is not the first app row on a tunnel egress")
    tun = doc.node_labelled("tun", tun_interface)
    e = doc.edge("app", "default", tun["id"])
    if e["kind"] != "main" or e["confidence"] != 1.0:
        raise SystemExit(f"edge app/default -> {tun['id']} is {e}")
    if tun.get("layer") != 1 or not tun["sel"]:
        raise SystemExit(f"TUN node {tun['id']} has layer {tun.get('layer')}, sel {tun['sel']}")
    if doc.row(tun, "owner")["v"] != "owner not exposed":
        raise SystemExit("the TUN node names a capture owner")


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    doc = Document(load(argv[1]))
    if argv[2] == "lan" and len(argv) == 5:
        check_lan(doc, argv[3], argv[4])
    elif argv[2] == "tun" and len(argv) == 4:
        check_tun(doc, argv[3])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
