// The browser runner's page in Debian's headless Chromium (playwright-core, pinned here, drives it): a
// browser without WebAssembly told why the page cannot start; the level screen drawn, with no isolation;
// the browser's back and the exit dialog ("No" stays, "Yes" closes the hub); the keyboard's ring, the host
// menu over a game and the exit dialog there; a level played to its end through the bridge and the next
// opened; progress and packages kept across a reload, the games played from storage with the server
// stopped; a tap on a phone, and a phone held upright and turned.
//
//   node page_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import fs from 'node:fs';
import path from 'node:path';
import {
  box, browserFrames, check, drawn, finish, focus, frames, freshWork, key, launch, makeContent, picture, press,
  restingBox, shown, startServer, until, work, gameFrame,
} from './harness.mjs';

// Level 3 is a game of another maker's, wrapped: its page does not speak the bridge, so the hub puts its own
// home control over it (on the top layer, above the game's frame).
freshWork();
fs.mkdirSync(path.join(work, 'plain'));
fs.writeFileSync(path.join(work, 'plain', 'index.html'),
                 '<!doctype html><title>Plain</title><body style="margin:0;background:#fff"><p>A plain page</p>');
makeContent(['--wrap', path.join(work, 'plain'), '--level', '3', '--name', 'Plain']);

// The canvas's pixels (RGBA) in a box given on a 1280 x 576 screen, scaled to the canvas's size.
async function pixels(page, box) {
  return page.evaluate((box) => {
    const canvas = document.getElementById('hub');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const c = copy.getContext('2d');
    c.drawImage(canvas, 0, 0);
    const sx = copy.width / 1280, sy = copy.height / 576;
    return Array.from(c.getImageData(box[0] * sx, box[1] * sy, box[2] * sx, box[3] * sy).data);
  }, box);
}

// How many colours the canvas shows (a blank one shows one).
async function colours(page) {
  const d = await pixels(page, [0, 0, 1280, 576]);
  const seen = new Set();
  for (let i = 0; i < d.length; i += 4 * 7) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
  return seen.size;
}

// How many warm yellow pixels (the ring the level screen puts around the level to play next) lie around
// level 2's button.
async function nextLevelRing(page) {
  const d = await pixels(page, [378, 155, 182, 182]);
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 150 && d[i + 2] < 120) n++;
  return n;
}

// The share of sampled pixels that differ between two pictures of the canvas.
function differing(a, b) {
  let n = 0, all = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i += 4 * 13, all++)
    if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 48) n++;
  return n / Math.max(1, all);
}

// Waits until no package has been asked for during `quiet` ms and the data folder is written back.
async function settled(page, requests, quiet) {
  for (let last = requests.length, since = Date.now(); Date.now() - since < quiet;) {
    await page.waitForTimeout(250);
    if (requests.length !== last) { last = requests.length; since = Date.now(); }
  }
  await page.waitForFunction(() => !Module.qmSyncing && Module.qmSynced > 0, null, { timeout: 30000 });
}

const noGameFrame = (page, ms) => until(() => !page.frames().some((f) => f.url().includes('/web/files/')), ms);

// The house ad's frame once the walkthrough control (pressed again while the ad is still loading) plays it, or
// null.
async function adFrame(page) {
  let ad = null;
  await until(async () => {
    if (!(await shown(page, 'Canvas/Host_Menu'))) await key(page, 'F10');
    await press(page, 'Canvas/Host_Menu/Walkthrough_Ad');
    await until(() => (ad = page.frames().find((f) => f.url().includes('/web/ad/')) || null), 1000);
    return ad !== null;
  }, 30000);
  return ad;
}

// Where the layout's buttons are on a 1280 x 576 screen (the level screen's first three levels, the exit
// dialog's "No"), scaled to the viewport's size.
const spots = { level1: [285, 245], level2: [469, 245], level3: [653, 245], exitNo: [520, 375] };
function at(name, viewport) {
  return [spots[name][0] * viewport.width / 1280, spots[name][1] * viewport.height / 576];
}

