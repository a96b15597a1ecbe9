// Opens report pages in Debian's chromium (headless, through playwright-core)
// and checks what a user sees: no script errors, the chain and chips, the
// graph drawn at the positions the layout gives, highlighting, detail
// expansion, tabs, reveal, fit, reset, hostile texts shown as text, long
// texts kept within the window and direction controls kept to their own text.
//
//   node report_page_test.mjs --fixtures DIR            pages from report_fixture_pages
//   node report_page_test.mjs --report FILE --screenshot-dir DIR [--min-nodes N --min-edges M]
//                                                     a report of a whole-program run
//   node report_page_test.mjs --outside-text DIR     the reports of a plain host and of hosts with
//                                                     long and hostile outside texts (lan.html,
//                                                     long-values.html, proxy-list.html, bidi.html)
//
// Nothing may be loaded from the network: every request other than the page
// file itself is refused and counts as a failure.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

function option(name) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : null;
}

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('chromium not found on PATH');
}

const results = [];
function record(name, error) {
  results.push({ name, error });
  console.log(error ? `FAIL: ${name}\n      ${String(error.stack || error).split('\n').join('\n      ')}` : `ok: ${name}`);
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}
function near(actual, expected, message, tolerance = 1e-6) {
  check(Math.abs(actual - expected) <= tolerance, `${message}: expected ${expected}, got ${actual}`);
}
function equal(actual, expected, message) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  check(a === e, `${message}: expected ${e}, got ${a}`);
}

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: findChromium(), headless: true, args, viewport: { width: 1400, height: 900 },
});

