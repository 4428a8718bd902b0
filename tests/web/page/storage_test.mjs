// The browser runner's storage, tabs, clipboard and back, in Debian's Chromium run as a process of this test's
// own (so that it can be killed, not closed): the write-back stores the folder as it was when it began,
// whatever happens to the folder before IndexedDB answers, and one that storage refuses is tried again until
// it goes through, with one warning; the console's "Copy all" reaches the browser's
// clipboard; persistent storage is asked for once a level is completed, once; a second tab offers to take
// the hub over and gets the first tab's last changes; back after "Yes" goes where the player came from; and
// the browser killed during a first install and during a level completion never leaves a save recording a
// game whose tree storage lacks.
//
//   node storage_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR SAVE_TOOL
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import {
  browserFrames, check, drawn, finish, freshWork, frames, key, makeContent, picture, press, restingBox, shown,
  startServer, until, work, gameFrame,
} from './harness.mjs';

const saveTool = process.argv[5];
freshWork();
makeContent();
fs.writeFileSync(path.join(work, 'content', 'before.html'), '<!doctype html><title>Before</title><p>Before</p>');

// Chromium on a profile folder of its own, reached over its debugging port; `kill` ends every process of it
// at once (SIGKILL to its process group), as a crash or a power cut would.
async function openBrowser(profile, initScript) {
  fs.mkdirSync(profile, { recursive: true });
  const portFile = path.join(profile, 'DevToolsActivePort');
  fs.rmSync(portFile, { force: true });
  const child = spawn('/usr/bin/chromium', ['--headless=new', '--no-sandbox', '--remote-debugging-port=0',
                                            '--user-data-dir=' + profile, '--no-first-run', 'about:blank'],
                      { detached: true, stdio: 'ignore' });
  const exited = new Promise((r) => child.once('exit', r));
  await until(() => fs.existsSync(portFile) && fs.readFileSync(portFile, 'utf8').split('\n').length > 1, 60000);
  const [port, where] = fs.readFileSync(portFile, 'utf8').split('\n');
  const browser = await chromium.connectOverCDP('ws://127.0.0.1:' + port + where);
  const context = browser.contexts()[0];
  let killed = null;
  const kill = () => (killed ??= (async () => {
    try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone already */ }
    await exited;
  })());
  await context.exposeBinding('qmKillNow', () => { kill(); });
  if (initScript) await context.addInitScript(initScript);
  return { context, kill, killed: () => killed };
}

// Watches what the page puts into IndexedDB: a transaction that puts a game's install marker is marked, and
// `window.qmKillWhen(key, transaction)`, when set and true for a put, has the browser killed at once (the
// transaction is then on its way, or not yet committed). Also counts asks for persistent storage, with a
// browser that never keeps it unasked.
const watch = () => {
  window.qmPersistAsks = 0;
  if (navigator.storage && navigator.storage.persist) {
    const persist = navigator.storage.persist.bind(navigator.storage);
    navigator.storage.persist = () => { window.qmPersistAsks++; return persist(); };
    navigator.storage.persisted = () => Promise.resolve(false);
  }
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (value, k) {
    const request = put.apply(this, arguments);
    const name = String(k);
    if (/^\/data\/Game\d+\/\.installed$/.test(name)) this.transaction.qmInstalls = true;
    if (window.qmKillWhen && window.qmKillWhen(name, this.transaction)) {
      window.qmKillWhen = null;
      window.qmKillNow();
    }
    return request;
  };
};

// What storage holds, read from a page of the hub's origin that is not the hub: every path, and the save.
async function stored(context, base) {
  const page = await context.newPage();
  await page.goto(base + '/before.html');
  const held = await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/data');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); resolve({ keys: [], save: null }); return; }
      const store = db.transaction('FILE_DATA').objectStore('FILE_DATA');
      const keys = store.getAllKeys(), save = store.get('/data/Quillmoor.txt');
      store.transaction.oncomplete = () => {
        db.close();
        resolve({ keys: keys.result.map(String), save: save.result ? Array.from(save.result.contents) : null });
      };
    };
  }));
  await page.close();
  return held;
}

