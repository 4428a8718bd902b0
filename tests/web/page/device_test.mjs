// The browser runner's device pieces in Debian's headless Chromium: sound started by the first gesture
// (nothing before it) and the sound setting's three states heard through it; a push message shown as a
// notification where the permission is granted and not where it is not; a permission without a browser
// prompt asked in the page's own dialog, its answer kept; the screen wake lock and the online state; the
// page opened again with the server stopped after one visit; a new build's service worker replacing the
// offline copy.
//
//   node device_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import fs from 'node:fs';
import path from 'node:path';
import {
  check, drawn, finish, freshWork, frames, launch, makeContent, pageDir, restingBox, root, shown as visible, size,
  startServer, until, work,
} from './harness.mjs';

freshWork();
makeContent();
// A copy of the page, so that a new build can be made of it by changing its service worker.
const page = path.join(work, 'page');
fs.cpSync(pageDir, page, { recursive: true });
const settings = JSON.parse(fs.readFileSync(path.join(root, 'assets/settings.json'), 'utf8'));

// The scene's layout is 1600 x 720 around its centre, y up; the screen here is 1280 x 576.
const scene = (x, y) => [640 + x * 0.8, 288 - y * 0.8];

// The background music's source on the page: its state and whether a node plays it.
const music = (p) => p.evaluate(() => {
  const s = Object.values(Module.qmAudio.sources).find((s) => s.loop);
  return s ? s.state + (s.node ? '+node' : '') : 'none';
});

// Messages the page logs as errors or warnings, and its uncaught errors.
function watch(p) {
  const seen = [];
  p.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') seen.push(m.text()); });
  p.on('pageerror', (e) => seen.push('page error: ' + e.message));
  return seen;
}

