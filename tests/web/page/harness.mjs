// What the browser runner's page tests share: their arguments and work folder with the served content, the
// content server serving the page, the checks and their outcome, Debian's Chromium, and the page's probes
// (what the hub shows, its keyboard ring, where a control is, a press, a key). `openEngine` gives a page of
// one engine behind one small interface, for the tests that run in each: Chromium (playwright-core),
// Firefox ESR (puppeteer-core over WebDriver BiDi) and WebKitGTK (WebKitWebDriver, webdriver.mjs).
//
//   node TEST.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const [server, pageDir, work] = process.argv.slice(2);
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const size = { width: 1280, height: 576 };

export function freshWork() {
  fs.rmSync(work, { recursive: true, force: true });
  fs.mkdirSync(work, { recursive: true });
}

// The 25 games' content in work/content; `more` are the packaging tool's further arguments, each list a run
// of its own (a wrapped game, say).
export function makeContent(...more) {
  for (const args of [[], ...more])
    execFileSync('node', [path.join(root, 'games/tools/package.mjs'), '--out', path.join(work, 'content'), ...args]);
}

// The content server with the page folder (pageDir unless another is given), on the port given (the same
// origin as before) or on any, with the server's further arguments; `secret` is its push secret (in
// work/push-secret, kept across restarts).
export async function startServer({ page = pageDir, port = 0, args = [] } = {}) {
  const portFile = path.join(work, 'port');
  const secretFile = path.join(work, 'push-secret');
  if (!fs.existsSync(secretFile)) fs.writeFileSync(secretFile, randomBytes(16).toString('hex') + '\n', { mode: 0o600 });
  fs.rmSync(portFile, { force: true });
  const child = spawn(server, ['--root', path.join(work, 'content'), '--web', page, '--port-file', portFile,
                               '--settings', path.join(root, 'assets/settings.json'), '--secret-file', secretFile,
                               ...(port ? ['--port', String(port)] : []), ...args], { stdio: 'inherit' });
  for (let i = 0; i < 200 && !fs.existsSync(portFile); i++) await new Promise((r) => setTimeout(r, 50));
  return { child, base: 'http://127.0.0.1:' + fs.readFileSync(portFile, 'utf8').trim(),
           secret: fs.readFileSync(secretFile, 'utf8').trim() };
}

export const launch = () => chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

const failures = [];
export function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures.push(what);
}
// The test's outcome: exit status 1 when a check failed.
export function finish() {
  if (failures.length) {
    console.log(failures.length + ' check(s) failed');
    process.exit(1);
  }
}

// A picture of the page, in the work folder and, for the visual check, as web-NAME.png in QM_VISUAL_DIR.
export async function picture(page, name) {
  await page.screenshot({ path: path.join(work, name + '.png') });
  if (process.env.QM_VISUAL_DIR) fs.copyFileSync(path.join(work, name + '.png'),
                                                 path.join(process.env.QM_VISUAL_DIR, 'web-' + name + '.png'));
}

// The hub has drawn its first picture and run a few frames since, or come to rest (it runs no frames then).
export async function drawn(page) {
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture && (Module.qmFrames > 30 || Module.qmResting),
                             null, { timeout: 60000 });
}

// What the hub shows, and where its keyboard ring is (the page's probes).
export const shown = (page, p) => page.evaluate((p) => Module.qmShown(p), p);
export const focus = (page) => page.evaluate(() => Module.qmFocus());
export const box = (page, p) => page.evaluate((p) => Module.qmBox(p), p);
export async function press(page, p) {
  const b = await box(page, p);
  if (b) await page.mouse.click(b[0] + b[2] / 2, b[1] + b[3] / 2);
  return b !== null;
}

// Whether `what` (a function, async or not) holds within `ms`: asked again every 100 ms until it does. The
// bound only ends a wait that would never end; a check waits for the state it needs, never for a time.
export async function until(what, ms = 20000) {
  for (const end = Date.now() + ms; ; await new Promise((r) => setTimeout(r, 100))) {
    if (await what()) return true;
    if (Date.now() >= end) return false;
  }
}

// Until the hub has run `n` more frames, or has come to rest (a resting hub runs none until something wakes
// it, and whatever woke it last has been handled and drawn by then): what an input before it asked for has
// been handled and drawn, however slowly the machine runs the page.
export async function frames(page, n = 2) {
  const from = await page.evaluate(() => Module.qmFrames);
  await page.waitForFunction((last) => Module.qmFrames >= last || Module.qmResting, from + n, { timeout: 60000 });
}

