// Figures of the browser runner's page in Debian's headless Chromium: the time from asking for the page to
// its first picture, and the page's main-thread busy time while the level screen sits idle.
//
//   node bench/web/page-figures.mjs BASE_URL      (a content server started with --web build/web/page)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const base = process.argv[2];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 576 } })).newPage();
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
} finally {
  await browser.close();
}
