// The page's core path in one engine (Firefox ESR or WebKitGTK; Chromium runs page_test.mjs's every case):
// the level screen drawn, level 1 played to its end through the bridge on the games' origin (the test
// speaks to the game in its frame, as a player's page cannot), progress and packages kept across a reload,
// and an installed level played with the server stopped (the games' origin's worker then serves its host
// page and the game's files). The page is served with no isolation headers, as any static host serves it.
//
//   node engines_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR ENGINE
import path from 'node:path';
import { check, finish, freshWork, makeContent, openEngine, startServer, until, work } from './harness.mjs';

const engine = process.argv[5];
const size = { width: 1280, height: 576 };
// The level screen's buttons on a 1280 x 576 viewport.
const spots = { level1: [285, 245], level2: [469, 245] };

// Inside the page: how many colours the canvas shows (a blank one shows one).
const colours = () => {
  const canvas = document.getElementById('hub'), copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  const c = copy.getContext('2d');
  c.drawImage(canvas, 0, 0);
  const d = c.getImageData(0, 0, copy.width, copy.height).data, seen = new Set();
  for (let i = 0; i < d.length; i += 4 * 7) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
  return seen.size;
};
// The hub plays level N's page from the data folder (its state), and that page is up in its frame, on
// whatever origin the hub plays games (the game's solver hook is there).
const opened = (n) => Object.values(window.qmFrames ? qmFrames.frames : {})
  .some((f) => f.address === '/data/Game' + n + '/index.html');
const gameUp = async (page, n) => await page.evaluate(opened, n).catch(() => false) &&
  await page.inFrame('/web/files/data/Game' + n + '/', () => typeof window.__qm_solve === 'function').catch(() => false);
const noGame = () => !Object.values(qmFrames.frames).some((f) => f.address.startsWith('/data/'));
const drawn = () => window.Module && Module.qmFirstPicture && (Module.qmFrames > 30 || Module.qmResting);

freshWork();
makeContent();
let { child, base } = await startServer();
const page = await openEngine(engine, size);
const shot = (name) => page.screenshot(path.join(work, engine + '-' + name + '.png')).catch(() => {});
try {
  const asked = Date.now();
  await page.goto(base + '/web/');
  const started = await page.waitFor(drawn, null, 90000);
  const failure = await page.evaluate(() => window.qmStartFailure || '').catch(() => '');
  check(started, engine + ': the hub starts (' + (started ? (Date.now() - asked) + ' ms to the level screen'
                                                           : 'the page says: ' + failure) + ')');
  const isolated = await page.evaluate(() => [self.crossOriginIsolated === true, typeof SharedArrayBuffer]);
  check(!isolated[0], engine + ': the page is not cross-origin isolated (SharedArrayBuffer: ' + isolated[1] + ')');
  const n = started ? await page.evaluate(colours) : 0;
  check(n > 20, engine + ': the level screen is drawn (' + n + ' colours)');
  await shot('levels');
  const complete = 'Canvas/Levels/Strip/Viewport/Content/Game1/complete';
  const completeBefore = started && await page.evaluate((p) => Module.qmShown(p), complete);

  // Level 1 played to its end: the hub opens it from storage once installed, and the game's solver sends the
  // bridge's completion.
  const installed = await page.waitFor(() => FS.analyzePath('/data/Game1/index.html').exists, null, 120000);
  let game = false;
  for (let i = 0; i < 10 && installed && !game; i++) {  // a click before the level screen took input goes again
    await page.click(...spots.level1);
    game = await until(() => gameUp(page, 1), 5000);
  }
  const where = game ? await page.inFrame('/web/files/data/Game1/', () => location.origin) : '';
  const games = started ? await page.evaluate(() => qmFrames.gameOrigin()) : '';
  check(game && where === games && where !== new URL(base).origin,
        engine + ': a click on level 1 plays it from the data folder in a frame on the games\' origin (' + where + ')');
  if (game) {
    await page.inFrame('/web/files/data/Game1/', () => window.__qm_solve(20));
    const ended = await page.waitFor(noGame, null, 30000);
    const offered = ended && await page.waitFor(() => Module.qmShown('Canvas/Game_Complete_Menu/Next_Level'), null, 20000);
    check(offered, engine + ': the level ends, its frame goes and the completion dialog offers the next level');
    await shot('complete');
  }

  // Progress and packages kept across a reload: level 1 shows as completed. Then, with the server stopped,
  // level 2 plays from storage.
  await page.waitFor(() => FS.analyzePath('/data/Game2/index.html').exists && !Module.qmSyncing && Module.qmSynced > 0,
                     null, 120000);
  await page.reload();
  const again = await page.waitFor(drawn, null, 60000);
  const kept = again && await page.waitFor((p) => Module.qmShown(p), complete, 30000);
  await shot('reloaded');
  check(!completeBefore && kept, engine + ': level 1, not completed on the first start, still shows as completed ' +
        'after a reload');
  child.kill();
  await new Promise((r) => child.once('exit', r));
  child = null;
  let offline = false;
  for (let i = 0; i < 10 && !offline; i++) {
    await page.click(...spots.level2);
    offline = await until(() => gameUp(page, 2), 5000);
  }
  await shot('offline-game');
  check(offline, engine + ': with the server stopped, an installed level plays from storage');
} finally {
  await page.close().catch(() => {});
  if (child) child.kill();
}
finish();
