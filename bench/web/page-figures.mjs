// Figures of the browser runner's page in Debian's headless Chromium: the time from asking for the page to
// its first picture (the level screen), the page's main-thread busy time while the level screen sits idle
// and how often it wakes meanwhile (animation-frame and timer callbacks run by the hub's page, and the
// hub's frames; goal: at most 2 wake-ups a second),
// and, given the servers of bench/web/large-content.sh's two folders, the time from asking for the page
// until every package is installed, with the ordinary packages and with a 40 MiB one (each in a fresh
// profile; the difference is the large package's cost), and the page's longest main-thread task meanwhile
// (PerformanceObserver "longtask": every task over 50 ms; goal: none during the 40 MiB install). With
// NATIVE_SECONDS (the native sim's install of the ordinary packages, from install-time.sh) it prints the
// page's install time as a multiple of it (goal: at most 1.3).
//
//   node bench/web/page-figures.mjs BASE_URL [SMALL_BASE_URL LARGE_BASE_URL [NATIVE_SECONDS]]
//   (content servers started with --web build/web/page)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const [base, small, large, nativeSeconds] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

async function fresh() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 576 } });
  // Every animation-frame and timer callback the hub's page runs (not the games' or ads' frames'), counted;
  // and every main-thread task over 50 ms the browser reports, kept.
  await context.addInitScript(() => {
    if (window !== window.top) return;
    window.__qmLongTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__qmLongTasks.push([Math.round(e.startTime), Math.round(e.duration)]);
    }).observe({ type: 'longtask', buffered: true });
    const counts = window.__qmWakes = { frames: 0, timers: 0 };
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => raf((t) => { counts.frames++; f(t); });
    for (const name of ['setTimeout', 'setInterval']) {
      const plain = window[name].bind(window);
      window[name] = (f, ...rest) => plain(typeof f === 'function' ? (...a) => { counts.timers++; f(...a); } : f, ...rest);
    }
  });
  return context.newPage();
}

// Seconds from asking for the page until the hub logs the last package installed, and the main thread's
// tasks over 50 ms meanwhile (those after the first picture, the start's own apart).
async function installSeconds(base) {
  const page = await fresh();
  const done = new Promise((resolve) => page.on('console', (m) => {
    if (m.text().includes('Game25...Download Completed')) resolve(Date.now());
  }));
  const asked = Date.now();
  await page.goto(base + '/web/');
  const seconds = (await Promise.race([done, new Promise((r) => setTimeout(() => r(NaN), 120000))]) - asked) / 1000;
  // Split at the first picture: before it, the code's compiling and the hub's start; after it, the installs.
  const [tasks, first] = await page.evaluate(() => [window.__qmLongTasks, Module.qmFirstPicture]);
  await page.context().close();
  return { seconds, start: tasks.filter((t) => t[0] < first).map((t) => t[1]),
           long: tasks.filter((t) => t[0] >= first).map((t) => t[1]) };
}

try {
  const page = await fresh();
  const asked = Date.now();
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  console.log('first picture: ' + (Date.now() - asked) + ' ms after the page was asked for (a fresh profile)');
  await page.waitForTimeout(15000);  // the first start's downloads and installs are over
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const wakes = () => page.evaluate(() => [__qmWakes.frames, __qmWakes.timers, Module.qmFrames]);
  const before = await busy(), woke = await wakes(), start = Date.now();
  await page.waitForTimeout(10000);
  const seconds = (Date.now() - start) / 1000;
  const after = await wakes();
  console.log('idle level screen: main thread busy ' + (100 * (await busy() - before) / seconds).toFixed(1) + '% of ' +
              seconds.toFixed(0) + ' s');
  const rate = (i) => ((after[i] - woke[i]) / seconds).toFixed(2);
  console.log('idle level screen: ' + rate(0) + ' animation frames a second, ' + rate(1) + ' timer callbacks a ' +
              'second (wake-ups: ' + (Number(rate(0)) + Number(rate(1))).toFixed(2) + '), ' + rate(2) +
              ' hub frames a second');
  await page.context().close();
  if (small && large) {
    const a = await installSeconds(small), b = await installSeconds(large);
    const longest = (r) => (r.long.length ? Math.max(...r.long) + ' ms (' + r.long.length + ' tasks over 50 ms: ' +
                                            r.long.join(' ') + ')' : 'none over 50 ms') +
                           '; before the first picture: ' + (r.start.join(' ') || 'none') + ' ms';
    console.log('page, ordinary packages      ' + a.seconds.toFixed(2) + ' s; longest main-thread task ' + longest(a));
    console.log('page, a 40 MiB package       ' + b.seconds.toFixed(2) + ' s; longest main-thread task ' + longest(b));
    if (nativeSeconds) console.log('page install against the native sim: ' + (a.seconds / Number(nativeSeconds)).toFixed(2) +
                                   'x (ordinary packages)');
  }
} finally {
  await browser.close();
}
