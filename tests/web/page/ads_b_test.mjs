// Network B's house ads on the browser runner's page, in Debian's headless Chromium: with the remote
// configuration choosing network B for the walkthrough's rewarded ad, the ad plays in a frame above
// everything (the ad inspector's panel naming it network B's) and, watched to its end, unlocks the
// walkthrough; a banner request shows a 320x50 banner at the top left, and hiding it takes it away. The
// picture of the banner and the inspector's panel goes to the visual check (QM_VISUAL_DIR) as
// web-house-ad-b.png.
//
//   node ads_b_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import fs from 'node:fs';
import path from 'node:path';
import {
  check, finish, freshWork, key, launch, makeContent, picture, press, shown, size, startServer, until, work,
} from './harness.mjs';

freshWork();
makeContent();
// The configuration names network B for the rewarded ad (and the spreadsheet does not name network A).
const configFile = path.join(work, 'content', 'remote-config.json');
const config = JSON.parse(fs.readFileSync(configFile, 'utf8'));
config.Main_RV_Ad = 'netb';
fs.writeFileSync(configFile, JSON.stringify(config));

const { child, base } = await startServer({ args: ['--sheet-value', 'netb'] });

const call = (page, op) => page.evaluate((op) => Module.qmCall('', op), op);
// Whether the element the selector names is the topmost thing at its own centre.
const onTop = (page, selector) => page.evaluate((s) => {
  const el = document.querySelector(s), r = el.getBoundingClientRect();
  return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === el;
}, selector);
const inspectorText = (page) => page.evaluate(() => {
  const pre = document.querySelector('#ads .inspector pre');
  return pre ? pre.textContent : '';
});

const browser = await launch();
try {
  const page = await (await browser.newContext({ viewport: size })).newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  const unitRequests = [];
  page.on('request', (r) => { if (r.url().includes('/ads/b/unit')) unitRequests.push(r.url()); });
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture && Module.qmFrames > 30, null,
                             { timeout: 60000 });

  // A banner request: network B's banner, 320x50 at the top left, above everything; hidden, it goes.
  check(await call(page, 'RequestBanner'), 'the page calls the hub\'s banner request');
  // The banner's page has the report channel (in its frame: the ads' origin is not the page's).
  let banner = null;
  await until(async () => {
    const frame = page.frames().find((f) => f.url().includes('/web/ad/'));
    if (!frame || !(await frame.evaluate(() => window.__qm_ad === true).catch(() => false))) return false;
    banner = await page.evaluate(() => {
      const el = document.querySelector('#ads iframe.banner');
      return el ? el.getBoundingClientRect().toJSON() : null;
    });
    return banner !== null;
  }, 10000);
  check(banner && banner.x === 0 && banner.y === 0 && banner.width === 320 && banner.height === 50,
        'a banner request shows a 320x50 banner at the top left (' + JSON.stringify(banner) + ')');
  if (banner) check(await onTop(page, '#ads iframe.banner'), 'the banner lies above everything on the page');
  // The ad inspector over the level screen, with the banner: a picture for the visual check.
  await call(page, 'OpenAdInspector');
  const listed = await page.waitForFunction(() => {
    const pre = document.querySelector('#ads .inspector pre');
    return pre && pre.textContent.includes('banners on screen: qm-unit/') ? pre.textContent : null;
  }, null, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => '');
  check(listed !== '', 'the ad inspector\'s panel lists network B\'s banner on screen');
  await picture(page, 'house-ad-b');
  await page.click('#ads .inspector button').catch(() => {});
  await call(page, 'Hide_Banner_Ad');
  check(await page.evaluate(() => !document.querySelector('#ads iframe.banner')), 'hiding the banner takes it away');

  // Level 1 (once its package is in), then the host menu's walkthrough control plays network B's ad.
  // Clicked again until it opens: the first clicks come while its package is still on the way.
  let game = null;
  await until(async () => {
    await page.mouse.click(285, 245);
    return until(() => (game = page.frames().find((f) => f.url().includes('/web/files/data/Game1/')) || null), 1000);
  }, 30000);
  check(game !== null, 'level 1 opens in a frame');
  // The game's page is up (it has hooked in) before the host menu is asked for over it.
  if (game) await game.waitForFunction(() => typeof window.__qm_solve === 'function', null, { timeout: 20000 })
    .catch(() => {});
  await key(page, 'F10');
  let ad = null;
  await until(async () => {  // until network B's rewarded ad has loaded
    if (!(await shown(page, 'Canvas/Host_Menu'))) await key(page, 'F10');
    await press(page, 'Canvas/Host_Menu/Walkthrough_Ad');
    return until(() => (ad = page.frames().find((f) => f.url().includes('/web/ad/')) || null), 1000);
  }, 30000);
  check(ad !== null && unitRequests.length > 0, 'the walkthrough control plays a house ad of network B (' +
        unitRequests.length + ' unit requests)');
  if (ad) {
    check(await onTop(page, '#ads iframe.full'), 'the ad lies above everything on the page');
    check(!(await shown(page, 'Canvas/Host_Menu/Walkthrough')), 'the walkthrough is locked while the ad plays');
    // The ad inspector, a panel above the ad: network B has the ad on screen, network A nothing.
    await call(page, 'OpenAdInspector');
    const text = await page.waitForFunction(() => {
      const pre = document.querySelector('#ads .inspector pre');
      return pre && pre.textContent.includes('Network B') ? pre.textContent : null;
    }, null, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => '');
    const [a, b] = text.split('Network B');
    check(a !== undefined && b !== undefined && a.includes('on screen: nothing') && b.includes('on screen: an ad'),
          'the inspector lists both networks, network B\'s ad on screen:\n' + text);
    await page.click('#ads .inspector button').catch(() => {});
    check((await inspectorText(page)) === '', 'the inspector\'s close control closes it');

    await ad.waitForFunction(() => getComputedStyle(document.getElementById('close')).display === 'block', null,
                             { timeout: 20000 }).catch(() => {});
    await ad.click('#close').catch(() => {});
    const unlocked = await until(() => shown(page, 'Canvas/Host_Menu/Walkthrough'));
    check(unlocked && !(await shown(page, 'Canvas/Host_Menu/Walkthrough_Ad')),
          'network B\'s ad watched to its end unlocks the walkthrough');
    check(await page.evaluate(() => !document.querySelector('#ads iframe.full')), 'the ad\'s frame goes');
  }
} finally {
  await browser.close();
  child.kill();
}
finish();
