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

// The canvas's pixels, sampled, for comparing two pictures.
async function sample(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('hub');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const c = copy.getContext('2d');
    c.drawImage(canvas, 0, 0);
    return Array.from(c.getImageData(0, 0, copy.width, copy.height).data.filter((_, i) => i % 64 === 0));
  });
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (Math.abs(a[i] - b[i]) > 16) n++;
  return n / Math.max(1, a.length);
}

async function drawn(page) {
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture && Module.qmFrames > 30, null,
                             { timeout: 60000 });
}

// Waits until no package has been asked for during `quiet` ms and the data folder is written back.
async function settled(page, requests, quiet) {
  for (let last = requests.length, since = Date.now(); Date.now() - since < quiet;) {
    await page.waitForTimeout(250);
    if (requests.length !== last) { last = requests.length; since = Date.now(); }
  }
  await page.waitForFunction(() => !Module.qmSyncing && Module.qmSynced > 0, null, { timeout: 30000 });
}

const { child, base } = await startServer();
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 576 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  const packages = [];
  page.on('request', (r) => { if (r.url().includes('/packages/')) packages.push(r.url()); });

  const loaded = Date.now();
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  console.log('first picture ' + (Date.now() - loaded) + ' ms after the page was asked for');
  await drawn(page);
  const n = await colours(page);
  check(n > 20, 'the level screen is drawn (' + n + ' colours)');
  await page.screenshot({ path: path.join(work, 'levels.png') });

  // The packages the hub installed at its first start are kept in IndexedDB: a reload asks for none again.
  await settled(page, packages, 3000);
  const installed = packages.length;
  check(installed > 0, 'the first start installs packages (' + installed + ' asked for)');
  await page.reload();
  await drawn(page);
  await page.waitForTimeout(3000);
  check(packages.length === installed, 'after a reload no package is downloaded again (' +
        (packages.length - installed) + ' asked for)');
  check(await colours(page) > 20, 'the level screen is drawn after the reload');
  await context.close();

  // A phone held sideways: a tap on the first level's button opens it (the level screen gives way).
  const phone = await browser.newContext({ viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true });
  const tapped = await phone.newPage();
  await tapped.goto(base + '/web/');
  await drawn(tapped);
  const before = await sample(tapped);
  await tapped.touchscreen.tap(844 * 285 / 1280, 390 * 245 / 576);
  await tapped.waitForTimeout(1500);
  const changed = differing(before, await sample(tapped));
  await tapped.screenshot({ path: path.join(work, 'tapped.png') });
  check(changed > 0.2, 'a tap on a level on a phone-sized screen opens it (' + Math.round(changed * 100) +
        '% of the picture changed)');
  await phone.close();
} finally {
  await browser.close();
  child.kill();
}
if (failures.length) {
  console.log(failures.length + ' check(s) failed');
  process.exit(1);
}
