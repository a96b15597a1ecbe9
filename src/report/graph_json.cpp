#include "report/graph_json.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

#include "util/unicode_text.h"

namespace qv {

namespace {

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '<': out += "\\u003c"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // The texts come repaired from where they were read; the writer still
  // never lets a byte that is not UTF-8 make the document invalid JSON.
  if (is_valid_utf8(text))
    append_escaped(out, text);
  else
    append_escaped(out, sanitize_utf8(text));
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest text that reads back as the same double, in fixed or
  // exponent form, whichever is shorter (1e+21, 1e-07, 5e-324); an integral
  // value in fixed form gets ".0" so that it reads as a double.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) {
    out += "null";
    return;
  }
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

namespace {

// One pass into one growing text. Keys are written by the caller through
// key(), which puts the separating comma before every key but the first of
// its object.
struct JsonWriter {
  std::string out;
  bool first = true;

  void open(char c) {
    out += c;
    first = true;
  }
  void close(char c) {
    out += c;
    first = false;
  }
  void element() {
    if (!first) out += ',';
    first = false;
  }
  void key(std::string_view name) {
    element();
    out += '"';
    out += name;
    out += "\":";
    first = true;  // the value that follows needs no comma
  }
  void value_done() { first = false; }

  void string(std::string_view name, std::string_view text) {
    key(name);
    append_json_string(out, text);
    value_done();
  }
  void boolean(std::string_view name, bool value) {
    key(name);
    out += value ? "true" : "false";
    value_done();
  }
  void integer(std::string_view name, std::uint64_t value) {
    key(name);
    out += std::to_string(value);
    value_done();
  }
  void number(std::string_view name, double value) {
    key(name);
    append_json_double(out, value);
    value_done();
  }
};

void write_json_items(JsonWriter& w, const std::vector<NodeItem>& items) {
  w.key("items");
  w.open('[');
  for (const auto& item : items) {
    w.element();
    w.open('{');
    w.string("id", item.id);
    w.string("k", item.k);
    w.string("v", item.v);
    w.string("status", item.status);
    w.string("meta", item.meta);
    w.string("role", item.role);
    w.boolean("probe", item.probe);
    w.key("detail");
    if (!item.detail) {
      w.out += "null";
      w.value_done();
    } else {
      const ItemDetail& detail = *item.detail;
      w.open('{');
      w.string("label", detail.label);
      w.string("sub", detail.sub);
      w.string("kind", detail.kind);
      w.string("status", detail.status);
      write_json_items(w, detail.items);
      w.close('}');
    }
    w.close('}');
  }
  w.close(']');
}

void write_node(JsonWriter& w, const GraphNode& node) {
  w.open('{');
  w.string("id", node.id);
  w.string("label", node.label);
  w.string("sub", node.sub);
  w.string("kind", node.kind);
  w.string("status", node.status);
  w.boolean("sel", node.sel);
  write_json_items(w, node.items);
  if (node.ifIndex) w.integer("ifIndex", *node.ifIndex);
  if (node.layer) w.integer("layer", *node.layer);
  if (node.processId) w.integer("processId", *node.processId);
  if (node.layoutLane) w.string("layoutLane", *node.layoutLane);
  w.close('}');
}

void write_edge(JsonWriter& w, const GraphEdge& edge) {
  w.open('{');
  w.string("from", edge.from);
  w.string("fromItem", edge.fromItem);
  w.string("to", edge.to);
  w.string("kind", edge.kind);
  w.boolean("dead", edge.dead);
  w.boolean("bad", edge.bad);
  w.number("confidence", edge.confidence);
  w.string("evidence", edge.evidence);
  w.close('}');
}

void write_document(JsonWriter& w, const GraphDocument& document) {
  w.open('{');
  w.number("version", document.version);
  w.string("profile", document.profile);
  w.string("evidenceModel", document.evidenceModel);

  const InterceptionSummary& s = document.interception;
  w.key("interception");
  w.open('{');
  w.string("level", s.level);
  w.string("displayLevel", s.displayLevel);
  w.number("score", s.score);
  w.key("signals");
  w.open('[');
  for (const auto& signal : s.signals) {
    w.element();
    append_json_string(w.out, signal);
  }
  w.close(']');
  w.integer("proxyLikeListeners", s.proxyLikeListeners);
  w.integer("proxyCandidateProcesses", s.proxyCandidateProcesses);
  w.integer("protocolProxyListeners", s.protocolProxyListeners);
  w.integer("protocolProxyProcesses", s.protocolProxyProcesses);
  w.integer("driverHits", s.driverHits);
  w.integer("serviceHits", s.serviceHits);
  w.boolean("routeSourceMismatch", s.routeSourceMismatch);
  w.close('}');

  w.integer("tcpSnapshots", document.tcpSnapshots);
  w.key("limits");
  w.open('{');
  w.integer("maxDepth", document.limits.maxDepth);
  w.integer("maxNodes", document.limits.maxNodes);
  w.integer("maxRepeatPerPid", document.limits.maxRepeatPerPid);
  w.close('}');

  w.key("nodes");
  w.open('[');
  for (const auto& node : document.nodes) {
    w.element();
    write_node(w, node);
  }
  w.close(']');
  w.key("edges");
  w.open('[');
  for (const auto& edge : document.edges) {
    w.element();
    write_edge(w, edge);
  }
  w.close(']');
  w.close('}');
}

}  // namespace

std::string graph_document_json(const GraphDocument& document) {
  // The string writer itself cannot fail; running out of memory is the one
  // error, and the page then carries the empty graph.
  try {
    JsonWriter w;
    w.out.reserve(128);
    write_document(w, document);
    return std::move(w.out);
  } catch (const std::exception&) {
    return std::string(kEmptyGraphJson);
  }
}

}  // namespace qv
