// Opens the report of a lab run whose campus hosts answered with hostile
// texts and checks that the page shows them as text and runs none of them:
// no dialog, no script error, no request, no element made from them, and
// the campus cards' rows carry the texts exactly (in their tooltips).
//
//   node hostile_campus_page.mjs --report FILE --api-title TEXT --login TEXT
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

const report = option('--report');
const apiTitle = option('--api-title');
const login = option('--login');
if (!report || apiTitle === null || login === null) {
  console.log('FAIL: give --report FILE --api-title TEXT --login TEXT');
  process.exit(1);
}

const failures = [];
function check(condition, message) {
  console.log(`${condition ? 'ok' : 'FAIL'}: ${message}`);
  if (!condition) failures.push(message);
}

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath: findChromium(), headless: true, args, viewport: { width: 1400, height: 900 },
});
try {
  const page = await context.newPage();
  const problems = [];
  const url = pathToFileURL(report).href;
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('dialog', async (d) => { problems.push(`dialog opened: ${d.message()}`); await d.dismiss(); });
  await page.route('**/*', (route) => {
    if (route.request().url() === url) return route.continue();
    problems.push(`request: ${route.request().url()}`);
    return route.abort();
  });
  await page.goto(url, { waitUntil: 'load' });
  const scriptsBefore = await page.locator('script').count();
  await page.click('.tabs [data-view="graph"]');
  await page.waitForTimeout(150);
  // Every row of the campus cards, hovered and expanded where it can be.
  for (const row of await page.locator('#gworld g.item[data-node^="kep"]').all()) await row.hover();
  await page.waitForTimeout(50);

  const tooltip = async (node, item) =>
    page.textContent(`#gworld g.item[data-node="${node}"][data-item="${item}"] > title`);
  check(await tooltip('kepapi', 'title') === `title \u00b7 ${apiTitle}`, 'the API title row holds the title as text');
  check(await tooltip('kepportal', 'login') === `login \u00b7 ${login} \u00b7 OK`, 'the login row holds the user as text');
  check(await page.locator('script').count() === scriptsBefore, 'no script element was added');
  check(await page.locator('#gworld script, #gworld title script, img, iframe').count() === 0,
    'no element made from the texts');
  check(await page.evaluate(() => document.title.startsWith('Quorvel Report')), 'the page keeps its own title');
  check(problems.length === 0, `no dialog, script error or request${problems.length ? ': ' + problems.join('; ') : ''}`);
  await page.screenshot({ path: path.join(path.dirname(report), 'hostile-campus-graph.png') });
} finally {
  await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(failures.length ? 1 : 0);