// The games the stored save records as installed whose tree storage lacks (its page or its install marker).
function saveAhead(held) {
  if (!held.save) return { recorded: 0, missing: [] };
  const file = path.join(work, 'stored-save.txt');
  fs.writeFileSync(file, Buffer.from(held.save));
  const record = JSON.parse(execFileSync(saveTool, ['show', file], { encoding: 'utf8' }));
  const keys = new Set(held.keys), missing = [];
  let recorded = 0;
  (record.current_game_version || []).forEach((version, n) => {
    if (n < 1 || !(version > 0)) return;
    recorded++;
    if (!keys.has('/data/Game' + n + '/.installed') || !keys.has('/data/Game' + n + '/index.html')) missing.push(n);
  });
  return { recorded, missing, record };
}

// Level N's button pressed (where the first row lies on a 1280 x 576 screen) until its game's frame is up,
// once the game is installed (a press before the level screen takes input goes again).
const size = { width: 1280, height: 576 };
async function playLevel(page, n) {
  await page.waitForFunction((n) => FS.analyzePath('/data/Game' + n + '/index.html').exists, n, { timeout: 120000 });
  for (let i = 0; i < 10; i++) {
    await page.mouse.click(285 + 184 * (n - 1), 245);
    const game = await gameFrame(page, n, 3000);
    if (game) return game;
  }
  return null;
}

// A page of the hub at the layout's size, its errors printed.
async function hubPage(context, before) {
  const page = await context.newPage();
  await page.setViewportSize(size);
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  if (before) await page.goto(base + '/before.html');
  page.goto(base + '/web/').catch(() => null);
  await page.waitForURL('**/web/');
  return page;
}

const note = (page) => page.evaluate(() => document.getElementById('qm-tab-note')?.textContent || '');
const synced = (page) => page.evaluate(() => Module.qmSynced || 0);
const settled = (page) => page.waitForFunction(() => Module.qmSynced > 0 && !Module.qmSyncing, null, { timeout: 60000 });