// Opens a page and collects everything that went wrong while it was open.
async function open(file) {
  const page = await context.newPage();
  const problems = [];
  const url = pathToFileURL(file).href;
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console error: ${m.text()}`); });
  page.on('dialog', async (d) => { problems.push(`dialog opened: ${d.message()}`); await d.dismiss(); });
  await page.route('**/*', (route) => {
    const u = route.request().url();
    if (u === url) return route.continue();
    problems.push(`request: ${u}`);
    return route.abort();
  });
  await page.goto(url, { waitUntil: 'load' });
  return { page, problems };
}

async function run(name, file, fn) {
  let page = null;
  try {
    const opened = await open(file);
    page = opened.page;
    await fn(page);
    await page.waitForTimeout(50);
    check(opened.problems.length === 0, opened.problems.join('; '));
    record(name, null);
  } catch (e) {
    record(name, e);
  } finally {
    if (page) await page.close();
  }
}

async function positions(page) {
  return page.$$eval('#gworld g.node', (gs) => Object.fromEntries(gs.map((g) => {
    const m = /translate\(([-\d.e]+),([-\d.e]+)\)/.exec(g.getAttribute('transform'));
    return [g.getAttribute('data-node'), [Number(m[1]), Number(m[2])]];
  })));
}

async function worldTransform(page) {
  const t = await page.getAttribute('#gworld', 'transform');
  const m = /translate\(([-\d.e]+),([-\d.e]+)\) scale\(([-\d.e]+)\)/.exec(t || '');
  return m ? { x: Number(m[1]), y: Number(m[2]), s: Number(m[3]) } : null;
}

async function openGraphTab(page) {
  await page.click('.tabs [data-view="graph"]');
  await page.waitForTimeout(120);
}

async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  check(box, `${selector} has no box`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// The eighteen sections below the chain, in page order.
const SECTION_TITLES = [
  'Adapters', 'IP configuration', 'DNS servers', 'Default routes IPv4', 'Default routes IPv6',
  'Egress selection (effective metric)', 'Proxy / tunnel / VPN processes', 'Proxy listening ports',
  'Gateway reachability', 'Internet reachability', 'Windows proxy (WinINET)', 'WinHTTP proxy',
  'V5.2 adapter role assessment', 'V5.2 proxy candidate processes (entity-level)',
  'V5.2 all local listener inventory (audit / collapsed)', 'V5.2 interception drivers / services',
  'V5.2 active route/source consistency probe', 'V5.2 raw interception evidence assessment',
];

// Every section starts closed, opens on its summary and shows its body.
async function checkSectionsOpen(page) {
  const before = await page.$$eval('#view-chain > details', (ds) => ds.map((d) => [d.querySelector('summary').textContent, d.open]));
  equal(before, SECTION_TITLES.map((t) => [t, false]), 'sections in page order, all closed');
  const summaries = page.locator('#view-chain > details > summary');
  for (let i = 0; i < SECTION_TITLES.length; i++) await summaries.nth(i).click();
  const after = await page.$$eval('#view-chain > details', (ds) => ds.map((d) => {
    const body = d.querySelector(':scope > .dbody');
    return [d.open, !!body && body.getBoundingClientRect().height > 0];
  }));
  equal(after, SECTION_TITLES.map(() => [true, true]), 'every section open with a visible body');
}

// The table cells, key/value values and the monospaced block are blurred
// until "Show info", then shown plainly; "Hide info" blurs them again.
async function checkRevealCells(page) {
  const state = () => page.evaluate(() => {
    const cells = [...document.querySelectorAll('.dbody table td, .dbody .kv .v, .dbody .mono')]
      .filter((e) => e.textContent.trim());
    return {
      cells: cells.length,
      unwrapped: cells.filter((e) => !e.classList.contains('bv')).length,
      blurred: cells.filter((e) => getComputedStyle(e.querySelector(':scope > .real')).filter.includes('blur')).length,
    };
  });
  const blurred = await state();
  check(blurred.cells > 0, 'the sections have filled cells');
  equal([blurred.unwrapped, blurred.blurred], [0, blurred.cells], 'every filled cell wrapped and blurred');
  // The blur fades in 0.15 s; on a large page the change itself takes a while.
  const blurredNow = (want) => page.waitForFunction((n) => [...document.querySelectorAll('.dbody .bv > .real')]
    .filter((e) => e.textContent.trim() && getComputedStyle(e).filter.includes('blur')).length === n, want,
  { timeout: 60000, polling: 100 });
  await page.click('#revealbtn');
  await blurredNow(0);
  equal((await state()).blurred, 0, 'no cell blurred after Show info');
  await page.click('#revealbtn');
  await blurredNow(blurred.cells);
  equal((await state()).blurred, blurred.cells, 'Hide info blurs them again');
}

// Every row of the drawn graph (card rows and open detail rows): the value
// starts at least 6 px after the key's end, measured by the texts' computed
// lengths, and the two text boxes do not intersect. A shortened value is a
// trim of the row's value (with its meta) and the next longer trim would not
// fit, so nothing was cut that had room.
async function checkRowsApart(page, label) {
  const rows = await page.evaluate(() => {
    const trim = (t, n) => { const c = Array.from(t); return c.length > n ? c.slice(0, n - 1).join('') + '\u2026' : c.join(''); };
    const items = {};
    const walk = (nodeId, list, nested) => (list || []).forEach((it) => {
      // Detail rows of different parents may share an id: keep every one.
      const key = nodeId + '::' + it.id + (nested ? '::nested' : '');
      (items[key] = items[key] || []).push(it);
      if (it.detail) walk(nodeId, it.detail.items, true);
    });
    ((window.QV || {}).nodes || []).forEach((n) => walk(n.id, n.items, false));
    return [...document.querySelectorAll('#gworld g.item, #gworld g.nested-item')].map((g) => {
      const nested = g.classList.contains('nested-item');
      const k = g.querySelector(':scope > .k'), v = g.querySelector(':scope > .v');
      const kb = k.getBBox(), vb = v.getBBox();
      const keyEnd = Number(k.getAttribute('x')) + k.getComputedTextLength();
      const start = (el) => Number(el.getAttribute('x')) - el.getComputedTextLength();
      const candidates = items[g.getAttribute('data-node') + '::' + g.getAttribute('data-item') + (nested ? '::nested' : '')] || [];
      const base = { id: `${g.getAttribute('data-node')}/${g.getAttribute('data-item')}`, key: k.textContent, shown: v.textContent,
        gap: start(v) - keyEnd, intersect: kb.x < vb.x + vb.width && vb.x < kb.x + kb.width, known: candidates.length > 0 };
      // The row is judged against the candidate it was drawn from: the first
      // whose text it is a fitting trim of.
      let row = base;
      for (const it of candidates) {
        row = { ...base };
        const probe = it.probe === true;
        const source = probe || !it.meta ? String(it.v || '') : it.v + ' \u00b7 ' + it.meta;
        const cap = probe ? 17 : nested ? 22 : 25;
        const n = Array.from(row.shown).length;
        row.isTrim = row.shown === '' || (n <= cap && row.shown === trim(source, n));
        row.shortened = row.shown !== trim(source, cap);
        if (row.shortened) {
          const kept = v.textContent;
          v.textContent = trim(source, n + 1);
          row.nextFits = start(v) - keyEnd >= 6;
          v.textContent = kept;
        }
        if (row.isTrim && !(row.shortened && row.nextFits)) break;
      }
      return row;
    });
  });
  check(rows.length > 0, `${label}: rows drawn`);
  const bad = rows.filter((r) => r.intersect || r.gap < 6 - 1e-6 || (r.known && (!r.isTrim || r.nextFits)));
  check(bad.length === 0, `${label}: rows whose value reaches into the key or is cut too far: ${JSON.stringify(bad)}`);
  const shortened = rows.filter((r) => r.shortened).length;
  console.log(`      ${label}: ${rows.length} rows, ${shortened} values shortened to keep clear of their keys`);
  return rows;
}

// Opens every expandable row of the graph, one after the other.
async function expandAll(page) {
  const ids = await page.$$eval('#gworld g.item.expandable', (gs) => gs.map((g) => [g.getAttribute('data-node'), g.getAttribute('data-item')]));
  for (const [node, item] of ids) {
    const row = page.locator(`#gworld g.item.expandable[data-node="${node}"][data-item="${item}"]:not(.open) rect.itembg`);
    if (await row.count() === 0) continue;
    await row.first().dispatchEvent('pointerdown');
    await page.waitForTimeout(10);
  }
  return ids.length;
}

// What the window shows of a page's frame: the document's width, the
// header's height and, with the graph tab open, the graph canvas's height.
async function frameLayout(page) {
  const before = await page.evaluate(() => ({
    window: window.innerWidth,
    document: document.documentElement.scrollWidth,
    header: document.querySelector('header').getBoundingClientRect().height,
  }));
  await openGraphTab(page);
  const canvas = await page.locator('#gcanvas').boundingBox();
  await page.click('.tabs [data-view="chain"]');
  return { ...before, canvas: canvas.height };
}

