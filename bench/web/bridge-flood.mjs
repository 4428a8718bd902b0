// What a game's flood of bridge messages costs the hub's page, in Debian's headless Chromium: the longest
// gap between the page's animation frames and the main thread's long tasks (over 50 ms, summed) while a
// game's frame posts, and until the page has handled what it took. Each flood runs with the page's caps
// as built and with them lifted (the page's own qmFrames numbers set out of reach), in a fresh start of the page:
//   - the issue's: ten 16 MiB messages, then 63,000 small ones ("next_bg_ad", taken and ignored) over 5 s;
//   - the costliest message a page may send, "game_init" (the hub applies and saves the sound setting), at
//     the cap's rate (20 a second) and at 200, 2,000 and 12,600 (the issue's 63,000 in 5 s) a second.
//
//   node bench/web/bridge-flood.mjs BASE_URL   (a content server started with --web build/web/page, its
//                                               content made by games/tools/package.mjs)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const [base] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 576 } })).newPage();
await page.goto(base + '/web/');
await page.waitForFunction(() => window.FS && FS.analyzePath('/data/Game1/index.html').exists, null, { timeout: 120000 });

// Level 1 in a fresh start of the page (its data kept), once its page is up.
async function openGame() {
  await page.reload();
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture && (Module.qmFrames > 30 || Module.qmResting),
                             null, { timeout: 60000 });
  for (let i = 0; i < 50; i++) {
    await page.mouse.click(285, 245);
    await page.waitForTimeout(300);
    const game = page.frames().find((f) => f.url().includes('/web/files/data/Game1/'));
    if (game && await game.evaluate(() => typeof window.__qm_solve === 'function').catch(() => false)) return game;
  }
  throw new Error('level 1 did not open');
}

async function measure(game, flood, capped) {
  await page.evaluate((capped) => {
    const f = window.qmFrames;
    if (!f.built) f.built = { burst: f.burst, perSecond: f.perSecond, maxText: f.maxText };
    Object.assign(f, capped ? f.built : { burst: 1e12, perSecond: 1e12, maxText: 1e12 });
    for (const id in f.frames) f.frames[id].bucket = f.bucket();
    window.qmFlood = { longest: 0, last: performance.now(), on: true, long: 0 };
    new PerformanceObserver((list) => { for (const e of list.getEntries()) qmFlood.long += e.duration; })
      .observe({ entryTypes: ['longtask'] });
    const step = (t) => {
      qmFlood.longest = Math.max(qmFlood.longest, t - qmFlood.last);
      qmFlood.last = t;
      if (qmFlood.on) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }, capped);
  await game.evaluate(flood);
  // Until the page has handed the hub all it took and the hub has run a frame since.
  await page.waitForFunction(() => window.qmFrames.events.length === 0, null, { timeout: 600000 });
  const frames = await page.evaluate(() => Module.qmFrames);
  await page.waitForFunction((n) => Module.qmFrames > n + 1 || Module.qmResting, frames, { timeout: 600000 });
  return page.evaluate(() => { qmFlood.on = false; return [qmFlood.longest, qmFlood.long]; });
}

const issue = () => new Promise((resolve) => {
  const big = 'x'.repeat(16 << 20);
  for (let i = 0; i < 10; i++) parent.postMessage({ qm: 'send', text: big }, '*');
  let sent = 0;
  const tick = setInterval(() => {
    for (let i = 0; i < 630 && sent < 63000; i++, sent++)
      parent.postMessage({ qm: 'send', text: 'Quillmoor_1?name=next_bg_ad' }, '*');
    if (sent >= 63000) { clearInterval(tick); resolve(); }
  }, 50);
});
const inits = (perSecond) => `new Promise((resolve) => {
  let sent = 0;
  const tick = setInterval(() => {
    for (let i = 0; i < ${perSecond} / 20 && sent < ${perSecond} * 5; i++, sent++)
      parent.postMessage({ qm: 'send', text: 'Quillmoor_1?name=game_init' }, '*');
    if (sent >= ${perSecond} * 5) { clearInterval(tick); resolve(); }
  }, 50);
})`;

for (const [name, flood] of [['ten 16 MiB + 63,000 small in 5 s', issue], ['game_init 20/s for 5 s', inits(20)],
                             ['game_init 200/s for 5 s', inits(200)], ['game_init 2,000/s for 5 s', inits(2000)],
                             ['game_init 12,600/s for 5 s', inits(12600)]]) {
  for (const capped of [true, false]) {
    const game = await openGame();
    const [longest, long] = await measure(game, typeof flood === 'string' ? `(${'() => ' + flood})()` : flood, capped);
    console.log(`${name.padEnd(34)} ${capped ? 'capped  ' : 'uncapped'}  longest frame gap ${Math.round(longest)} ms, ` +
                `long tasks ${Math.round(long)} ms`);
  }
}
await browser.close();