const { child: server, base } = await startServer();
let open = null;
try {
  // One browser for the tabs, the clipboard, persistent storage and back.
  open = await openBrowser(path.join(work, 'profile-tabs'), watch);
  const { context } = open;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  const first = await hubPage(context, true);
  await drawn(first);
  await settled(first);

  // The write-back stores the folder as it was when it began: a file made and another changed after it
  // began, before IndexedDB answered, are stored together or not at all (a save never beside half a tree).
  await until(() => first.evaluate(() => {
    if (Module.qmSyncing) return false;
    window.qmProbeFrom = Module.qmSynced;
    FS.writeFile('/data/probe-save', 'old');
    Module.qmWriteBack();
    FS.writeFile('/data/probe-tree', 'new');
    FS.writeFile('/data/probe-save', 'new');
    return true;
  }));
  await first.waitForFunction(() => Module.qmSynced > window.qmProbeFrom, null, { timeout: 30000 });
  const probes = await first.evaluate(() => new Promise((resolve) => {
    const store = IDBFS.dbs['/data'].transaction('FILE_DATA').objectStore('FILE_DATA');
    const save = store.get('/data/probe-save'), tree = store.get('/data/probe-tree');
    store.transaction.oncomplete = () => resolve([save.result, tree.result].map(
      (r) => (r ? new TextDecoder().decode(r.contents) : null)));
  }));
  check((probes[0] === 'old' && probes[1] === null) || (probes[0] === 'new' && probes[1] === 'new'),
        'a write-back stores the folder of one moment (the save "' + probes[0] + '", the tree "' + probes[1] + '")');
  await first.evaluate(() => { FS.unlink('/data/probe-save'); FS.unlink('/data/probe-tree'); });

  // Storage that refuses three write-backs in a row: one warning, tried again after waits, then stored.
  const warnings = [];
  first.on('console', (m) => { if (m.text().includes('cannot write the data folder back')) warnings.push(m.type()); });
  await first.evaluate(() => {
    window.qmRefusals = 3;
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function () {
      if (window.qmRefusals > 0 && arguments[1] === 'readwrite') {
        window.qmRefusals--;
        throw new DOMException('refused by the test', 'QuotaExceededError');
      }
      return transaction.apply(this, arguments);
    };
  });
  await first.waitForFunction(() => !Module.qmSyncing, null, { timeout: 30000 });
  await first.evaluate(() => {
    window.qmProbeFrom = Module.qmSynced;
    FS.writeFile('/data/probe-retry', 'kept');
    Module.qmWriteBack();
  });
  await first.waitForFunction(() => Module.qmSynced > window.qmProbeFrom && !Module.qmSyncing, null, { timeout: 30000 });
  const retried = await first.evaluate(() => new Promise((resolve) => {
    const get = IDBFS.dbs['/data'].transaction('FILE_DATA').objectStore('FILE_DATA').get('/data/probe-retry');
    get.onsuccess = () => resolve([Module.qmSyncFailures, get.result ? new TextDecoder().decode(get.result.contents) : null]);
  }));
  check(retried[0] >= 3 && retried[1] === 'kept' && warnings.length === 1 && warnings[0] === 'warning',
        'a refused write-back is tried again until it goes through (' + retried[0] + ' failures, ' +
        warnings.length + ' warning)');
  await first.evaluate(() => FS.unlink('/data/probe-retry'));

  // No progress yet: nothing asked. A level played to its end asks for persistent storage, and the next
  // write-back (the next level opened) does not ask again. The console's "Copy all", shown while the level
  // ends, puts its lines on the browser's clipboard.
  check(await first.evaluate(() => window.qmPersistAsks) === 0, 'no persistent storage is asked for before ' +
        'progress exists');
  await first.evaluate(() => navigator.clipboard.writeText('nothing copied yet'));
  const game = await playLevel(first, 1);
  check(game !== null, 'level 1 plays');
  if (game) {
    // Pressed again only when the last press was handled without showing it (the game's page not yet
    // listening for keys, say): the key toggles the console.
    check(await until(async () => (await shown(first, 'Overlay/Console')) || (await key(first, 'Backquote'), false)),
          'the console key shows the console on the page');
    await game.evaluate(() => window.__qm_solve(20));
    check(await restingBox(first, 'Canvas/Game_Complete_Menu/Next_Level') !== null, 'level 1 is completed');
    check(await until(() => first.evaluate(() => window.qmPersistAsks === 1)),
          'the completion asks for persistent storage');
    check(await restingBox(first, 'Overlay/Console/Header/Copy') !== null, 'the console\'s "Copy all" is there');
    // The console holds what was logged while it was open, which depends on the machine's pace: a line of
    // the hub's own (play_RV_Ad logs one) makes sure it has one to copy.
    check(await first.evaluate(() => Module.qmCall('', 'play_RV_Ad')), 'the hub logs a line while the console is open');
    let copied = '';
    await until(async () => {  // pressed again while a press has not reached the hub yet
      await press(first, 'Overlay/Console/Header/Copy');
      await frames(first, 2);
      return (copied = await first.evaluate(() => navigator.clipboard.readText())) !== 'nothing copied yet';
    });
    const lines = copied.split('\n').filter((l) => l !== '');
    check(lines.length > 0 && lines.every((l) => /^(\d+\.\d\d (log|warning|error): |\(\d+ earlier lines dropped\))/.test(l)),
          '"Copy all" puts the console\'s lines on the browser\'s clipboard (' + copied.split('\n').length +
          ' lines, the first "' + copied.split('\n')[0] + '"; the page copied ' +
          await first.evaluate(() => JSON.stringify(Module.qmCopied)).then((t) => (t || 'nothing').length) + ' characters)');
    await key(first, 'Backquote');
    await first.waitForFunction(() => FS.analyzePath('/data/Game2/index.html').exists, null, { timeout: 120000 });
    const from = await synced(first);
    const next = await restingBox(first, 'Canvas/Game_Complete_Menu/Next_Level');
    if (next) await first.mouse.click(next[0] + next[2] / 2, next[1] + next[3] / 2);
    check(await gameFrame(first, 2) !== null, 'the next level opens');
    await first.waitForFunction((from) => Module.qmSynced > from && !Module.qmSyncing, from, { timeout: 30000 });
    check(await first.evaluate(() => window.qmPersistAsks) === 1, 'persistent storage is asked for once');
    await key(first, 'F10');  // the host menu over level 2, whose home control goes back to the levels
    await key(first, 'ArrowRight');
    await key(first, 'Enter');
  }

  // A second tab says the hub is open in another and runs none; "Play here" stops the first tab's hub, which
  // writes its folder back (a change no crash-safe write announced included) and says so; the second then
  // starts with that folder.
  const second = await hubPage(context, true);
  check(await until(async () => (await note(second)).includes('open in another tab')),
        'a second tab says the hub is open in another tab');
  await picture(second, 'other-tab');
  await frames(first, 2);
  check(await second.evaluate(() => !Module.qmFirstPicture && !Module.qmFrames), 'the second tab runs no hub');
  await first.evaluate(() => FS.writeFile('/data/probe-last', 'the first tab\'s last change'));
  await second.click('#qm-tab-note button');
  check(await until(async () => (await note(first)).includes('now open in another tab')),
        'taken over, the first tab says the hub is now open in another tab');
  await first.bringToFront();  // a tab in the background gets no animation frames
  const stoppedAt = await first.evaluate(() => Module.qmFrames);
  await browserFrames(first, 20);
  check(await first.evaluate((n) => Module.qmFrames === n && document.querySelectorAll('iframe').length === 0,
                             stoppedAt), 'the first tab\'s hub runs no frame and holds no game');
  await second.bringToFront();
  await drawn(second);
  check(await second.evaluate(() => FS.analyzePath('/data/probe-last').exists && Module.qmHolder === true),
        'the second tab runs the hub with the first tab\'s last change');
  await second.evaluate(() => FS.unlink('/data/probe-last'));

  // Back after "Yes" leaves the page for the one the player came from.
  await second.goBack();
  check(await until(() => shown(second, 'Canvas/Exit_mc')), 'back asks whether to leave');
  const yes = await restingBox(second, 'Canvas/Exit_mc/Yes_btn');
  if (yes) await second.mouse.click(yes[0] + yes[2] / 2, yes[1] + yes[3] / 2);
  check(await until(() => second.url().endsWith('/before.html')), '"Yes" goes back to where the player came from (' +
        second.url() + ')');
  await open.kill();

  // Killed during a first install (at the write-back that stores the first installed game with the save,
  // then at the third such one of the next run) and during a level completion (at the write-back of its
  // save): storage never holds a save recording a game whose tree it lacks, and the hub starts on it again.
  const profile = path.join(work, 'profile-kills');
  const arms = [
    ['the first installed game', (k, tx) => k === '/data/Quillmoor.txt' && tx.qmInstalls],
    ['the third installed game of the next start', (k, tx) => k === '/data/Quillmoor.txt' && tx.qmInstalls &&
                                                      (window.qmSeen = (window.qmSeen || 0) + 1) === 3],
  ];
  for (const [when, arm] of arms) {
    open = await openBrowser(profile, `(${watch})(); window.qmKillWhen = ${arm};`);
    await hubPage(open.context, false);
    await until(() => open.killed() !== null, 180000);
    await open.kill();
    open = await openBrowser(profile);
    const ahead = saveAhead(await stored(open.context, base));
    check(open.killed() === null && ahead.missing.length === 0, 'killed at ' + when + ': the save records ' +
          ahead.recorded + ' installed games, none without its tree (' + ahead.missing.join(' ') + ')');
    await open.kill();
  }
  open = await openBrowser(profile, watch);
  const page = await hubPage(open.context, false);
  await drawn(page);
  const level = await playLevel(page, 1);
  check(level !== null, 'after the kills level 1 plays');
  if (level) {
    await page.evaluate(() => { window.qmKillWhen = (k) => k === '/data/Quillmoor.txt'; });
    level.evaluate(() => window.__qm_solve(20)).catch(() => null);
    await until(() => open.killed() !== null, 60000);
  }
  await open.kill();
  open = await openBrowser(profile);
  const ahead = saveAhead(await stored(open.context, base));
  check(ahead.missing.length === 0 && ahead.record, 'killed during a level completion: the save reads and records ' +
        ahead.recorded + ' installed games, none without its tree (' + ahead.missing.join(' ') + ')');
  const again = await hubPage(open.context, false);
  await drawn(again);
  check(await until(() => shown(again, 'Canvas/Levels')), 'the hub starts again on what storage kept');
} finally {
  if (open) await open.kill();
  server.kill();
}
finish();