// The characters of an element's text in the order the screen shows them,
// left to right on each line, line by line; zero-width characters (the
// direction controls among them) are left out. HTML text is measured through
// ranges, SVG text through its glyph boxes.
async function shownText(page, selector) {
  return page.$eval(selector, (root) => {
    const glyphs = [];
    if (root instanceof SVGTextContentElement) {
      const text = root.textContent;
      for (let i = 0; i < root.getNumberOfChars(); i++) {
        const box = root.getExtentOfChar(i);
        glyphs.push({ c: text[i], x: box.x + box.width / 2, y: Math.round(box.y), w: box.width });
      }
    } else {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      const range = document.createRange();
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.data.length; i++) {
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const box = range.getBoundingClientRect();
          glyphs.push({ c: node.data[i], x: box.x + box.width / 2, y: Math.round(box.y), w: box.width });
        }
      }
    }
    return glyphs.filter((g) => g.w > 0).sort((a, b) => a.y - b.y || a.x - b.x).map((g) => g.c).join('');
  });
}

async function fixtureTests(dir) {
  const small = path.join(dir, 'small.html');

  await run('small graph: one card per node, one path per drawable edge, at the layout positions', small, async (page) => {
    equal(await page.locator('#gworld g.node').count(), 6, 'cards');
    equal(await page.locator('#gworld path.edge').count(), 5, 'edge paths (the edge from a missing node is not drawn)');
    equal(await page.locator('#gworld .edge-cross').count(), 1, 'problem crosses');
    const pos = await positions(page);
    const expected = {
      app: [70, 125], evil: [70, 313], tun: [364, 149], side: [364, 585.04], nic: [658, 173], gw: [952, 166.5],
    };
    for (const [id, [x, y]] of Object.entries(expected)) {
      near(pos[id][0], x, `${id} x`);
      near(pos[id][1], y, `${id} y`);
    }
    const heights = await page.$$eval('#gworld g.node > rect.bg',
      (rs) => Object.fromEntries(rs.map((r) => [r.parentNode.getAttribute('data-node'), Number(r.getAttribute('height'))])));
    equal(heights, { app: 154, tun: 106, nic: 106, gw: 106, side: 82, evil: 82 }, 'card heights');
    const d = await page.$eval('#gworld path.edge.main.confirmed', (p) => p.getAttribute('d'));
    const numbers = d.match(/-?[\d.]+/g).map(Number);
    [300, 208.5, 326.88, 208.5, 337.12, 208.5, 364, 208.5].forEach((v, i) => near(numbers[i], v, `app->tun path ${i}`));
    equal(await worldTransform(page), { x: 0, y: 0, s: 1 }, 'the initial view is not fitted');
  });

  await run('small graph: rows, classes, markers and synthetic inbound rows', small, async (page) => {
    const edges = await page.$$eval('#gworld path.edge', (ps) => ps.map((p) => [p.getAttribute('class'),
      p.getAttribute('marker-end'), p.parentNode.getAttribute('class')]));
    equal(edges, [
      ['edge main confirmed', 'url(#arrow-main)', 'edge-wrap'],
      ['edge main likely', 'url(#arrow-likely)', 'edge-wrap'],
      ['edge main confirmed', 'url(#arrow-problem)', 'edge-wrap problem'],
      ['edge evidence likely', 'url(#arrow-evidence)', 'edge-wrap'],
      ['edge policy likely', 'url(#arrow-policy)', 'edge-wrap'],
    ], 'edge classes and markers');
    const styles = await page.$$eval('#gworld path.edge', (ps) => ps.map((p) => {
      const s = getComputedStyle(p);
      return [p.getAttribute('class'), s.stroke, s.strokeDasharray];
    }));
    equal(styles, [
      ['edge main confirmed', 'rgb(63, 185, 80)', 'none'],
      ['edge main likely', 'rgb(210, 153, 34)', '8px, 5px'],
      ['edge main confirmed', 'rgb(139, 148, 158)', 'none'],
      ['edge evidence likely', 'rgb(139, 148, 158)', '2px, 7px'],
      ['edge policy likely', 'rgb(88, 166, 255)', 'none'],
    ], 'edge strokes: a likely main edge is amber, policy and evidence keep their own look, a problem edge is grey');
    const rowsOf = (id) => page.$$eval(`#gworld g.node[data-node="${id}"] > g.item`,
      (gs) => gs.map((g) => [g.getAttribute('data-item'), g.querySelector('.k').textContent, g.querySelector('.v').textContent]));
    equal(await rowsOf('gw'), [['__in0', 'in', 'Ethernet'], ['__in1', 'in', 'ghost']], 'gw rows');
    equal(await rowsOf('nic'), [['ping', 'ping', '192.168.1.1'], ['__in1', 'in', 'Applications']], 'nic rows');
    equal((await rowsOf('app')).map((r) => r[0]), ['__in0', 'default', 'policy-1', 'adapter-inventory'], 'app row order');
    const gwClass = await page.getAttribute('#gworld g.node[data-node="gw"]', 'class');
    equal(gwClass, 'node fail', 'failed card');
    // An edge from a node missing in the document is not drawn, yet it still
    // uses the row it enters.
    equal(await page.$eval('#gworld g.item[data-item="__in1"][data-node="gw"]', (g) => [g.getAttribute('class'),
      [...g.querySelectorAll('circle.port')].map((c) => [c.getAttribute('class'), Number(c.getAttribute('cx'))])]),
    ['item linked', [['port', 0]]], 'the row entered by the undrawn edge');
    equal(await page.getAttribute('#gworld g.node[data-node="tun"]', 'class'), 'node sel', 'selected card');
    equal(await page.textContent('#gworld g.node[data-node="gw"] text.st'), 'FAIL', 'status text');
    const dnsTitle = await page.textContent('#gworld g.item[data-item="dns"] > title');
    equal(dnsTitle, 'DNS · 198.18.0.2 · WARN', 'a row tooltip keeps WARN');
    const probe = await page.$eval('#gworld g.item[data-item="ping"]', (g) => [
      g.querySelector('.v').getAttribute('class'), g.querySelector('.meta').getAttribute('class'),
      g.querySelector('.meta').textContent]);
    equal(probe, ['v probev', 'meta probemeta', '3 ms'], 'probe row');
    const ports = await page.$$eval('#gworld g.node[data-node="app"] circle.port', (cs) => cs.map((c) => [
      c.closest('g.item').getAttribute('data-item'), c.getAttribute('class'), Number(c.getAttribute('cx'))]));
    equal(ports, [['__in0', 'port', 0], ['default', 'port out', 230], ['policy-1', 'port out', 230]], 'ports');
    const edgeTip = await page.textContent('#gworld .edge-wrap.problem path > title');
    equal(edgeTip, 'problem/disconnected · confirmed 100% · evidence of ', 'problem edge tooltip');
  });

  await run('hover highlights a card\'s edges or one row\'s edges and leaving clears it', small, async (page) => {
    await openGraphTab(page);
    const state = () => page.evaluate(() => ({
      hl: [...document.querySelectorAll('#gworld path.edge.hl')].length,
      dimmedEdges: [...document.querySelectorAll('#gworld .edge-wrap.dimmed')].length,
      dimmedCards: [...document.querySelectorAll('#gworld g.node.dimmed')].map((g) => g.getAttribute('data-node')).sort(),
    }));
    const band = await centreOf(page, '#gworld g.node[data-node="tun"] > rect.band');
    await page.mouse.move(band.x, band.y);
    equal(await state(), { hl: 2, dimmedEdges: 3, dimmedCards: ['evil', 'gw', 'side'] }, 'card hover');
    const row = await centreOf(page, '#gworld g.item[data-item="__in1"] rect.itembg');
    // The first "__in1" in document order is the nic's (the gw's comes later).
    await page.mouse.move(row.x, row.y);
    const hl = await page.$$eval('#gworld path.edge.hl', (ps) => ps.map((p) => p.getAttribute('class')));
    equal(hl, ['edge policy likely hl'], 'row hover');
    // A row without edges highlights nothing, so every card dims, its own too.
    const plain = await centreOf(page, '#gworld g.item[data-item="adapter-inventory"] rect.itembg');
    await page.mouse.move(plain.x, plain.y);
    equal(await state(), { hl: 0, dimmedEdges: 5, dimmedCards: ['app', 'evil', 'gw', 'nic', 'side', 'tun'] },
      'hovering a row without edges');
    const lone = await centreOf(page, '#gworld g.node[data-node="evil"] > rect.band');
    await page.mouse.move(lone.x, lone.y);
    equal(await state(), { hl: 0, dimmedEdges: 5, dimmedCards: ['app', 'evil', 'gw', 'nic', 'side', 'tun'] },
      'hovering a card without edges');
    const empty = await page.locator('#gcanvas').boundingBox();
    await page.mouse.move(empty.x + 20, empty.y + empty.height - 20);
    equal(await state(), { hl: 0, dimmedEdges: 0, dimmedCards: [] }, 'after leaving');
    // Highlighted edges glow in the colour they are drawn in.
    await page.$$eval('#gworld path.edge', (ps) => ps.forEach((p) => p.classList.add('hl')));
    await page.waitForTimeout(250);
    const glow = await page.$$eval('#gworld path.edge', (ps) => ps.map((p) => {
      const s = getComputedStyle(p);
      return [p.getAttribute('class'), s.color === s.stroke ? 'same' : `${s.color} around ${s.stroke}`];
    }));
    equal(glow, [
      ['edge main confirmed hl', 'same'], ['edge main likely hl', 'same'], ['edge main confirmed hl', 'same'],
      ['edge evidence likely hl', 'same'], ['edge policy likely hl', 'same'],
    ], 'glow colours');
  });

  await run('pressing an expandable row opens its detail card and relayouts; pressing again closes it', small, async (page) => {
    await openGraphTab(page);
    const row = await centreOf(page, '#gworld g.item[data-item="adapter-inventory"] rect.itembg');
    await page.mouse.click(row.x, row.y);
    await page.waitForTimeout(30);
    equal(await page.getAttribute('#gworld g.node[data-node="app"] > rect.bg', 'height'), '258', 'open card height');
    const nested = await page.$eval('#gworld g.node[data-node="app"] g.nested-card', (g) => ({
      title: g.querySelector('.nested-title').textContent,
      st: g.querySelector('.nested-st').textContent,
      sub: g.querySelector('.nested-sub').textContent,
      rows: [...g.querySelectorAll('g.nested-item')].map((r) => r.querySelector('.k').textContent),
      transform: g.getAttribute('transform'),
      markup: g.querySelectorAll('b, img').length,
    }));
    equal(nested, { title: 'Adapters', st: 'CHECK', sub: 'inventory', rows: ['Ethernet', '<b>bold</b>'],
      transform: 'translate(14,146)', markup: 0 }, 'detail card');
    equal(await page.getAttribute('#gworld g.item[data-item="adapter-inventory"]', 'class'), 'item expandable open', 'row class');
    equal(await page.textContent('#gworld g.item[data-item="adapter-inventory"] .chev'), '▾', 'open chevron');
    const pos = await positions(page);
    near(pos.evil[1], 417, 'the card below moves down');
    const again = await centreOf(page, '#gworld g.item[data-item="adapter-inventory"] rect.itembg');
    await page.mouse.click(again.x, again.y);
    equal(await page.getAttribute('#gworld g.node[data-node="app"] > rect.bg', 'height'), '154', 'closed card height');
    equal(await page.locator('#gworld g.nested-card').count(), 0, 'no detail card');
  });

  await run('tabs switch the views and the graph view fills the window below the tab bar', small, async (page) => {
    const hidden = (id) => page.$eval(`#${id}`, (e) => e.classList.contains('hidden'));
    check(!(await hidden('view-chain')) && (await hidden('view-graph')), 'the chain view shows first');
    await openGraphTab(page);
    check((await hidden('view-chain')) && !(await hidden('view-graph')), 'graph tab shows the graph');
    equal(await page.$eval('#view-graph', (e) => e.className), 'view full', 'graph view in full mode');
    const top = await page.$eval('#view-graph', (e) => e.style.top);
    const bar = await page.$eval('.tabs', (e) => e.getBoundingClientRect().bottom);
    equal(top, `${bar + 8}px`, 'graph view top');
    equal(await page.$$eval('.tabs .tab.on', (ts) => ts.map((t) => t.dataset.view)), ['graph'], 'active tab');
    const t = await worldTransform(page);
    check(t.s !== 1 || t.x !== 0, 'opening the graph fits it');
    await page.click('.tabs [data-view="chain"]');
    check(!(await hidden('view-chain')) && (await hidden('view-graph')), 'chain tab shows the chain');
    equal(await page.$eval('#view-graph', (e) => e.classList.contains('full')), false, 'full mode ends');
  });

  await run('Show info / Hide info toggles the blur of wrapped values', small, async (page) => {
    const wrapped = await page.locator('.brows .v.bv').count();
    check(wrapped > 0, 'block row values are wrapped');
    const blur = () => page.$eval('.brows .v.bv > .real', (e) => getComputedStyle(e).filter);
    check((await blur()).includes('blur'), 'values start blurred');
    equal(await page.textContent('#revealbtn'), 'Show info', 'button text');
    await page.click('#revealbtn');
    await page.waitForTimeout(200);
    equal(await page.textContent('#revealbtn'), 'Hide info', 'button text when revealed');
    equal(await page.$eval('body', (b) => b.classList.contains('revealed')), true, 'body revealed');
    equal(await blur(), 'none', 'no blur when revealed');
    await page.click('#revealbtn');
    equal(await page.textContent('#revealbtn'), 'Show info', 'button text again');
    const copies = await page.$eval('.brows .v.bv', (e) => [e.children.length, e.children[0].className,
      e.children[1].className, e.children[0].textContent === e.children[1].textContent]);
    equal(copies, [2, 'real', 'bg', true], 'two copies');
  });

  await run('fit, wheel zoom, drag and reset', small, async (page) => {
    await openGraphTab(page);
    await page.evaluate(() => window.fitNetGraph());
    const box = await page.locator('#gcanvas').boundingBox();
    const bw = 952 + 230 - 70, bh = 585.04 + 82 - 125;
    const s = Math.max(0.22, Math.min(1.28, (box.width - 84) / bw, (box.height - 84) / bh));
    const t = await worldTransform(page);
    near(t.s, s, 'fit scale', 1e-9);
    near(t.x, (box.width - bw * s) / 2 - 70 * s, 'fit x', 1e-6);
    near(t.y, (box.height - bh * s) / 2 - 125 * s, 'fit y', 1e-6);

    const cx = box.x + 40, cy = box.y + box.height - 40;
    await page.mouse.move(cx, cy);
    await page.mouse.wheel(0, -100);
    await page.waitForTimeout(30);
    const z = await worldTransform(page);
    near(z.s, s * 1.15, 'wheel zooms in by 1.15', 1e-9);
    near((cx - box.x - z.x) / z.s, (cx - box.x - t.x) / t.s, 'the point under the pointer stays', 1e-6);
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, -100);
    await page.waitForTimeout(30);
    near((await worldTransform(page)).s, 2.7, 'zoom stops at 2.7', 1e-9);
    await page.evaluate(() => window.fitNetGraph());

    const before = (await positions(page)).evil;
    const band = await centreOf(page, '#gworld g.node[data-node="evil"] > rect.band');
    await page.mouse.move(band.x, band.y);
    await page.mouse.down();
    check(await page.$eval('#gcanvas', (c) => c.classList.contains('grabbing')), 'dragging shows the grabbing cursor');
    await page.mouse.move(band.x + 100, band.y + 50, { steps: 4 });
    await page.mouse.up();
    const moved = (await positions(page)).evil;
    near(moved[0] - before[0], 100 / s, 'dragged x', 1e-3);
    near(moved[1] - before[1], 50 / s, 'dragged y', 1e-3);
    await page.evaluate(() => window.resetNetGraph());
    const reset = (await positions(page)).evil;
    equal(reset, [70, 313], 'reset restores the automatic layout');

    const pan = await worldTransform(page);
    await page.mouse.move(box.x + 30, box.y + box.height - 30);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + box.height - 10, { steps: 3 });
    await page.mouse.up();
    const panned = await worldTransform(page);
    near(panned.x - pan.x, 30, 'pan x', 1e-6);
    near(panned.y - pan.y, 20, 'pan y', 1e-6);
    await page.mouse.dblclick(box.x + 30, box.y + box.height - 30);
    const refit = await worldTransform(page);
    near(refit.s, s, 'a double click on empty canvas fits (scale)', 1e-9);
    near(refit.x, t.x, 'a double click on empty canvas fits (x)', 1e-6);
  });

  await run('hostile labels and values show as text and create no element', small, async (page) => {
    equal(await page.textContent('#gworld g.node[data-node="evil"] text.title'), '<img src=x onerror=alert(1…', 'trimmed title (27 characters)');
    equal(await page.textContent('#gworld g.item[data-item="x"] .k'), '<script>', 'key text');
    equal(await page.locator('img').count(), 0, 'no image element anywhere');
    equal(await page.locator('#gworld b, #gworld i, #gworld script').count(), 0, 'no element from graph texts');
    equal(await page.locator('.brows b').count(), 0, 'no element from chain values');
    equal(await page.textContent('.brows .v.bv > .bg'), await page.textContent('.brows .v.bv > .real'), 'copies are text');
    const sub = await page.textContent('header .sub');
    check(sub.startsWith('<img src=x onerror=alert(3)> · Windows 11 Pro'), `header line shows the host as text: ${sub}`);
    equal(await page.title(), 'Quorvel Report - <img src=x onerror=alert(3)>', 'title');
    await page.evaluate(() => [...document.querySelectorAll('.brows .v')].forEach((e) => e.scrollIntoView()));
    await openGraphTab(page);
    const row = await centreOf(page, '#gworld g.item[data-item="adapter-inventory"] rect.itembg');
    await page.mouse.click(row.x, row.y);
    equal(await page.locator('img').count(), 0, 'no image element after expanding');
  });

  await run('a page without window.QV loads and works without errors', path.join(dir, 'no-qv.html'), async (page) => {
    equal(await page.evaluate(() => typeof window.QV), 'undefined', 'no graph document');
    equal(await page.locator('#gworld g.node').count(), 0, 'no cards');
    equal(await page.evaluate(() => typeof window.fitNetGraph + typeof window.resetNetGraph), 'functionfunction', 'exports');
    await openGraphTab(page);
    const before = await worldTransform(page);
    await page.dblclick('#gcanvas', { position: { x: 200, y: 200 } });
    equal(await worldTransform(page), before, 'a double click on an empty graph does nothing');
    await page.click('#greset');
    await page.click('#revealbtn');
    equal(await page.textContent('#revealbtn'), 'Hide info', 'reveal works');
  });

  await run('an empty graph document draws nothing', path.join(dir, 'empty.html'), async (page) => {
    equal(await page.locator('#gworld > g').count(), 2, 'the two layers only');
    equal(await page.locator('#gworld g.node, #gworld path').count(), 0, 'nothing drawn');
    await openGraphTab(page);
    equal(await worldTransform(page), { x: 0, y: 0, s: 1 }, 'not fitted');
  });

  const lan = path.join(dir, 'lan.html');
  await run('lan page: eighteen sections open, their cells blur until Show info', lan, async (page) => {
    await checkSectionsOpen(page);
    await checkRevealCells(page);
    equal(await page.$$eval('#view-chain > details:nth-of-type(10) tbody tr', (rs) => rs.map((r) => r.cells[0].querySelector('.real').textContent)),
      ['223.5.5.5 (IPv4)', '2400:3200::1 (IPv6)'], 'the two internet reachability rows');
    equal(await page.$$eval('#view-chain > details:nth-of-type(12) .mono > .real br', (bs) => bs.length), 5, 'one break per line of the WinHTTP text');
  });

  await run('lan page: no graph row\'s value overlaps its key, also in open details', lan, async (page) => {
    // Drawn while the graph view is hidden, the rows are fitted when it opens.
    await openGraphTab(page);
    const rows = await checkRowsApart(page, 'lan graph');
    const byId = Object.fromEntries(rows.map((r) => [r.id, r]));
    const app = byId['app/default'];
    check(app && app.shortened, `the direct route row of the applications node is shortened: ${JSON.stringify(app)}`);
    check(await expandAll(page) > 0, 'the lan graph has expandable rows');
    await checkRowsApart(page, 'lan graph, details open');
    // Zooming changes nothing of the fit: the lengths are in card units.
    await page.evaluate(() => window.fitNetGraph());
    await checkRowsApart(page, 'lan graph after a fit');
  });

  const many = path.join(dir, 'many-sockets.html');
  await run('5,000-socket page: sections, reveal and graph rows, with its paint times logged', many, async (page) => {
    await logPaintTimes(page, '5,000-socket page');
    const t0 = Date.now();
    await checkSectionsOpen(page);
    const t1 = Date.now();
    await checkRevealCells(page);
    const t2 = Date.now();
    await openGraphTab(page);
    await checkRowsApart(page, '5,000-socket graph');
    console.log(`      5,000-socket page: opening the 18 sections ${t1 - t0} ms, reveal and hide ${t2 - t1} ms, ` +
      `graph tab and row checks ${Date.now() - t2} ms`);
    check((await page.$$eval('#view-chain > details:nth-of-type(15) tbody tr', (rs) => rs.length)) === 2000,
      'every listener in the inventory');
  });

  await outsideTextTests(dir);
}

