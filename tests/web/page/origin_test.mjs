// Games and house ads are someone else's pages: the browser runner plays them on origins other than its own
// (the content server's games' origin and its ads' origin, each on a port of its own), one page start for
// every case: an installed game plays there and speaks the bridge both ways; a frame of a third origin that
// posts bridge messages is not heard, while a game page the catalogue names there is, until its frame goes
// to a fourth origin; the game's page reaches neither the hub's page, nor its storage and save, nor another
// game's files; a flood of large and many messages is dropped with one
// line in the log (the longest stall it causes is printed, not judged); a house ad plays on the ads'
// origin and its report unlocks the walkthrough.
//
//   node origin_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  check, drawn, finish, frames, freshWork, key, launch, makeContent, press, restingBox, shown, startServer, until,
  work,
} from './harness.mjs';

freshWork();
makeContent();

// The third origin: at / a page that posts the hub bridge messages from a frame the hub did not open; under
// /pages/Game2/ level 2's own page (the games' runtime), which the catalogue names there.
const served = path.join(work, 'content', 'pages', 'Game2');
const stranger = http.createServer((req, res) => {
  const headers = { 'Cross-Origin-Resource-Policy': 'cross-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };
  const wanted = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  if (wanted.startsWith('/pages/Game2/')) {
    const file = path.join(served, path.normalize(wanted.slice('/pages/Game2/'.length)));
    const type = file.endsWith('.html') ? 'text/html; charset=utf-8' : file.endsWith('.js') ? 'text/javascript' : 'text/css';
    if (!file.startsWith(served + path.sep) || !fs.existsSync(file)) { res.writeHead(404, headers); res.end(); return; }
    res.writeHead(200, { ...headers, 'Content-Type': type });
    res.end(fs.readFileSync(file));
    return;
  }
  res.writeHead(200, { ...headers, 'Content-Type': 'text/html; charset=utf-8' });
  res.end('<!doctype html><script>window.posted = 0; for (const name of ["Home_btn", "game_end"]) {' +
          'parent.postMessage({ qm: "send", text: "Quillmoor_1?name=" + name }, "*");' +
          'parent.postMessage({ qm: "key", key: "F10" }, "*"); window.posted++; }</script>');
});
await new Promise((r) => stranger.listen(0, '127.0.0.1', r));
const strangerBase = 'http://127.0.0.1:' + stranger.address().port;
// A fourth origin, which the third's page goes to: its messages come from the hub's frame, not its origin.
const elsewhere = http.createServer((req, res) => stranger.emit('request', req, res));
await new Promise((r) => elsewhere.listen(0, '127.0.0.1', r));
const elsewhereBase = 'http://127.0.0.1:' + elsewhere.address().port;

// Level 2 is not installed (its package is nowhere) and plays from the third origin.
const configFile = path.join(work, 'content', 'remote-config.json');
const config = JSON.parse(fs.readFileSync(configFile, 'utf8'));
config.Games_Json.Game2.Game_Link = strangerBase + '/pages/Game2/index.html';
for (const zip of ['First_Zip', 'Second_Zip', 'Third_Zip']) config[zip].Game2.Zip_Link = '{{base}}/packages/nowhere.zip';
fs.writeFileSync(configFile, JSON.stringify(config));

const { child, base } = await startServer();
const browser = await launch();
const log = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 576 } });
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(base + '/web/');
  await drawn(page);
  const origins = await page.evaluate(() => [location.origin, Module.qmSettings.game_origin, Module.qmSettings.ad_origin]);
  const [hub, games, ads] = origins;
  check(new Set(origins).size === 3, 'the hub, its games and its ads are three origins (' + origins.join(', ') + ')');
  await page.waitForFunction(() => FS.analyzePath('/data/Game3/index.html').exists, null, { timeout: 120000 });

  // A frame the hub did not open, of a third origin: its bridge messages and keys change nothing.
  await page.evaluate((address) => {
    const f = document.createElement('iframe');
    f.src = address;
    document.body.appendChild(f);
  }, strangerBase + '/');
  const strangerFrame = await until(() => page.frames().some((f) => f.url().startsWith(strangerBase)));
  const posted = strangerFrame && await until(() => page.frames().find((f) => f.url().startsWith(strangerBase))
    .evaluate(() => window.posted === 2).catch(() => false));
  await frames(page, 10);
  check(posted && await shown(page, 'Canvas/Levels') && !(await shown(page, 'Canvas/Host_Menu')),
        'a third origin\'s frame posting "Home_btn", "game_end" and the menu key is not heard');

  // Level 1, installed: its page plays on the games' origin and the bridge works both ways.
  await page.mouse.click(285, 245);  // level 1's button
  let game = null;
  await until(async () => {
    game = page.frames().find((f) => f.url().includes('/web/files/data/Game1/')) || null;
    return game !== null && await game.evaluate(() => typeof window.__qm_solve === 'function').catch(() => false);
  }, 20000);
  check(game !== null && new URL(game.url()).origin === games, 'the installed level 1 plays on the games\' origin (' +
        (game ? game.url() : 'no frame') + ')');
  if (game) {
    await game.waitForFunction(() => window.__qm_calls.some((c) => c.startsWith('game_music_control')), null,
                               { timeout: 10000 }).catch(() => {});
    const calls = await game.evaluate(() => JSON.stringify([window.__qm_calls, window.__qm_sent]));
    check(calls.includes('coin_update_call(50)') && calls.includes('game_vfx_control(') && calls.includes('game_init'),
          'the game says game_init and the hub\'s calls reach it (' + calls + ')');

    // What a hostile page tries from there.
    const reach = await game.evaluate(async ([hub, n]) => {
      const out = {};
      try { out.module = typeof parent.Module; } catch (e) { out.module = 'refused'; }
      try { out.fs = typeof parent.FS; } catch (e) { out.fs = 'refused'; }
      out.databases = indexedDB.databases ? (await indexedDB.databases()).map((d) => d.name) : [];
      for (const [name, address] of [['save', hub + '/web/files/data/Quillmoor.txt'], ['own', '/web/files/data/Game1/index.html'],
                                     ['other', '/web/files/data/Game' + n + '/index.html'], ['hubPage', '/web/index.html']]) {
        try { out[name] = (await fetch(address)).status; } catch (e) { out[name] = 'refused'; }
      }
      const kept = [];
      for (const cache of await caches.keys()) for (const r of await (await caches.open(cache)).keys()) kept.push(r.url);
      out.others = kept.filter((u) => u.includes('/data/') && !u.includes('/data/Game1/')).length;
      out.kept = kept.length;
      return out;
    }, [hub, 3]);
    const said = JSON.stringify(reach);
    check(reach.module === 'refused' && reach.fs === 'refused', 'the game cannot reach the hub page\'s memory (' + said + ')');
    check(!reach.databases.includes('/data') && reach.save === 'refused',
          'the game cannot read the hub\'s storage or its save (' + said + ')');
    check(reach.own === 200 && reach.other === 404 && reach.others === 0 && reach.kept > 0 && reach.hubPage === 404,
          'the game has its own files and no other game\'s (' + said + ')');

    // The host menu from the game's own home button; its walkthrough plays a house ad on the ads' origin.
    await game.evaluate(() => window.__qm_send('Home_btn'));
    check(await until(() => shown(page, 'Canvas/Host_Menu')), 'the game\'s "Home_btn" opens the host menu');
    let ad = null;
    await until(async () => {
      await press(page, 'Canvas/Host_Menu/Walkthrough_Ad');
      await until(() => (ad = page.frames().find((f) => f.url().includes('/web/ad/')) || null), 1000);
      return ad !== null;
    }, 30000);
    check(ad !== null && new URL(ad.url()).origin === ads, 'the house ad plays on the ads\' origin (' +
          (ad ? new URL(ad.url()).origin + new URL(ad.url()).pathname : 'none') + ')');
    if (ad) {
      const adReach = await ad.evaluate(() => { try { return typeof parent.Module; } catch (e) { return 'refused'; } });
      await ad.waitForFunction(() => getComputedStyle(document.getElementById('close')).display === 'block', null,
                               { timeout: 20000 }).catch(() => {});
      await ad.click('#close').catch(() => {});
      check(adReach === 'refused' && await until(() => shown(page, 'Canvas/Host_Menu/Walkthrough')),
            'the ad cannot reach the hub page, and its report unlocks the walkthrough (' + adReach + ')');
    }
    if (await shown(page, 'Canvas/Host_Menu')) await key(page, 'F10');
    check(await until(async () => !(await shown(page, 'Canvas/Host_Menu'))), 'the menu key closes the host menu');

    // The flood: ten 16 MiB messages and 63,000 small ones within five seconds. The hub's longest stall
    // meanwhile (the longest gap between its page's animation frames) is a figure, not a check.
    await page.evaluate(() => {
      window.qmGaps = { longest: 0, last: performance.now(), on: true };
      const step = (t) => {
        qmGaps.longest = Math.max(qmGaps.longest, t - qmGaps.last);
        qmGaps.last = t;
        if (qmGaps.on) requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    await game.evaluate(() => new Promise((resolve) => {
      const big = 'x'.repeat(16 << 20);
      for (let i = 0; i < 10; i++) parent.postMessage({ qm: 'send', text: big }, '*');
      let sent = 0;
      const tick = setInterval(() => {
        for (let i = 0; i < 630 && sent < 63000; i++, sent++)
          parent.postMessage({ qm: 'send', text: 'Quillmoor_1?name=next_bg_ad' }, '*');
        if (sent >= 63000) { clearInterval(tick); resolve(); }
      }, 50);
    }));
    await frames(page, 10);
    const longest = await page.evaluate(() => { qmGaps.on = false; return qmGaps.longest; });
    console.log('the flood\'s longest gap between the hub page\'s frames: ' + Math.round(longest) + ' ms');
    const drops = log.filter((l) => l.includes('bridge message dropped'));
    check(drops.length === 1, 'the dropped messages are said once in the log (' + drops.join(' | ') + ')');

    // Past the flood, the game's own messages are heard again: solved, the level ends.
    await game.evaluate(() => window.__qm_solve(20));
    check(await until(() => !page.frames().some((f) => f.url().includes('/web/files/')), 30000) &&
          await until(() => shown(page, 'Canvas/Game_Complete_Menu')), 'after the flood the game\'s "game_end" ends the level');

    // Level 2's page on the third origin, where the catalogue names it: it loads as it is and speaks the
    // bridge itself, heard from its own frame and origin (the hub's sound calls answer its game_init).
    const next = await restingBox(page, 'Canvas/Game_Complete_Menu/Next_Level');
    if (next) await page.mouse.click(next[0] + next[2] / 2, next[1] + next[3] / 2);
    let remote = null;
    await until(async () => {
      remote = page.frames().find((f) => f.url().startsWith(strangerBase + '/pages/Game2/')) || null;
      return remote !== null && await remote.evaluate(() => window.__qm_calls.some((c) => c.startsWith('game_music')))
        .catch(() => false);
    }, 20000);
    const remoteCalls = remote ? await remote.evaluate(() => JSON.stringify([window.__qm_calls, window.__qm_sent])) : '';
    check(remoteCalls.includes('coin_update_call(50)') && remoteCalls.includes('game_vfx_control('),
          'a game page of the third origin the hub loaded speaks the bridge (' + remoteCalls + ')');
    if (remote) {
      await remote.evaluate((to) => { location.href = to; }, elsewhereBase + '/');
      const gone = await until(async () => {
        const f = page.frames().find((f) => f.url().startsWith(elsewhereBase));
        return f && await f.evaluate(() => window.posted === 2).catch(() => false);
      });
      await frames(page, 10);
      check(gone && !(await shown(page, 'Canvas/Host_Menu')) && !(await shown(page, 'Canvas/Game_Complete_Menu')),
            'once the frame has gone to a fourth origin, its "Home_btn" and "game_end" are not heard');
    }
  }
} finally {
  await browser.close();
  child.kill();
  stranger.close();
  elsewhere.close();
}
finish();