// The browser's own `n` next animation frames (they go on when the hub has stopped running its frames).
export const browserFrames = (page, n = 10) => page.evaluate((n) => new Promise((r) => {
  const step = () => (--n <= 0 ? r() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

// The object's box once it has stopped moving (a dialog's or a control's tween has ended: the same box twice,
// a frame or more apart), or null when it is not shown and at rest within `ms`.
export async function restingBox(page, p, ms = 20000) {
  let last = null;
  const rested = await until(async () => {
    const b = await box(page, p);
    const same = b !== null && last !== null && b.every((v, i) => Math.abs(v - last[i]) < 0.5);
    last = b;
    if (!same) await frames(page, 1);
    return same;
  }, ms);
  return rested ? last : null;
}

// A key, then two frames for what it opened to be there. A key pressed in a game's frame of another origin
// reaches the hub as a message: the frames are asked to answer after what they posted first.
export async function key(page, name) {
  await page.keyboard.press(name);
  await page.evaluate(() => Module.qmSettleFrames && Module.qmSettleFrames());
  await frames(page);
}

// A page of `engine` ("chromium", "firefox" or "webkit") at the viewport `size`, behind what the
// engine-neutral tests use: goto, reload, evaluate(fn, arg) (a promise it returns is waited for),
// waitFor(fn, arg, ms) (until fn's value is true; false after ms), inFrame(part, fn, arg) (fn evaluated in the
// page's frame whose address has `part` in it, whatever its origin; an error when there is none), click(x, y)
// in CSS pixels, screenshot(file), close. Each engine starts from an empty profile.
export async function openEngine(engine, size) {
  if (engine === 'chromium') {
    const browser = await launch();
    const page = await (await browser.newContext({ viewport: size })).newPage();
    return neutral({
      goto: (url) => page.goto(url), reload: () => page.reload(), evaluate: (fn, arg) => page.evaluate(fn, arg),
      inFrame: async (part, fn, arg) => frameOf(page.frames(), part).evaluate(fn, arg),
      click: (x, y) => page.mouse.click(x, y), screenshot: (file) => page.screenshot({ path: file }),
      close: () => browser.close(),
    });
  }
  if (engine === 'firefox') {
    const { default: puppeteer } = await import('puppeteer-core');
    const profile = fs.mkdtempSync(path.join(work, 'firefox-'));
    const browser = await puppeteer.launch({ browser: 'firefox', executablePath: process.env.QM_FIREFOX || '/usr/bin/firefox-esr',
                                             headless: true, userDataDir: profile });
    const page = await browser.newPage();
    await page.setViewport(size);
    return neutral({
      goto: (url) => page.goto(url), reload: () => page.reload(), evaluate: (fn, arg) => page.evaluate(fn, arg),
      inFrame: async (part, fn, arg) => frameOf(page.frames(), part).evaluate(fn, arg),
      click: (x, y) => page.mouse.click(x, y), screenshot: (file) => page.screenshot({ path: file }),
      close: () => browser.close(),
    });
  }
  if (engine === 'webkit') {
    const { startWebKit } = await import('./webdriver.mjs');
    const driver = await startWebKit();
    const session = await driver.newSession();
    await session.goto('about:blank');
    await session.setViewport(size);
    return neutral({
      goto: (url) => session.goto(url), reload: () => session.refresh(),
      evaluate: (fn, arg) => session.evaluate(fn, arg), inFrame: (part, fn, arg) => session.inFrame(part, fn, arg),
      click: (x, y) => session.click(x, y),
      screenshot: (file) => session.screenshot(file),
      close: async () => { await session.close().catch(() => {}); await driver.close(); },
    });
  }
  throw new Error('no such engine: ' + engine);
}

function frameOf(frames, part) {
  const frame = frames.find((f) => f.url().includes(part));
  if (!frame) throw new Error('no frame at ' + part + ' among ' + frames.map((f) => f.url()).join(', '));
  return frame;
}

function neutral(page) {
  page.waitFor = async (fn, arg, ms = 60000) => {
    for (const end = Date.now() + ms; ; await new Promise((r) => setTimeout(r, 100))) {
      if (await page.evaluate(fn, arg).catch(() => false)) return true;
      if (Date.now() >= end) return false;
    }
  };
  return page;
}

// The frame of game N once its page is up (by default: its solver hook is there), or null after `ms`.
// `ready` runs inside the frame.
export async function gameFrame(page, n, ms = 20000, ready = () => typeof window.__qm_solve === 'function') {
  let frame = null;
  const up = await until(async () => {
    frame = page.frames().find((f) => f.url().includes('/web/files/data/Game' + n + '/')) || null;
    return frame !== null && await frame.evaluate(ready).catch(() => false);
  }, ms);
  return up ? frame : null;
}