// How a text shows when it holds a right-to-left override (U+202E) that
// nothing ends: the characters after it in reverse order. The texts of these
// pages hold no other direction control.
function turned(text) {
  const at = text.indexOf('\u202e');
  return at < 0 ? text : text.slice(0, at) + Array.from(text.slice(at + 1)).reverse().join('');
}

// How an element must show if every outside text in it sits in its own
// isolate (a bdi element in HTML, a tspan in SVG): its text in order, each
// isolate turned on its own; zero-width controls left out.
async function isolatedText(page, selector) {
  const parts = await page.$eval(selector, (root) => {
    const out = [];
    const walk = (node) => node.childNodes.forEach((child) => {
      if (child.nodeType === Node.TEXT_NODE) out.push([child.data, false]);
      else if (child.localName === 'bdi' || child.localName === 'tspan') out.push([child.textContent, true]);
      else walk(child);
    });
    walk(root);
    return out;
  });
  return parts.map(([text, isolate]) => (isolate ? turned(text) : text)).join('')
    .replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '').replace(/\s+/g, ' ').trim();
}

// The pages of a plain host (lan.html) and of hosts with long and hostile
// outside texts (long-values.html: 64 KiB in the computer name, the egress
// adapter's name and the ProxyServer; proxy-list.html: a 30-entry
// ProxyServer; bidi.html: a right-to-left override in the computer name,
// the adapter's name and the ProxyServer), as the fixture program or the
// host runner wrote them into one folder.
async function outsideTextTests(dir) {
  // Any length: the page keeps the window's width, the header the plain
  // page's height (a long value is cut with "…" and shown whole on hover),
  // and so the graph canvas keeps its height. The texts stay whole.
  let plainFrame = null;
  await run('plain page: the frame the long-value pages are held to', path.join(dir, 'lan.html'), async (page) => {
    plainFrame = await frameLayout(page);
    check(plainFrame.document <= plainFrame.window, `document ${plainFrame.document} px wide in a ${plainFrame.window} px window`);
  });
  const longPages = [
    ['long-values', '64 KiB computer name, egress adapter name and ProxyServer', 64 * 1024],
    ['proxy-list', '30-entry ProxyServer', 0],
  ];
  for (const [name, what, size] of longPages) {
    await run(`${name} page: a ${what} keeps the page within the window and the graph canvas its height`,
      path.join(dir, `${name}.html`), async (page) => {
        check(plainFrame, 'the plain page was measured');
        const frame = await frameLayout(page);
        console.log(`      ${name}: document ${frame.document} px wide, header ${frame.header} px high, ` +
          `graph canvas ${frame.canvas} px high (plain page: ${plainFrame.header} px, ${plainFrame.canvas} px)`);
        check(frame.document <= frame.window, `document ${frame.document} px wide in a ${frame.window} px window`);
        near(frame.header, plainFrame.header, 'header height as on the plain page', 0.5);
        near(frame.canvas, plainFrame.canvas, 'graph canvas height as on the plain page', 0.5);
        const chips = await page.$$eval('header .chip', (cs) => cs.map((c) => {
          const value = c.querySelector('bdi');
          return { text: c.textContent, right: c.getBoundingClientRect().right, cut: c.scrollWidth > c.clientWidth,
            whole: value ? value.getAttribute('title') === value.textContent : null };
        }));
        check(chips.every((c) => c.right <= frame.window), `chips within the window: ${chips.map((c) => c.right)}`);
        const proxy = chips.find((c) => c.text.startsWith('WinINET proxy on ('));
        check(proxy && proxy.cut && proxy.whole, 'the ProxyServer chip is cut on screen and whole on hover');
        const server = await page.evaluate(() =>
          document.querySelector('#view-chain details:nth-of-type(11) .kv div:nth-child(2) .v > .real').textContent);
        equal(proxy.text, `WinINET proxy on (${server})`, 'the chip holds the whole ProxyServer text');
        if (size) {
          for (const prefix of ['Host ', 'Egress IPv4 ']) {
            const chip = chips.find((c) => c.text.startsWith(prefix));
            check(chip && chip.cut && chip.whole && chip.text.length === prefix.length + size,
              `the ${prefix.trim()} chip holds the whole ${size}-byte text, cut on screen, whole on hover`);
          }
          const host = await page.$eval('header .sub bdi', (b) => ({ length: b.textContent.length,
            whole: b.getAttribute('title') === b.textContent, cut: b.scrollWidth > b.clientWidth }));
          equal(host, { length: size, whole: true, cut: true }, 'the header line holds the whole host name, cut on screen');
        }
        await page.screenshot({ path: path.join(dir, `${name}.png`) });
        await openGraphTab(page);
        await page.screenshot({ path: path.join(dir, `${name}-graph.png`) });
      });
  }

  // An unterminated right-to-left override turns its own text around and
  // nothing of the page's text next to it: the header line, the chips and
  // every graph text that holds one show as their isolates say.
  await run('bidi page: a right-to-left override in an outside text reorders nothing around it', path.join(dir, 'bidi.html'),
    async (page) => {
      const header = await shownText(page, 'header .sub');
      check(/ · [^·]+ · generated \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(header),
        `the OS name and the time keep their order after the host: ${header}`);
      equal(header, await isolatedText(page, 'header .sub'), 'the header line as shown');
      check(header.startsWith('LAB-TNEILC · '), `the host name alone is turned: ${header}`);
      const chips = await page.$$eval('header .chip', (cs) => cs.length);
      const shown = [];
      for (let i = 1; i <= chips; i++) {
        const chip = `header .chip:nth-child(${i})`;
        shown.push(await shownText(page, chip));
        equal(shown[i - 1], await isolatedText(page, chip), `chip ${i} as shown`);
      }
      check(shown.includes('WinINET proxy on (127.0.0.1:0987)'), `the proxy chip keeps its parenthesis: ${shown}`);
      check(shown.includes('Egress IPv4 Ethtenre'), `the adapter chip: ${shown}`);
      await openGraphTab(page);
      const texts = await page.$$eval('#gworld text', (ts) => ts.map((t, i) => (t.textContent.includes('\u202e') ? i : -1))
        .filter((i) => i >= 0));
      check(texts.length >= 2, `the adapter's name shows in the graph (${texts.length} texts)`);
      for (const i of texts) {
        const text = `#gworld text >> nth=${i}`;
        equal(await shownText(page, text), await isolatedText(page, text), `graph text ${i} as shown`);
      }
      const row = await shownText(page, '#gworld g.item[data-node="app"][data-item="default"] > text.v');
      check(row.startsWith('Ethtenre · '), `the default route row: the adapter turned, the program's text after it in order: ${row}`);
      await page.screenshot({ path: path.join(dir, 'bidi-graph.png') });
    });
}

