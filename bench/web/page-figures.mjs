// Figures of the browser runner's page in Debian's headless Chromium: the time from asking for the page to
// its first picture (the level screen), the page's main-thread busy time while the level screen sits idle,
// and, given the servers of bench/web/large-content.sh's two folders, the time from asking for the page
// until every package is installed, with the ordinary packages and with a 40 MiB one (each in a fresh
// profile; the difference is the large package's cost).
//
//   node bench/web/page-figures.mjs BASE_URL [SMALL_BASE_URL LARGE_BASE_URL]
//   (content servers started with --web build/web/page)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const [base, small, large] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

async function fresh() {
  return (await browser.newContext({ viewport: { width: 1280, height: 576 } })).newPage();
}

// Seconds from asking for the page until the hub logs the last package installed.
async function installSeconds(base) {
  const page = await fresh();
  const done = new Promise((resolve) => page.on('console', (m) => {
    if (m.text().includes('Game25...Download Completed')) resolve(Date.now());
  }));
  const asked = Date.now();
  await page.goto(base + '/web/');
  const seconds = (await Promise.race([done, new Promise((r) => setTimeout(() => r(NaN), 120000))]) - asked) / 1000;
  await page.context().close();
  return seconds;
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
  const before = await busy(), start = Date.now();
  await page.waitForTimeout(10000);
  const seconds = (Date.now() - start) / 1000;
  console.log('idle level screen: main thread busy ' + (100 * (await busy() - before) / seconds).toFixed(1) + '% of ' +
              seconds.toFixed(0) + ' s');
  await page.context().close();
  if (small && large) {
    const a = await installSeconds(small), b = await installSeconds(large);
    console.log('page, ordinary packages      ' + a.toFixed(2) + ' s');
    console.log('page, a 40 MiB package       ' + b.toFixed(2) + ' s');
  }
} finally {
  await browser.close();
}
