#!/usr/bin/env python3
"""Checks of the graph document that a report embeds as window.QV.

  graph_document.py REPORT lan INTERFACE GATEWAY
      "app" row "default" -> the NIC node of INTERFACE -> its gateway node
      for GATEWAY -> the Internet / ISP node, every hop a "main" edge whose
      echo answered.
  graph_document.py REPORT tun TUN_INTERFACE
      "app" row "default" -> the TUN node of TUN_INTERFACE at layer 1, the
      selected egress, whose capture owner no core exposes.
  graph_document.py REPORT tun-route TUN_INTERFACE
      the same route to the TUN node, whatever its capture owner row says.
  graph_document.py REPORT core TUN_INTERFACE NAME API FIND_PROCESS_MODE
      the TUN node of TUN_INTERFACE leads ("main") to the proxy core's node
      NAME, whose "api" row is the answering controller API and whose
      "find-process" row is FIND_PROCESS_MODE.
  graph_document.py REPORT level LEVEL DISPLAY_LEVEL
      the document's interception level and display level.
  graph_document.py REPORT interception FIELD VALUE
      the document's interception summary has FIELD (score,
      protocolProxyProcesses, ...) equal to VALUE, compared as JSON text.
  graph_document.py REPORT role ADAPTER ROLE
      the adapter's assessed role as the graph shows it: in its NIC node's
      subtitle, its TUN node's "role" row or the applications node's
      adapter inventory.
  graph_document.py REPORT edge FROM ROW TO KIND [BAD]
      an edge from row ROW of node FROM to node TO, of kind KIND (and, when
      BAD is given, with "bad" true or false).
  graph_document.py REPORT no-edge-into NODE KIND
      no edge of kind KIND ends at node NODE.
  graph_document.py REPORT no-row-prefix NODE PREFIX
      node NODE has no row whose id starts with PREFIX.
  graph_document.py REPORT no-kind KIND
      no node is of kind KIND.
  graph_document.py REPORT row NODE ROW FIELD VALUE
      node NODE has a row ROW whose FIELD (k, v, status, meta) is VALUE.
  graph_document.py REPORT row-contains NODE ROW FIELD TEXT
      the same with TEXT anywhere in the field.
  graph_document.py REPORT label NODE LABEL
      node NODE carries the label LABEL.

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
        self.interception = doc.get("interception", {})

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


def check_tun_route(doc, tun_interface):
    app = doc.nodes.get("app") or sys.exit("no app node")
    if app["items"][0]["id"] != "default":
        raise SystemExit("the default route is not the first app row on a tunnel egress")
    tun = doc.node_labelled("tun", tun_interface)
    e = doc.edge("app", "default", tun["id"])
    if e["kind"] != "main" or e["confidence"] != 1.0:
        raise SystemExit(f"edge app/default -> {tun['id']} is {e}")
    if tun.get("layer") != 1 or not tun["sel"]:
        raise SystemExit(f"TUN node {tun['id']} has layer {tun.get('layer')}, sel {tun['sel']}")
    return tun


def check_level(doc, level, display_level):
    found = (doc.interception.get("level"), doc.interception.get("displayLevel"))
    if found != (level, display_level):
        raise SystemExit(f"interception level and display level are {found}")


def check_role(doc, adapter, role):
    shown = []
    for node in doc.nodes.values():
        if node["label"] == adapter and node["kind"] == "nic":
            shown.append(node["sub"])
            if f"assessed {role} " in node["sub"]:
                return
        if node["label"] == adapter and node["kind"] == "tun":
            for item in node["items"]:
                if item["id"] == "role":
                    shown.append(item["v"])
                    if item["v"] == role:
                        return
    app = doc.nodes.get("app")
    for item in (app or {}).get("items", []):
        for row in (item.get("detail") or {}).get("items", []):
            if row["v"] == adapter:
                shown.append(row["meta"])
                if f"assessed {role} " in row["meta"]:
                    return
    raise SystemExit(f"adapter {adapter!r} is not shown as {role}; shown: {shown}")


def check_row(doc, node_id, row_id, field, value, whole):
    node = doc.nodes.get(node_id) or sys.exit(f"no node {node_id}; nodes: {sorted(doc.nodes)}")
    found = doc.row(node, row_id).get(field)
    if (found != value) if whole else (value not in str(found)):
        raise SystemExit(f"node {node_id} row {row_id} has {field} {found!r}")


def check_label(doc, node_id, label):
    node = doc.nodes.get(node_id) or sys.exit(f"no node {node_id}; nodes: {sorted(doc.nodes)}")
    if node["label"] != label:
        raise SystemExit(f"node {node_id} has the label {node['label']!r}")


def check_tun(doc, tun_interface):
    tun = check_tun_route(doc, tun_interface)
    if doc.row(tun, "owner")["v"] != "owner not exposed":
        raise SystemExit("the TUN node names a capture owner")


def check_core(doc, tun_interface, name, api, find_process_mode):
    # The TUN node the applications reach (layer 1); the core's own idle
    # route may draw the same adapter again deeper in the graph.
    first = [n for n in doc.nodes.values()
             if n["kind"] == "tun" and n["label"] == tun_interface and n.get("layer") == 1]
    if len(first) != 1:
        raise SystemExit(f"{len(first)} tun node(s) labelled {tun_interface!r} at layer 1")
    tun = first[0]
    core = doc.node_labelled("core", name)
    if not core["sub"].startswith("proxy core"):
        raise SystemExit(f"node {core['id']} is {core['sub']!r}")
    led = [e for e in doc.edges if e["from"] == tun["id"] and e["to"] == core["id"] and e["kind"] == "main"]
    if not led:
        raise SystemExit(f"no main edge {tun['id']} -> {core['id']}")
    row = doc.row(core, "api")
    if (row["v"], row["status"]) != (api, "OK"):
        raise SystemExit(f"node {core['id']} row api is {row}")
    if doc.row(core, "findproc")["v"] != find_process_mode:
        raise SystemExit(f"node {core['id']} row findproc is {doc.row(core, 'findproc')}")


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    doc = Document(load(argv[1]))
    if argv[2] == "lan" and len(argv) == 5:
        check_lan(doc, argv[3], argv[4])
    elif argv[2] == "tun" and len(argv) == 4:
        check_tun(doc, argv[3])
    elif argv[2] == "tun-route" and len(argv) == 4:
        check_tun_route(doc, argv[3])
    elif argv[2] == "core" and len(argv) == 7:
        check_core(doc, *argv[3:7])
    elif argv[2] == "level" and len(argv) == 5:
        check_level(doc, argv[3], argv[4])
    elif argv[2] == "interception" and len(argv) == 5:
        found = json.dumps(doc.interception.get(argv[3]))
        if found != argv[4]:
            raise SystemExit(f"interception {argv[3]} is {found}")
    elif argv[2] == "role" and len(argv) == 5:
        check_role(doc, argv[3], argv[4])
    elif argv[2] == "edge" and len(argv) in (7, 8):
        e = doc.edge(argv[3], argv[4], argv[5])
        if e["kind"] != argv[6]:
            raise SystemExit(f"edge {argv[3]}/{argv[4]} -> {argv[5]} is {e['kind']}")
        if len(argv) == 8 and str(e["bad"]).lower() != argv[7]:
            raise SystemExit(f"edge {argv[3]}/{argv[4]} -> {argv[5]} has bad {e['bad']}")
    elif argv[2] == "no-edge-into" and len(argv) == 5:
        found = [f"{e['from']}/{e['fromItem']}" for e in doc.edges if e["to"] == argv[3] and e["kind"] == argv[4]]
        if found:
            raise SystemExit(f"{argv[4]} edge(s) into {argv[3]} from {found}")
    elif argv[2] == "no-row-prefix" and len(argv) == 5:
        node = doc.nodes.get(argv[3]) or sys.exit(f"no node {argv[3]}; nodes: {sorted(doc.nodes)}")
        found = [i["id"] for i in node["items"] if i["id"].startswith(argv[4])]
        if found:
            raise SystemExit(f"node {argv[3]} has the rows {found}")
    elif argv[2] == "no-kind" and len(argv) == 4:
        found = [n["id"] for n in doc.nodes.values() if n["kind"] == argv[3]]
        if found:
            raise SystemExit(f"{argv[3]} node(s): {found}")
    elif argv[2] == "label" and len(argv) == 5:
        check_label(doc, argv[3], argv[4])
    elif argv[2] in ("row", "row-contains") and len(argv) == 7:
        check_row(doc, argv[3], argv[4], argv[5], argv[6], argv[2] == "row")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