// First paint and load end of the page as it opened, and its size in cells.
async function logPaintTimes(page, label) {
  const timing = await page.evaluate(() => new Promise((resolve) => {
    // The paint entries may come after the load event: wait for both (at most 10 s).
    const done = () => {
      const paint = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, Math.round(e.startTime)]));
      const nav = performance.getEntriesByType('navigation')[0];
      resolve({ paint, load: nav ? Math.round(nav.loadEventEnd) : null, cells: document.querySelectorAll('td').length });
    };
    const painted = () => performance.getEntriesByType('paint').length >= 2;
    if (painted()) { done(); return; }
    new PerformanceObserver(() => { if (painted()) done(); }).observe({ type: 'paint', buffered: true });
    setTimeout(done, 10000);
  }));
  console.log(`      ${label}: ${timing.cells} table cells, first paint ${timing.paint['first-paint']} ms, ` +
    `first contentful paint ${timing.paint['first-contentful-paint']} ms, load end ${timing.load} ms`);
}

async function labTests(file, shotDir) {
  const name = path.basename(file) === 'lab-report.html' ? 'lab report' : path.basename(file, '.html');
  await run(`${name}: chain, chips and interactive graph without errors`, file, async (page) => {
    await logPaintTimes(page, path.basename(file));
    equal(await page.locator('header .chips .chip').count(), 9, 'nine chips');
    const blocks = await page.$$eval('.chain .block', (bs) => bs.map((b) => ({
      title: b.querySelector('.btitle').textContent,
      hash: b.querySelectorAll('.hrow')[0].getAttribute('title'),
      prev: b.querySelectorAll('.hrow')[1].getAttribute('title'),
    })));
    check(blocks.length >= 4 && blocks.length <= 6, `chain of ${blocks.length} blocks`);
    equal(blocks[0].title, 'Applications', 'first block');
    equal(blocks[0].prev, '0'.repeat(64), 'first prev');
    blocks.forEach((b, i) => {
      check(/^[0-9a-f]{64}$/.test(b.hash), `block ${i} hash`);
      if (i > 0) equal(b.prev, blocks[i - 1].hash, `block ${i} links to its predecessor`);
    });
    equal(blocks[blocks.length - 1].title, 'Internet / ISP', 'last block');
    equal(await page.locator('.chain svg.conn').count(), blocks.length - 1, 'connectors');
    fs.mkdirSync(shotDir, { recursive: true });
    await page.screenshot({ path: path.join(shotDir, 'lab-report.png'), fullPage: true });

    const expected = await page.evaluate(() => {
      const qv = window.QV || {};
      const ids = new Set((qv.nodes || []).map((n) => n.id));
      return { nodes: ids.size, edges: (qv.edges || []).filter((e) => ids.has(e.from) && ids.has(e.to)).length };
    });
    // The lab's host has at least the applications node and its egress chain
    // (app, NIC, gateway, ISP on a plain LAN; app, TUN, core behind a core).
    const minNodes = Number(option('--min-nodes') || 4), minEdges = Number(option('--min-edges') || 3);
    check(expected.nodes >= minNodes && expected.edges >= minEdges,
      `lab graph of ${expected.nodes} nodes and ${expected.edges} edges`);
    await openGraphTab(page);
    equal(await page.locator('#gworld g.node').count(), expected.nodes, 'one card per node');
    equal(await page.locator('#gworld path.edge').count(), expected.edges, 'one path per edge');
    await checkRowsApart(page, `${name} graph`);
    await page.screenshot({ path: path.join(shotDir, 'lab-report-graph.png') });
    await page.click('#revealbtn');
    equal(await page.textContent('#revealbtn'), 'Hide info', 'reveal');
  });

  await run(`${name}: eighteen sections open, their cells blur until Show info`, file, async (page) => {
    await checkSectionsOpen(page);
    const rowsOf = (n) => page.$$eval(`#view-chain > details:nth-of-type(${n}) tbody tr`, (rs) => rs.length);
    check(await rowsOf(1) >= 1, 'the adapters table has rows');
    check(await rowsOf(4) >= 1, 'the IPv4 default routes table has rows');
    equal(await rowsOf(10), 2, 'two internet reachability rows');
    equal(await rowsOf(17), 1, 'one route-source row');
    await checkRevealCells(page);
    await page.click('#revealbtn');
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(shotDir, 'lab-report-sections.png'), fullPage: true });
  });

  await run(`${name}: graph rows stay clear of their keys with every detail open`, file, async (page) => {
    await openGraphTab(page);
    await expandAll(page);
    await checkRowsApart(page, `${name} graph, details open`);
  });
}

try {
  const fixtures = option('--fixtures');
  const report = option('--report');
  const outsideText = option('--outside-text');
  if (fixtures) await fixtureTests(fixtures);
  if (report) await labTests(report, option('--screenshot-dir') || path.dirname(report));
  if (outsideText) await outsideTextTests(outsideText);
  if (!fixtures && !report && !outsideText) record('arguments', new Error('give --fixtures DIR, --report FILE or --outside-text DIR'));
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
const failed = results.filter((r) => r.error).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
