// Figures of the browser runner's offline copy in Debian's headless Chromium: the time from asking for the
// page to its first picture on a first visit (the service worker fills its cache meanwhile) and on the
// visits after it (the page, code and assets from that cache), over a few fresh profiles.
//
//   node bench/web/offline-figures.mjs BASE_URL      (a content server started with --web build/web/page)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const base = process.argv[2];
const runs = 3;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const firstPicture = async (page, go) => {
  const asked = Date.now();
  await go();
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  return Date.now() - asked;
};
try {
  const first = [], again = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 576 } });
    const page = await context.newPage();
    first.push(await firstPicture(page, () => page.goto(base + '/web/')));
    await page.waitForFunction(async () => (await caches.keys()).some((n) => n.startsWith('quillmoor-hub-')));
    again.push(await firstPicture(page, () => page.reload()));
    await context.close();
  }
  console.log('first picture, first visit: ' + first.join(' ') + ' ms; from the offline copy: ' + again.join(' ') +
              ' ms');
} finally {
  await browser.close();
}
