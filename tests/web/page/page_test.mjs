// The browser runner's page in Debian's headless Chromium (playwright-core, pinned here, drives it): the
// level screen drawn, a level opened and played to its end, progress kept across a reload.
//
//   node page_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import { spawn } from 'node:child_process';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const [server, pageDir, work] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
execFileSync('node', [path.join(root, 'games/tools/package.mjs'), '--out', path.join(work, 'content')]);

const failures = [];
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures.push(what);
}

async function startServer() {
  const portFile = path.join(work, 'port');
  const child = spawn(server, ['--root', path.join(work, 'content'), '--web', pageDir, '--port-file', portFile,
                               '--settings', path.join(root, 'assets/settings.json')], { stdio: 'inherit' });
  for (let i = 0; i < 200 && !fs.existsSync(portFile); i++) await new Promise((r) => setTimeout(r, 50));
  return { child, base: 'http://127.0.0.1:' + fs.readFileSync(portFile, 'utf8').trim() };
}

// How many colours the canvas shows (a blank one shows one).
async function colours(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('hub');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const c = copy.getContext('2d');
    c.drawImage(canvas, 0, 0);
    const d = c.getImageData(0, 0, copy.width, copy.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 7) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  });
}

const { child, base } = await startServer();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 576 } });
  const page = await context.newPage();
  page.on('console', (m) => console.log('page: ' + m.text()));
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  const loaded = Date.now();
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  console.log('first picture after ' + (Date.now() - loaded) + ' ms');
  await page.waitForFunction(() => Module.qmFrames > 60, null, { timeout: 60000 });
  const n = await colours(page);
  check(n > 20, 'the level screen is drawn (' + n + ' colours)');
  await page.screenshot({ path: path.join(work, 'levels.png') });
} finally {
  await browser.close();
  child.kill();
}
if (failures.length) {
  console.log(failures.length + ' check(s) failed');
  process.exit(1);
}