let { child, base } = await startServer();
const browser = await launch();
try {
  // A phone held sideways: a tap on the first level plays it in a frame of the page.
  const phoneSize = { width: 844, height: 390 };
  const phone = await browser.newContext({ viewport: phoneSize, hasTouch: true, isMobile: true });
  const tapped = await phone.newPage();
  await tapped.goto(base + '/web/');
  await drawn(tapped);
  // Level 1 installed first: a tap before that plays its page from the server, which is not what is checked.
  await tapped.waitForFunction(() => FS.analyzePath('/data/Game1/index.html').exists, null, { timeout: 120000 });
  let game = null;
  for (let i = 0; i < 10 && !game; i++) {  // a tap that came before the level screen took input goes again
    await tapped.touchscreen.tap(...at('level1', phoneSize));
    game = await gameFrame(tapped, 1, 3000);
  }
  check(game !== null, 'a tap on a level on a phone-sized landscape screen plays it');
  await tapped.close();

  // Held upright, then turned sideways: the level screen is laid out for each shape, its controls inside the
  // screen and a fingertip (44 CSS px) each way, as the page's own boxes of them say.
  const upright = await phone.newPage();
  await upright.setViewportSize({ width: 390, height: 844 });
  await upright.goto(base + '/web/');
  await drawn(upright);
  check(await until(() => shown(upright, 'Canvas/Levels'), 60000), 'the level screen shows on a phone held upright');
  const fingertip = async (what) => {
    const screen = upright.viewportSize();
    for (const p of ['Canvas/Levels/Music', 'Canvas/Levels/Permissions_btn',
                     'Canvas/Levels/Strip/Viewport/Content/Game1']) {
      const b = await restingBox(upright, p);
      check(b !== null && b[2] >= 44 && b[3] >= 44 && b[0] >= 0 && b[1] >= 0 && b[0] + b[2] <= screen.width &&
            b[1] + b[3] <= screen.height, what + ': ' + p + ' inside the screen and 44 px or more (' + b + ')');
    }
  };
  await fingertip('held upright');
  await picture(upright, 'phone-upright');
  await upright.setViewportSize({ width: 844, height: 390 });
  // Sideways, the settings button sits right of the middle again (upright it is at the left edge).
  const settingsRight = async () => {
    const b = await box(upright, 'Canvas/Levels/Permissions_btn');
    return b !== null && b[0] > 300;
  };
  check(await until(settingsRight), 'turned sideways, the level screen is laid out for a landscape screen');
  await fingertip('turned sideways');
  await picture(upright, 'phone-turned');
  // A game opened sideways, the phone turned upright: its frame still fills the page, and again once the host
  // menu (the menu key, twice) has collapsed and restored it with the new screen's box.
  await upright.waitForFunction(() => FS.analyzePath('/data/Game1/index.html').exists, null, { timeout: 120000 });
  await press(upright, 'Canvas/Levels/Strip/Viewport/Content/Game1');
  const played = await gameFrame(upright, 1, 30000);
  check(played !== null, 'a level opens on the turned phone');
  if (played) {
    await upright.setViewportSize({ width: 390, height: 844 });
    const fills = () => upright.evaluate(() => [...document.querySelectorAll('#games iframe')].some((f) => {
      const r = f.getBoundingClientRect();
      return f.style.display !== 'none' && Math.abs(r.left) < 2 && Math.abs(r.top) < 2 &&
             Math.abs(r.width - innerWidth) < 2 && Math.abs(r.height - innerHeight) < 2;
    }));
    check(await until(fills), 'turned upright, the game still fills the page');
    await key(upright, 'F10');
    await key(upright, 'F10');
    check(await until(fills), 'and again after the host menu closed over it');
  }
  await phone.close();

  // A browser without WebAssembly: the page says so, on the page, instead of staying blank.
  const bare = await browser.newContext({ viewport: phoneSize });
  await bare.addInitScript(() => { delete window.WebAssembly; });
  const refused = await bare.newPage();
  await refused.goto(base + '/web/');
  const told = await until(() => refused.evaluate(() => getComputedStyle(document.getElementById('failed')).display === 'block'));
  const why = await refused.evaluate(() => document.getElementById('failed').innerText);
  check(told && why.includes('WebAssembly'), 'without WebAssembly the page says it cannot start and why (' +
        why.replace(/\n+/g, ' ') + ')');
  await bare.close();

  const size = { width: 1280, height: 576 };
  const context = await browser.newContext({ viewport: size });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  const warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning' || m.type() === 'error') warnings.push(m.text()); });
  const packages = [];
  page.on('request', (r) => { if (r.url().includes('/packages/')) packages.push(r.url()); });

  const loaded = Date.now();
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  console.log('first picture ' + (Date.now() - loaded) + ' ms after the page was asked for');
  await drawn(page);
  const n = await colours(page);
  check(n > 20, 'the level screen is drawn (' + n + ' colours)');
  const isolation = await page.evaluate(() => [self.crossOriginIsolated, typeof SharedArrayBuffer]);
  check(isolation.join() === 'false,undefined' && !warnings.some((w) => w.includes('Blocking on the main thread')),
        'the hub starts with no cross-origin isolation and no shared memory, and blocks nothing (' +
        isolation.join(', ') + ')');
  await picture(page, 'levels');
  await settled(page, packages, 3000);
  const installed = packages.length;
  check(installed > 0, 'the first start installs packages (' + installed + ' asked for)');

  const ringBefore = await nextLevelRing(page);

  // The browser's back is the hub's back key: on the level screen it asks whether to leave; "No" stays.
  const screen = await pixels(page, [0, 0, 1280, 576]);
  await page.goBack();
  // The dialog shown and at rest before its picture is taken (a picture of the canvas is slow to fetch).
  await until(() => shown(page, 'Canvas/Exit_mc'));
  await restingBox(page, 'Canvas/Exit_mc/No_btn');
  let asked = 0;
  await until(async () => (asked = differing(screen, await pixels(page, [0, 0, 1280, 576]))) > 0.3);
  await picture(page, 'exit-dialog');
  check(asked > 0.3 && page.url().endsWith('/web/'), 'the browser\'s back asks whether to leave, on the page (' +
        Math.round(asked * 100) + '% of the picture changed)');
  await page.mouse.click(...at('exitNo', size));
  await until(async () => !(await shown(page, 'Canvas/Exit_mc')));
  await frames(page);
  let stayed = 1;
  await until(async () => (stayed = differing(screen, await pixels(page, [0, 0, 1280, 576]))) < 0.05);
  check(stayed < 0.05, '"No" closes the exit dialog (' + Math.round(stayed * 100) + '% differs from before)');

  // The keyboard, as on the desktop: the arrows move the ring over the level screen, Enter opens the level.
  await key(page, 'ArrowRight');
  const firstRing = await focus(page);
  await key(page, 'ArrowRight');
  await key(page, 'ArrowLeft');
  check(firstRing.endsWith('/Content/Game1') && (await focus(page)) === firstRing,
        'the arrow keys move the ring among the levels (' + firstRing + ')');
  await key(page, 'Enter');
  game = await gameFrame(page, 1, 10000);
  check(game !== null, 'Enter on the ring opens level 1 from the data folder in a frame');
  if (game) {
    await game.waitForFunction(() => window.__qm_calls.length > 0, null, { timeout: 10000 }).catch(() => {});
    const calls = await game.evaluate(() => JSON.stringify([window.__qm_calls, window.__qm_sent]));
    check(calls.includes('coin_update_call(50)'), 'the hub speaks to the game (' + calls + ')');
    check(calls.includes('game_init'), 'the game speaks to the hub');
    // A game's page on the server (played before its package is installed) loads through the service
    // worker too, and gets the send function as the data folder's pages do.
    const served = await page.evaluate(async (address) => {
      const f = document.createElement('iframe');
      f.src = window.qmFrames.urlOf(address);
      f.style.display = 'none';
      const loaded = new Promise((r) => f.addEventListener('load', r));
      document.body.appendChild(f);
      await loaded;
      const answer = [typeof f.contentWindow.__qm_send, f.contentDocument.title, new URL(f.src).pathname];
      f.remove();
      return answer;
    }, base + '/pages/Game2/index.html');
    check(served[0] === 'function' && served[1] !== '',
          'a game\'s page on the server gets the send function too (' + served.join(', ') + ')');
    await page.waitForFunction(() => [...document.querySelectorAll('#games iframe')]
      .some((f) => f.style.display === 'block' && getComputedStyle(f).opacity === '1'), null, { timeout: 5000 })
      .catch(() => {});
    await picture(page, 'game');

    // Over the game (its frame has the keys): the menu key opens the host menu, the arrows move in it, the
    // menu key goes back; Escape asks whether to leave and "No" stays in the game.
    await game.focus('body').catch(() => {});
    await key(page, 'F10');
    check(await until(() => shown(page, 'Canvas/Host_Menu')), 'the menu key over a game opens the host menu');
    await key(page, 'ArrowRight');
    check((await focus(page)) === 'Canvas/Host_Menu/Host_Home_btn', 'the ring goes to the host menu\'s controls (' +
          (await focus(page)) + ')');
    await picture(page, 'host-menu');
    await key(page, 'F10');
    check(await until(async () => !(await shown(page, 'Canvas/Host_Menu'))) && await gameFrame(page, 1, 2000) !== null,
          'the menu key again goes back to the game');
    await game.focus('body').catch(() => {});
    await key(page, 'Escape');
    check(await until(() => shown(page, 'Canvas/Exit_mc')), 'Escape over a game asks whether to leave');
    await key(page, 'ArrowDown');
    check((await focus(page)) === 'Canvas/Exit_mc/No_btn', 'the ring starts on "No"');
    await key(page, 'Enter');
    check(await until(async () => !(await shown(page, 'Canvas/Exit_mc'))), '"No" goes back to the game');

    // The host menu's walkthrough control plays network A's rewarded house ad in a frame above everything;
    // watched to its end, it unlocks the walkthrough.
    await key(page, 'F10');
    const ad = await adFrame(page);
    check(ad !== null, 'the walkthrough control plays a house ad in a frame of the page');
    if (ad) {
      const top = await page.evaluate(() => {
        const el = document.querySelector('#ads iframe'), r = el.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === el;
      });
      check(top, 'the ad lies above everything on the page');
      await ad.waitForFunction(() => document.getElementById('name').textContent !== '', null, { timeout: 5000 })
        .catch(() => {});
      await picture(page, 'house-ad');
      check(!(await shown(page, 'Canvas/Host_Menu/Walkthrough')), 'the walkthrough is locked while the ad plays');
      await ad.waitForFunction(() => getComputedStyle(document.getElementById('close')).display === 'block', null,
                               { timeout: 20000 }).catch(() => {});
      await ad.click('#close').catch(() => {});
      const unlocked = await until(() => shown(page, 'Canvas/Host_Menu/Walkthrough'));
      check(unlocked && !(await shown(page, 'Canvas/Host_Menu/Walkthrough_Ad')),
            'the ad watched to its end unlocks the walkthrough');
      check(await page.evaluate(() => !document.querySelector('#ads iframe')), 'the ad\'s frame goes');
    }
    if (await shown(page, 'Canvas/Host_Menu')) await key(page, 'F10');
    await game.evaluate(() => window.__qm_solve(20));
    check(await noGameFrame(page, 30000), 'the level ends and its frame goes');
    const next = await restingBox(page, 'Canvas/Game_Complete_Menu/Next_Level');
    check(next !== null, 'the completion dialog offers the next level');
    await picture(page, 'complete');
    if (next) await page.mouse.click(next[0] + next[2] / 2, next[1] + next[3] / 2);
    check(await gameFrame(page, 2, 10000) !== null, 'the next level opens from the completion dialog');
  }

  // Progress and packages are kept across a reload; with the server gone the games still play.
  await page.waitForFunction(() => !Module.qmSyncing, null, { timeout: 30000 });
  const config = page.waitForResponse((r) => r.url().includes('remote-config'), { timeout: 60000 }).catch(() => null);
  await page.reload();
  await drawn(page);
  // Once the configuration is in, the hub decides what to download within a few frames of reading it.
  await config;
  await until(async () => await nextLevelRing(page) > 200);
  await frames(page, 60);
  check(packages.length === installed, 'after a reload no package is downloaded again (' +
        (packages.length - installed) + ' asked for)');
  const ringAfter = await nextLevelRing(page);
  await picture(page, 'reloaded');
  check(ringBefore < 20 && ringAfter > 200, 'after a reload level 2 is still the one to play next (its ring: ' +
        ringBefore + ' pixels before level 1 was played, ' + ringAfter + ' after the reload)');
  child.kill();
  await new Promise((r) => child.once('exit', r));
  await page.mouse.click(...at('level2', size));
  check(await gameFrame(page, 2, 10000) !== null, 'after a reload, with the server stopped, a level plays from ' +
        'storage');

  // The host menu's home control goes back to the level screen.
  await key(page, 'F10');
  await key(page, 'ArrowRight');
  await key(page, 'Enter');
  check(await until(() => shown(page, 'Canvas/Levels')) && await noGameFrame(page, 5000), 'the host menu\'s home ' +
        'control goes back to the level screen');

  // Over a wrapped game the hub's home control lies above the game's frame, drawn and taking the click there.
  await page.mouse.click(...at('level3', size));
  let plain = null;
  await until(() => (plain = page.frames().find((f) => f.url().includes('/web/files/data/Game3/')) || null));
  const home = plain && await restingBox(page, 'Overlay/Game_Controls/Game_Home_btn');
  check(plain !== null && home !== null, 'a wrapped game plays with the hub\'s home control shown');
  if (home) {
    await picture(page, 'wrapped-game');
    const under = await page.evaluate((b) => document.elementFromPoint(b[0] + b[2] / 2, b[1] + b[3] / 2).tagName, home);
    const shot = await page.screenshot({ clip: { x: home[0], y: home[1], width: home[2], height: home[3] } });
    check(under === 'DIV' && shot.length > 0, 'the home control lies above the game\'s frame (' + under + ')');
    await page.mouse.click(home[0] + home[2] / 2, home[1] + home[3] / 2);
    check(await until(() => shown(page, 'Canvas/Host_Menu')), 'a click on it opens the host menu');
    await key(page, 'ArrowRight');
    await key(page, 'Enter');
  }
  await page.goBack();
  check(await until(() => shown(page, 'Canvas/Exit_mc')), 'at the level screen the browser\'s back asks whether to ' +
        'leave');
  await key(page, 'ArrowDown');
  await key(page, 'ArrowRight');
  check((await focus(page)) === 'Canvas/Exit_mc/Yes_btn', 'the ring goes from "No" to "Yes"');
  await page.keyboard.press('Enter');  // the hub runs no frame after it: no key() here
  await until(() => page.evaluate(() => getComputedStyle(document.getElementById('closed')).display === 'block'));
  const closed = await page.evaluate(() => [getComputedStyle(document.getElementById('closed')).display,
                                            Module.qmFrames]);
  await browserFrames(page, 20);
  const later = await page.evaluate(() => Module.qmFrames);
  check(closed[0] === 'block' && later === closed[1], '"Yes" closes the hub (the page says so, no frame runs)');
  await context.close();
} finally {
  await browser.close();
  child.kill();
}
finish();
