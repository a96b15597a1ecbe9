// Graph view: lays out and draws the embedded graph document (window.QV) as
// columns of node cards joined by curved edges, with hover highlighting,
// drag, pan, wheel zoom, fit and expandable row details; switches the two
// page views; blurs detail values until revealed. Every text reaches the page
// through textContent or setAttribute, never as markup.
(function () {
  'use strict';
  var SVGNS = 'http://www.w3.org/2000/svg';
  var canvas = document.getElementById('gcanvas');
  var world = document.getElementById('gworld');
  if (!canvas || !world) return;

  var NW = 230, TOP = 49, ITEM_H = 21, ITEM_STEP = 24, BOTTOM = 9;
  var NEST_X = 14, NEST_TOP = 43, NEST_ITEM_H = 19, NEST_STEP = 22, NEST_BOTTOM = 8, NEST_AFTER = 8;
  var H_GAP = 64, V_GAP = 34, X0 = 70, ROOT_Y = 125;
  var K = {
    source: '#8b949e', tun: '#3fb950', core: '#58a6ff', nic: '#39c5cf', gw: '#d29922', isp: '#bc8cff',
    remote: '#a371f7', dns: '#ffa657', kep: '#f778ba', off: '#3d444d'
  };
  var KIND_RANK = { main: 4, policy: 3, kep: 3, likely: 2, possible: 1, alt: 0, evidence: -1 };

  var doc = window.QV && typeof window.QV === 'object' ? window.QV : {};
  var docNodes = Array.isArray(doc.nodes) ? doc.nodes : [];
  var docEdges = Array.isArray(doc.edges) ? doc.edges : [];

  function text(v) { return v === undefined || v === null ? '' : String(v); }
  function own(map, key) { return Object.prototype.hasOwnProperty.call(map, key); }

  // 1. Text functions.
  function statusClass(s) {
    var c = text(s).toLowerCase();
    return c === 'ok' || c === 'fail' || c === 'down' || c === 'warn' ? c : '';
  }
  function compactStatus(s) { return s === 'WARN' ? 'CHECK' : text(s); }
  function trimText(t, n) {
    var chars = Array.from(text(t));
    return chars.length > n ? chars.slice(0, n - 1).join('') + '\u2026' : chars.join('');
  }
  function kindColour(kind) { return own(K, kind) ? K[kind] : '#58a6ff'; }
  function kindRank(kind) { return own(KIND_RANK, kind) ? KIND_RANK[kind] : 1; }

  function normItem(it) {
    it = it && typeof it === 'object' ? it : {};
    var detail = null;
    if (it.detail && typeof it.detail === 'object') {
      detail = {
        label: text(it.detail.label), sub: text(it.detail.sub), kind: text(it.detail.kind),
        status: text(it.detail.status),
        items: (Array.isArray(it.detail.items) ? it.detail.items : []).map(normItem)
      };
    }
    return {
      id: text(it.id), k: text(it.k), v: text(it.v), status: text(it.status), meta: text(it.meta),
      role: it.role === undefined || it.role === null ? 'prop' : text(it.role), probe: it.probe === true,
      detail: detail
    };
  }

  // Working state.
  var nodes = [];
  var byId = {};
  docNodes.forEach(function (n, i) {
    n = n && typeof n === 'object' ? n : {};
    var id = text(n.id);
    if (own(byId, id)) return;
    var node = {
      id: id, label: text(n.label), sub: text(n.sub), kind: text(n.kind), status: text(n.status),
      sel: n.sel === true, lane: text(n.layoutLane), order: i,
      items: (Array.isArray(n.items) ? n.items : []).map(normItem),
      rows: [], rowMap: {}, inbound: [], x: 0, y: 0, h: 0, depth: 0
    };
    nodes.push(node);
    byId[id] = node;
  });

  var edges = [];
  docEdges.forEach(function (e, i) {
    e = e && typeof e === 'object' ? e : {};
    var conf = typeof e.confidence === 'number' ? e.confidence : 1;
    edges.push({
      order: i, from: text(e.from), to: text(e.to),
      fromItem: e.fromItem === undefined || e.fromItem === null ? '' : text(e.fromItem),
      kind: e.kind === undefined || e.kind === null ? 'main' : text(e.kind),
      dead: e.dead === true, bad: e.bad === true, confidence: conf, evidence: text(e.evidence),
      srcRow: null, dstRow: null
    });
  });
  function drawable(e) { return own(byId, e.from) && own(byId, e.to); }

  // 2. Row order: inbound rows first, then addr, out and the other rows.
  edges.forEach(function (e) { if (own(byId, e.to)) byId[e.to].inbound.push(e); });
  nodes.forEach(function (node) {
    var addr = [], out = [], other = [];
    node.items.forEach(function (it) {
      if (it.role === 'addr') addr.push(it); else if (it.role === 'out') out.push(it); else other.push(it);
    });
    function synthetic(i, e) {
      var src = own(byId, e.from) ? byId[e.from].label : e.from;
      return { id: '__in' + i, k: 'in', v: src, status: '', meta: '', role: 'in', probe: false, detail: null };
    }
    var rows = [];
    if (node.inbound.length) {
      rows.push(addr.length ? addr.shift() : synthetic(0, node.inbound[0]));
      for (var i = 1; i < node.inbound.length; i++) rows.push(synthetic(i, node.inbound[i]));
    }
    node.rows = rows.concat(addr, out, other);
    node.rows.forEach(function (r) { if (!own(node.rowMap, r.id)) node.rowMap[r.id] = r; });
    node.inbound.forEach(function (e, i) {
      e.dstRow = node.rows[Math.min(i, node.rows.length - 1)].id;
    });
  });
  edges.forEach(function (e) {
    if (own(byId, e.from) && own(byId[e.from].rowMap, e.fromItem)) e.srcRow = e.fromItem;
  });

  // 3. Port use per row, also by edges that are not drawn because their
  // other end is missing.
  var ports = {};
  edges.forEach(function (e) {
    var key;
    if (e.srcRow !== null) {
      key = e.from + '::' + e.srcRow;
      ports[key] = ports[key] || {};
      ports[key].out = { kind: e.kind, dead: e.dead };
    }
    if (e.dstRow !== null) {
      key = e.to + '::' + e.dstRow;
      ports[key] = ports[key] || {};
      ports[key].in = { kind: e.kind, dead: e.dead };
    }
  });

  var expanded = {};
  var view = { x: 0, y: 0, s: 1 };
  var drag = null;
  var manualMoved = false;

  // 4. Measuring.
  function measureNode(node) {
    var y = TOP;
    node.rows.forEach(function (r) {
      r.y = y;
      y += ITEM_STEP;
      r.detailY = null;
      if (r.detail && expanded[node.id + '::' + r.id]) {
        r.detailY = y + 1;
        r.detailH = NEST_TOP + NEST_STEP * r.detail.items.length + NEST_BOTTOM;
        y = r.detailY + r.detailH + NEST_AFTER;
      }
    });
    node.h = y + BOTTOM;
  }
  function rowCentre(node, rowId) {
    if (rowId !== null && own(node.rowMap, rowId)) return node.rowMap[rowId].y + ITEM_H / 2;
    return node.h / 2;
  }

  // 5 and 6. Layered automatic layout.
  function autoLayout() {
    nodes.forEach(function (n) { n.depth = 0; measureNode(n); });
    for (var pass = 0; pass < nodes.length; pass++) {
      var changed = false;
      edges.forEach(function (e) {
        if (!drawable(e) || e.kind === 'evidence') return;
        var d = byId[e.from].depth + 1;
        if (d > byId[e.to].depth) { byId[e.to].depth = d; changed = true; }
      });
      if (!changed) break;
    }
    var maxDepth = 0;
    nodes.forEach(function (n) {
      if (n.lane === 'evidence' && n.depth < 1) n.depth = 1;
      n.x = X0 + n.depth * (NW + H_GAP);
      if (n.depth > maxDepth) maxDepth = n.depth;
    });
    var placed = {};
    for (var depth = 0; depth <= maxDepth; depth++) {
      var column = nodes.filter(function (n) { return n.depth === depth; });
      column.forEach(function (n) {
        var want = ROOT_Y + 0.01 * n.order;
        var inbound = n.inbound.filter(drawable);
        if (inbound.length) {
          var strong = inbound.filter(function (e) { return e.kind !== 'evidence'; });
          if (strong.length) inbound = strong;
          inbound = inbound.map(function (e, i) { return { e: e, i: i }; });
          inbound.sort(function (a, b) {
            var da = byId[a.e.from].depth, db = byId[b.e.from].depth;
            if (da !== db) return db - da;
            var ra = kindRank(a.e.kind), rb = kindRank(b.e.kind);
            if (ra !== rb) return rb - ra;
            return a.i - b.i;
          });
          var lead = inbound[0].e;
          var src = byId[lead.from];
          if (placed[src.id]) want = src.y + rowCentre(src, lead.srcRow) - rowCentre(n, lead.dstRow);
        }
        if (n.lane === 'evidence') want += 460;
        n.want = want;
      });
      column.sort(function (a, b) { return a.want !== b.want ? a.want - b.want : a.order - b.order; });
      var bottom = null;
      column.forEach(function (n) {
        n.y = bottom === null ? n.want : Math.max(n.want, bottom + V_GAP);
        bottom = n.y + n.h;
        placed[n.id] = true;
      });
    }
    if (nodes.length) {
      var minY = Math.min.apply(null, nodes.map(function (n) { return n.y; }));
      if (minY < 55) nodes.forEach(function (n) { n.y += 55 - minY; });
    }
    manualMoved = false;
  }

  // Drawing helpers.
  function el(name, attrs, parent) {
    var e = document.createElementNS(SVGNS, name);
    if (attrs) Object.keys(attrs).forEach(function (k) { e.setAttribute(k, String(attrs[k])); });
    if (parent) parent.appendChild(e);
    return e;
  }
  function label(parent, cls, x, y, content) {
    var t = el('text', { 'class': cls, x: x, y: y }, parent);
    t.textContent = content;
    return t;
  }
  // A text made of the document's texts, each in its own bidi isolate (a
  // tspan), and the view's own separators between them, cut to n characters
  // as trimText cuts: a direction control inside one text turns only that
  // text around, never the card's own text beside it.
  function docText(s) { return { text: text(s), own: false }; }
  function ownText(s) { return { text: s, own: true }; }
  function fill(t, parts, n) {
    while (t.firstChild) t.removeChild(t.firstChild);
    var whole = parts.map(function (p) { return p.text; }).join('');
    var shown = trimText(whole, n);
    var cut = shown !== whole;
    var keep = Array.from(shown).length - (cut ? 1 : 0);
    parts.forEach(function (p) {
      var chars = Array.from(p.text);
      var piece = chars.slice(0, Math.max(0, keep)).join('');
      keep -= chars.length;
      if (!piece) return;
      if (p.own) t.appendChild(document.createTextNode(piece));
      else el('tspan', null, t).textContent = piece;
    });
    if (cut) t.appendChild(document.createTextNode('\u2026'));
  }
  function docLabel(parent, cls, x, y, parts, n) {
    var t = el('text', { 'class': cls, x: x, y: y }, parent);
    fill(t, parts, n);
    return t;
  }
  function valueParts(row) {
    return row.meta ? [docText(row.v), ownText(' \u00b7 '), docText(row.meta)] : [docText(row.v)];
  }
  function tooltip(parent, content) { el('title', null, parent).textContent = content; }

  var edgeLayer = null, nodeLayer = null, edgeViews = [], nodeViews = {};

  function confidenceClass(e) {
    if (e.kind === 'alt') return 'alt';
    return e.confidence >= 0.8 ? 'confirmed' : e.confidence >= 0.5 ? 'likely' : 'possible';
  }
  function isProblem(e) {
    var a = statusClass(byId[e.from].status), b = statusClass(byId[e.to].status);
    return e.dead || e.bad || a === 'fail' || a === 'down' || b === 'fail' || b === 'down';
  }
  function markerFor(e, problem, cc) {
    if (problem) return 'arrow-problem';
    if (e.kind === 'kep') return 'arrow-kep';
    if (e.kind === 'policy') return 'arrow-policy';
    if (e.kind === 'evidence') return 'arrow-evidence';
    if (e.kind === 'alt') return 'arrow-alt';
    if (cc === 'likely') return 'arrow-likely';
    if (cc === 'possible') return 'arrow-possible';
    return 'arrow-main';
  }
  function edgePath(e) {
    var s = byId[e.from], t = byId[e.to];
    var x1 = s.x + NW, y1 = s.y + rowCentre(s, e.srcRow);
    var x2 = t.x, y2 = t.y + rowCentre(t, e.dstRow);
    var c = Math.min(60, Math.max(24, 0.42 * Math.abs(x2 - x1)));
    var dir = x2 >= x1 ? 1 : -1;
    return 'M' + x1 + ' ' + y1 + ' C' + (x1 + dir * c) + ' ' + y1 + ' ' + (x2 - dir * c) + ' ' + y2 + ' ' +
      x2 + ' ' + y2;
  }
  function placeCross(v) {
    if (!v.cross) return;
    try {
      var len = v.path.getTotalLength();
      var p = v.path.getPointAtLength(len / 2);
      if (isFinite(p.x) && isFinite(p.y)) v.cross.setAttribute('transform', 'translate(' + p.x + ',' + p.y + ')');
    } catch (err) { /* not measurable yet: the cross stays where it was */ }
  }
  function renderEdges() {
    edgeViews.forEach(function (v) {
      v.path.setAttribute('d', edgePath(v.e));
      placeCross(v);
    });
  }
  function makeEdges() {
    edgeViews = [];
    edges.forEach(function (e) {
      if (!drawable(e)) return;
      var problem = isProblem(e), cc = confidenceClass(e);
      var g = el('g', { 'class': 'edge-wrap' + (problem ? ' problem' : '') }, edgeLayer);
      var path = el('path', {
        'class': 'edge ' + e.kind + ' ' + cc, d: edgePath(e), 'marker-end': 'url(#' + markerFor(e, problem, cc) + ')'
      }, g);
      tooltip(path, (problem ? 'problem/disconnected \u00b7 ' : '') + cc + ' ' + Math.round(e.confidence * 100) + '%' +
        (e.evidence ? ' \u00b7 ' + e.evidence : ''));
      var v = { e: e, g: g, path: path, cross: null };
      if (problem) {
        v.cross = el('g', { 'class': 'edge-cross' }, g);
        el('line', { x1: -6, y1: -6, x2: 6, y2: 6 }, v.cross);
        el('line', { x1: 6, y1: -6, x2: -6, y2: 6 }, v.cross);
      }
      edgeViews.push(v);
    });
    edgeViews.forEach(placeCross);
  }

  function portClass(use, out) {
    return 'port' + (out ? ' out' : '') + (use.dead ? ' dead' : use.kind === 'kep' ? ' kep' : '');
  }

  // 8. One row of a card or of a detail card.
  function drawRow(parent, node, row, x, y, width, nested) {
    var h = nested ? NEST_ITEM_H : ITEM_H;
    var use = nested ? null : ports[node.id + '::' + row.id];
    var expandable = !nested && !!row.detail;
    var open = expandable && !!expanded[node.id + '::' + row.id];
    var cls = nested ? 'nested-item' : 'item';
    if (use) cls += ' linked';
    if (expandable) cls += ' expandable';
    if (open) cls += ' open';
    var g = el('g', { 'class': cls, 'data-node': node.id, 'data-item': row.id }, parent);
    el('rect', { 'class': nested ? 'nested-itembg' : 'itembg', x: x, y: y, width: width, height: h, rx: h / 2 }, g);
    var base = nested ? 13.2 : 14.3;
    var kx = x + 7;
    if (expandable) {
      label(g, 'chev', x + 7, y + 14.2, open ? '\u25be' : '\u25b8');
      kx += 12;
    }
    var keyText = docLabel(g, 'k', kx, y + base, [docText(row.k)], expandable ? 9 : 11);
    var sc = statusClass(row.status);
    var r = nested ? 3.2 : 3.6;
    if (row.probe) {
      var probeText = docLabel(g, 'v probev', x + width - 66, y + base, [docText(row.v)], 17);
      fitQueue.push({ key: keyText, value: probeText, parts: [docText(row.v)], cap: 17 });
      el('circle', { 'class': 'statusdot' + (sc ? ' ' + sc : ''), cx: x + width - 55, cy: y + h / 2, r: r }, g);
      docLabel(g, 'meta probemeta', x + width - 46, y + base, [docText(row.meta)], Infinity);
    } else {
      if (row.status) {
        el('circle', { 'class': 'statusdot' + (sc ? ' ' + sc : ''), cx: x + width - 9, cy: y + h / 2, r: r }, g);
      }
      var cap = nested ? 22 : 25;
      var valueText = docLabel(g, 'v', x + width - (row.status ? 18 : 7), y + base, valueParts(row), cap);
      fitQueue.push({ key: keyText, value: valueText, parts: valueParts(row), cap: cap });
    }
    tooltip(g, [row.k, row.v, row.status, row.meta].filter(function (s) { return s !== ''; }).join(' \u00b7 '));
    if (use && use.in) el('circle', { 'class': portClass(use.in, false), cx: 0, cy: y + ITEM_H / 2, r: 4.6 }, g);
    if (use && use.out) el('circle', { 'class': portClass(use.out, true), cx: NW, cy: y + ITEM_H / 2, r: 4.6 }, g);
    if (!nested) {
      g.addEventListener('mouseenter', function () { if (!drag) setHighlight(node, row.id); });
      g.addEventListener('mouseleave', function () { if (!drag) setHighlight(node, null); });
      if (expandable) {
        g.addEventListener('pointerdown', function (ev) {
          ev.stopPropagation();
          ev.preventDefault();
          var key = node.id + '::' + row.id;
          if (expanded[key]) delete expanded[key]; else expanded[key] = true;
          nodes.forEach(measureNode);
          if (!manualMoved) autoLayout();
          draw();
        });
      }
    }
    return g;
  }

  // 9. The detail card of an expanded row.
  function drawNestedCard(parent, node, row) {
    var d = row.detail, w = NW - 2 * NEST_X;
    var g = el('g', { 'class': 'nested-card', transform: 'translate(' + NEST_X + ',' + row.detailY + ')' }, parent);
    el('rect', { 'class': 'nested-bg', x: 0, y: 0, width: w, height: row.detailH, rx: 8 }, g);
    el('rect', { x: 0, y: 0, width: w, height: 22, rx: 8, fill: kindColour(d.kind) }, g);
    el('rect', { x: 0, y: 11, width: w, height: 11, fill: kindColour(d.kind) }, g);
    docLabel(g, 'nested-title', 8, 15, [docText(d.label)], 25);
    if (d.status) {
      var sc = statusClass(d.status);
      label(g, 'nested-st' + (sc ? ' ' + sc : ''), w - 8, 15, compactStatus(d.status));
    }
    docLabel(g, 'nested-sub', 8, 37, [docText(d.sub)], 31);
    d.items.forEach(function (it, i) { drawRow(g, node, it, 7, NEST_TOP + i * NEST_STEP, w - 14, true); });
  }

  // 7. A node card.
  function drawNode(node) {
    var sc = statusClass(node.status);
    var cls = 'node' + (node.sel ? ' sel' : '') + (sc === 'fail' || sc === 'down' ? ' fail' : '') +
      (sc === 'warn' ? ' warn' : '');
    var g = el('g', { 'class': cls, 'data-node': node.id, transform: 'translate(' + node.x + ',' + node.y + ')' }, nodeLayer);
    el('rect', { 'class': 'bg', x: 0, y: 0, width: NW, height: node.h, rx: 9 }, g);
    el('rect', { 'class': 'band', x: 0, y: 0, width: NW, height: 24, rx: 9, fill: kindColour(node.kind) }, g);
    el('rect', { 'class': 'band', x: 0, y: 12, width: NW, height: 12, fill: kindColour(node.kind) }, g);
    docLabel(g, 'title', 9, 16, [docText(node.label)], 27);
    if (node.status) label(g, 'st' + (sc ? ' ' + sc : ''), 221, 16, compactStatus(node.status));
    docLabel(g, 'sub', 9, 40, [docText(node.sub)], 37);
    node.rows.forEach(function (row) {
      drawRow(g, node, row, 7, row.y, NW - 14, false);
      if (row.detailY !== null && row.detailY !== undefined) drawNestedCard(g, node, row);
    });
    g.addEventListener('mouseenter', function () { if (!drag) setHighlight(node, null); });
    g.addEventListener('mouseleave', function () { if (!drag) clearHighlight(); });
    nodeViews[node.id] = g;
  }

  // A row's value never reaches into its key: the trims above are upper
  // bounds, and a value whose start (it is right-anchored) lies less than
  // ROW_GAP after the key's end is cut further, with "…", until it fits.
  // Text lengths exist only while the canvas is rendered; rows drawn while
  // the graph view is hidden wait until it is shown.
  var ROW_GAP = 6;
  var fitQueue = [];
  function canvasRendered() { return canvas.getClientRects().length > 0; }
  function fitRowValues() {
    if (!fitQueue.length || !canvasRendered()) return;
    var queue = fitQueue;
    fitQueue = [];
    // Read every length first (one layout), then shorten only the rows that need it.
    var over = [];
    queue.forEach(function (r) {
      var keyEnd = Number(r.key.getAttribute('x')) + r.key.getComputedTextLength();
      var anchor = Number(r.value.getAttribute('x'));
      var len = r.value.getComputedTextLength();
      if (anchor - len < keyEnd + ROW_GAP) over.push({ r: r, keyEnd: keyEnd, anchor: anchor, len: len });
    });
    over.forEach(function (o) {
      var r = o.r;
      var shown = Array.from(r.value.textContent).length;
      if (!shown) return;
      var show = function (count) {
        fill(r.value, count > 0 ? r.parts : [], count);
        return count === 0 || o.anchor - r.value.getComputedTextLength() >= o.keyEnd + ROW_GAP;
      };
      // Start from the count that the mean width of a shown character allows, then step
      // up while the next longer cut still fits, or down until one does.
      var n = Math.min(shown - 1, Math.max(0, Math.floor((o.anchor - o.keyEnd - ROW_GAP) / (o.len / shown))));
      if (show(n)) {
        while (n + 1 < shown && show(n + 1)) n += 1;
        fill(r.value, n > 0 ? r.parts : [], n);
      } else {
        do { n -= 1; } while (!show(n));
      }
    });
  }

  function draw() {
    while (world.firstChild) world.removeChild(world.firstChild);
    nodeViews = {};
    fitQueue = [];
    edgeLayer = el('g', { 'class': 'edges' }, world);
    nodeLayer = el('g', { 'class': 'nodes' }, world);
    makeEdges();
    nodes.forEach(drawNode);
    fitRowValues();
  }

  // Highlighting.
  function clearHighlight() {
    edgeViews.forEach(function (v) {
      v.path.classList.remove('hl', 'dimmed');
      v.g.classList.remove('dimmed');
    });
    Object.keys(nodeViews).forEach(function (id) { nodeViews[id].classList.remove('dimmed'); });
  }
  function setHighlight(node, rowId) {
    var ends = {};
    edgeViews.forEach(function (v) {
      var e = v.e;
      var on = rowId === null ? e.from === node.id || e.to === node.id
        : (e.from === node.id && e.srcRow === rowId) || (e.to === node.id && e.dstRow === rowId);
      v.path.classList.toggle('hl', on);
      v.path.classList.toggle('dimmed', !on);
      v.g.classList.toggle('dimmed', !on);
      if (on) { ends[e.from] = true; ends[e.to] = true; }
    });
    Object.keys(nodeViews).forEach(function (id) { nodeViews[id].classList.toggle('dimmed', !ends[id]); });
  }

  // 11. View transform and fit.
  function applyView() {
    world.setAttribute('transform', 'translate(' + view.x + ',' + view.y + ') scale(' + view.s + ')');
  }
  function canvasSize() {
    var r = canvas.getBoundingClientRect();
    var w = r.width || canvas.clientWidth, h = r.height || canvas.clientHeight;
    return w && h ? { w: w, h: h } : { w: 1000, h: 650 };
  }
  function fitView() {
    if (!nodes.length) return;
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    nodes.forEach(function (n) {
      minX = Math.min(minX, n.x); minY = Math.min(minY, n.y);
      maxX = Math.max(maxX, n.x + NW); maxY = Math.max(maxY, n.y + n.h);
    });
    var size = canvasSize();
    var bw = Math.max(1, maxX - minX), bh = Math.max(1, maxY - minY);
    var s = Math.min(1.28, (size.w - 84) / bw, (size.h - 84) / bh);
    s = Math.max(0.22, s);
    view.s = s;
    view.x = (size.w - bw * s) / 2 - minX * s;
    view.y = (size.h - bh * s) / 2 - minY * s;
    applyView();
  }
  function resetLayout() {
    autoLayout();
    draw();
    fitView();
  }

  // 12. Pointer: drag a card, pan the canvas, wheel zoom, double-click fit.
  canvas.addEventListener('pointerdown', function (ev) {
    if (ev.button !== undefined && ev.button !== 0) return;
    var card = ev.target && ev.target.closest ? ev.target.closest('.node') : null;
    var node = card ? byId[card.getAttribute('data-node')] : null;
    drag = { node: node || null, card: node ? card : null, x: ev.clientX, y: ev.clientY };
    canvas.classList.add('grabbing');
    if (drag.card) drag.card.classList.add('grabbing');
    ev.preventDefault();
  });
  window.addEventListener('pointermove', function (ev) {
    if (!drag) return;
    var dx = ev.clientX - drag.x, dy = ev.clientY - drag.y;
    drag.x = ev.clientX;
    drag.y = ev.clientY;
    if (drag.node) {
      drag.node.x += dx / view.s;
      drag.node.y += dy / view.s;
      drag.card.setAttribute('transform', 'translate(' + drag.node.x + ',' + drag.node.y + ')');
      renderEdges();
      manualMoved = true;
    } else {
      view.x += dx;
      view.y += dy;
      applyView();
    }
  });
  function endDrag() {
    if (!drag) return;
    canvas.classList.remove('grabbing');
    if (drag.card) drag.card.classList.remove('grabbing');
    drag = null;
  }
  window.addEventListener('pointerup', endDrag);
  window.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('wheel', function (ev) {
    ev.preventDefault();
    var factor = ev.deltaY < 0 ? 1.15 : 0.87;
    var s = Math.min(2.7, Math.max(0.25, view.s * factor));
    var r = canvas.getBoundingClientRect();
    var mx = ev.clientX - r.left, my = ev.clientY - r.top;
    var wx = (mx - view.x) / view.s, wy = (my - view.y) / view.s;
    view.s = s;
    view.x = mx - wx * s;
    view.y = my - wy * s;
    applyView();
  }, { passive: false });
  canvas.addEventListener('dblclick', function (ev) {
    if (ev.target && ev.target.closest && ev.target.closest('.node')) return;
    fitView();
  });
  var resetButton = document.getElementById('greset');
  if (resetButton) resetButton.addEventListener('click', resetLayout);

  window.fitNetGraph = fitView;
  window.resetNetGraph = resetLayout;

  // 13. Start.
  autoLayout();
  draw();
  applyView();

  // 14. Tabs.
  var chainView = document.getElementById('view-chain');
  var graphView = document.getElementById('view-graph');
  var tabBar = document.querySelector('.tabs');
  var tabs = tabBar ? Array.prototype.slice.call(tabBar.querySelectorAll('[data-view]')) : [];
  var graphOn = false;
  function placeGraphView() {
    if (graphView && tabBar) graphView.style.top = (tabBar.getBoundingClientRect().bottom + 8) + 'px';
  }
  tabs.forEach(function (tab) {
    tab.addEventListener('click', function () {
      var which = tab.getAttribute('data-view');
      tabs.forEach(function (t) { t.classList.toggle('on', t === tab); });
      if (chainView) chainView.classList.toggle('hidden', which !== 'chain');
      if (graphView) graphView.classList.toggle('hidden', which !== 'graph');
      graphOn = which === 'graph';
      if (graphOn) {
        if (graphView) graphView.classList.add('full');
        placeGraphView();
        setTimeout(function () {
          if (manualMoved) { fitRowValues(); fitView(); } else { resetLayout(); }
        }, 30);
      } else if (graphView) {
        graphView.classList.remove('full');
      }
    });
  });
  window.addEventListener('resize', function () {
    if (!graphOn) return;
    placeGraphView();
    setTimeout(fitView, 20);
  });
})();

// Reveal: detail values stay blurred until the user reveals them; the
// transparent copy above each value keeps it selectable.
(function () {
  'use strict';
  var targets = document.querySelectorAll('.dbody table td, .kv .v, .brows .v, .mono');
  Array.prototype.forEach.call(targets, function (node) {
    if (node.classList.contains('bv') || !node.textContent.trim()) return;
    var real = document.createElement('span');
    real.className = 'real';
    var bg = document.createElement('span');
    bg.className = 'bg';
    while (node.firstChild) real.appendChild(node.firstChild);
    Array.prototype.forEach.call(real.childNodes, function (child) { bg.appendChild(child.cloneNode(true)); });
    bg.setAttribute('aria-hidden', 'true');
    node.classList.add('bv');
    node.appendChild(real);
    node.appendChild(bg);
  });
  var button = document.getElementById('revealbtn');
  if (!button) return;
  button.addEventListener('click', function () {
    var on = document.body.classList.toggle('revealed');
    button.textContent = on ? 'Hide info' : 'Show info';
  });
})();