let { child, base, secret } = await startServer({ page });
const browser = await launch();
try {
  const allowed = await browser.newContext({ viewport: size, permissions: ['notifications'], baseURL: base });
  const quiet = await browser.newContext({ viewport: size });
  const shown = await allowed.newPage();
  const hub = await quiet.newPage();
  const said = watch(hub);
  await Promise.all([shown.goto(base + '/web/'), hub.goto(base + '/web/')]);
  await Promise.all([drawn(shown), drawn(hub)]);

  // Sound: no context before the first gesture, and no complaint from the browser about one.
  check(await hub.evaluate(() => Module.qmAudio.context === null) && await music(hub) === 'playing',
        'before any gesture no audio context exists and the music waits to play (' + await music(hub) + ')');
  await hub.mouse.click(...scene(-780, -340));  // the level screen's empty corner
  check(await until(async () => await hub.evaluate(() => Module.qmAudio.context &&
                                                   Module.qmAudio.context.state === 'running'), 5000),
        'the first click starts the audio context');
  check(await until(async () => await music(hub) === 'playing+node', 5000),
        'the music plays once the context runs (' + await music(hub) + ')');
  const complaints = said.filter((t) => /audio/i.test(t));
  check(complaints.length === 0, 'the browser has nothing to say about the sound (' + complaints.join('; ') + ')');
  // The sound control: effects only, then silence, then music and effects again. Each click shows the
  // control's next state (Music/2, /3, /1) before the music is looked at.
  const states = [];
  for (const [next, want] of [[2, 'paused'], [3, 'paused'], [1, 'playing+node']]) {
    await hub.mouse.click(...scene(700, 284));
    await until(() => visible(hub, 'Canvas/Levels/Music/' + next), 5000);
    await frames(hub);
    await until(async () => await music(hub) === want, 5000);
    states.push(await music(hub));
  }
  check(states[0] === 'paused' && states[1] === 'paused' && states[2] === 'playing+node',
        'the sound setting\'s three states: music off, still off, back on (' + states.join(', ') + ')');

  // A push message: a notification where notifications are allowed, none where they are not.
  const listening = (p) => p.evaluate(() => !!(Module.qmPush && Module.qmPush.source &&
                                               Module.qmPush.source.readyState === 1));
  check(await until(async () => await listening(shown) && await listening(hub), 10000),
        'both pages listen on the push channel');
  const text = 'A new puzzle is waiting';
  const sent = await fetch(base + '/push/' + settings.push_app_id,
                           { method: 'POST', body: text, headers: { Authorization: 'Bearer ' + secret } });
  const delivered = sent.ok ? (await sent.json()).delivered_to : 0;
  check(delivered >= 2, 'the message reached both pages\' streams (' + delivered + ')');
  check(await until(() => shown.evaluate(() => Module.qmPush.shown > 0), 10000),
        'with the permission granted the message is shown as a notification');
  const listed = await shown.evaluate(async () => {
    const r = await navigator.serviceWorker.ready;
    return (await r.getNotifications()).map((n) => n.title + ': ' + n.body);
  });
  check(listed.includes('Quillmoor: ' + text), 'the browser has the notification (' + listed.join('; ') + ')');
  check(await hub.evaluate(() => Module.qmPush.shown) === 0, 'without the permission nothing is shown');
  // A message over the cap in UTF-8 bytes (within it in UTF-16 units) is dropped with the desktop's warning line and not
  // shown; its id still counts for the next stream.
  const told = [];
  shown.on('console', (m) => told.push(m.text()));
  const cap = Number(settings.max_push_event_bytes ?? 65536);
  const before = await shown.evaluate(() => Module.qmPush.shown);
  await shown.evaluate((cap) => Module.qmPush.source.onmessage(
    { data: '\u00e9'.repeat(Math.floor(cap / 2) + 1), lastEventId: 'over-the-cap' }), cap);
  const dropped = new RegExp('push: dropped an event of more than ' + cap + ' bytes from \\S+/events; the stream goes on');
  check(await until(() => told.some((t) => dropped.test(t)), 5000),
        'a message over the cap is dropped with a warning line (' + told.join('; ') + ')');
  check(await shown.evaluate(() => Module.qmPush.shown) === before, 'and is not shown');
  // A lost stream comes back in a new EventSource that names the last message the lost one had, so that the
  // server can replay what came meanwhile.
  const streams = [];
  shown.on('request', (r) => { if (r.url().includes('/events')) streams.push(r.url()); });
  await shown.evaluate(() => Module.qmPush.source.onerror());
  check(await until(async () => streams.length > 0 && await listening(shown), 10000),
        'a lost stream is opened again (' + streams.join(', ') + ')');
  check(streams.length > 0 && /[?&]last_event_id=over-the-cap(&|$)/.test(streams[0]),
        'the new stream names the last message it had, a dropped one included (' + streams.join(', ') + ')');

  // A permission the browser has no prompt for: the page's own dialog, the answer kept in the data folder.
  await hub.mouse.click(...scene(290, 284));  // the permissions panel
  await restingBox(hub, 'Canvas/Permissions_mc/Camera_btn');  // the panel shown, at rest
  // Allowed: kept as granted; closed with Escape: refused this time, nothing kept.
  const asks = [{ name: 'CAMERA', at: [0, 40], says: 'use the camera', answer: 'allow', kept: true },
                { name: 'WRITE_EXTERNAL_STORAGE', at: [-340, 40], says: 'use the storage', answer: 'Escape',
                  kept: undefined }];
  for (const ask of asks) {
    await hub.mouse.click(...scene(...ask.at));
    const dialog = await hub.waitForSelector('#qm-permission', { timeout: 5000 }).catch(() => null);
    const question = dialog ? await dialog.textContent() : '';
    check(question.includes('would like to ' + ask.says), 'the page asks to ' + ask.says + ' (' + question + ')');
    check(await hub.evaluate(() => document.getElementById('a11y').inert),
          'the hub\'s controls are out of a screen reader\'s reach while the page asks');
    if (ask.answer === 'allow') await hub.click('#qm-permission .qm-allow').catch(() => {});
    else await hub.keyboard.press(ask.answer);
    check(await until(() => hub.evaluate(() => !document.getElementById('qm-permission')), 5000),
          'the dialog goes when answered with ' + ask.answer);
    check(!await hub.evaluate(() => document.getElementById('a11y').inert), 'and they are back once it goes');
    await hub.waitForFunction(() => !Module.qmSyncing, null, { timeout: 30000 });
  }
  await hub.waitForFunction(() => !Module.qmSyncing && Module.qmSynced > 0, null, { timeout: 30000 });
  const kept = await hub.evaluate(() => {
    try { return JSON.parse(FS.readFile('/data/permissions.json', { encoding: 'utf8' })); } catch (e) { return {}; }
  });
  check(asks.every((a) => kept['android.permission.' + a.name] === a.kept),
        'the answers are kept as given (' + JSON.stringify(kept) + ')');

  // The device: the screen kept awake while the hub runs; online and offline as the browser reports them.
  // (On the page without granted permissions: granting some makes Chromium refuse the others.)
  const awake = await hub.evaluate(() => Module.qmDevice.lock ? Module.qmDevice.lock.type : Module.qmDevice.refused);
  check(awake === 'screen', 'the screen is kept awake while the hub runs (' + awake + ')');
  const online = [];
  for (const offline of [true, false]) {
    await quiet.setOffline(offline);
    await until(() => hub.evaluate((want) => Module.qmDevice.online === want, !offline), 3000);
    online.push(await hub.evaluate(() => Module.qmDevice.online));
  }
  check(online.join() === 'false,true', 'the hub sees the browser go offline and online again (' + online + ')');

  // Offline after one visit: the hub's files are in this build's cache, and the page opens with the server
  // gone.
  const cached = await shown.evaluate(async () => {
    const names = await caches.keys();
    const hubName = names.find((n) => n.startsWith('quillmoor-hub-'));
    return hubName ? (await (await caches.open(hubName)).keys()).map((r) => new URL(r.url).pathname) : [];
  });
  check(['/web/', '/web/quillmoor-web.wasm', '/web/quillmoor-web.js', '/web/quillmoor-web.data',
         '/web/manifest.webmanifest'].every((f) => cached.includes(f)),
        'the hub\'s own files are kept for offline use (' + cached.join(' ') + ')');
  const manifest = await shown.evaluate(async () => {
    const link = document.querySelector('link[rel=manifest]');
    const m = await (await fetch(link.href)).json();
    const icon = await fetch(new URL(m.icons[0].src, link.href));
    return { orientation: m.orientation, icon: icon.headers.get('Content-Type'), bytes: (await icon.arrayBuffer()).byteLength };
  });
  check(manifest.orientation === 'landscape' && manifest.icon === 'image/png' && manifest.bytes > 1000,
        'the page links its manifest, landscape, with its icons (' + JSON.stringify(manifest) + ')');
  child.kill();
  await new Promise((r) => child.once('exit', r));
  const offline = [];
  shown.on('pageerror', (e) => offline.push(e.message));
  await shown.reload();
  await drawn(shown).catch(() => {});
  check(await shown.evaluate(() => !!(window.Module && Module.qmFirstPicture)).catch(() => false),
        'with the server stopped the page opens again and draws' + (offline.length ? ' (' + offline.join('; ') + ')' : ''));
  check(offline.length === 0, 'and without an error');

  // A new build: its worker's cache replaces the last one's.
  ({ child, base } = await startServer({ page, port: new URL(base).port }));
  const worker = path.join(page, 'sw.js');
  fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/const version = '[^']*'/, "const version = 'next'"));
  await shown.close();  // one hub per origin: a second tab would only offer to take it over
  const fresh = await allowed.newPage();
  await fresh.goto(base + '/web/');
  await drawn(fresh);
  check(await until(async () => JSON.stringify(await fresh.evaluate(async () => (await caches.keys()).sort())) ===
                    '["quillmoor-hub-next"]', 20000),
        'a new build\'s service worker replaces the offline copy (' +
        JSON.stringify(await fresh.evaluate(() => caches.keys())) + ')');
} finally {
  await browser.close();
  child.kill();
}
finish();
