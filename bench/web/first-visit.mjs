// Bytes a first visit moves: the browser runner's page opened in a fresh profile of Debian's headless
// Chromium until its first picture, three times: taking brotli, taking gzip only, and taking no coding
// (the Accept-Encoding each request of the page sends is set for it). Counted from the wire (the
// DevTools protocol's encoded length of each answer, its head included), for the page's own files (under
// /web/) and for everything the page asked for by then. What its workers fetch is left out: the service
// worker's copies of the hub's files (kept for the page to open offline, revalidated against what the page
// just took) and the background threads' start-up script.
//
//   node bench/web/first-visit.mjs BASE_URL
//   (a content server started with --web build/web/page, or a static host serving the site folder)
import { chromium } from '../../tests/web/page/node_modules/playwright-core/index.mjs';

const [base] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });

async function visit(accept) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 576 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': accept } });
  const urls = new Map(), codings = new Map(), bytes = new Map();
  cdp.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
  cdp.on('Network.responseReceived', (e) => {
    const h = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
    codings.set(e.requestId, h['content-encoding'] || 'none');
  });
  cdp.on('Network.loadingFinished', (e) => bytes.set(e.requestId, e.encodedDataLength));
  await page.goto(base + '/web/');
  await page.waitForFunction(() => window.Module && Module.qmFirstPicture, null, { timeout: 60000 });
  const files = [...bytes].map(([id, n]) => ({ url: urls.get(id) || '', coding: codings.get(id) || '?', n }));
  await context.close();
  const sum = (list) => list.reduce((a, f) => a + f.n, 0);
  const own = files.filter((f) => new URL(f.url, base).pathname.startsWith('/web/'));
  return { own: sum(own), all: sum(files), files: own };
}

const mb = (n) => (n / 1e6).toFixed(2) + ' MB';
try {
  const modes = [['brotli', 'gzip, deflate, br'], ['gzip', 'gzip, deflate'], ['plain', 'identity']];
  const results = [];
  for (const [name, accept] of modes) results.push([name, await visit(accept)]);
  const plain = results[2][1];
  for (const [name, r] of results) {
    console.log(`first visit, ${name.padEnd(6)}: the page's files ${mb(r.own)} (${(100 * r.own / plain.own).toFixed(0)}% ` +
                `of plain), everything to the first picture ${mb(r.all)}`);
    for (const f of r.files)
      console.log(`    ${new URL(f.url).pathname.padEnd(32)} ${String(f.n).padStart(9)} bytes  ${f.coding}`);
  }
} finally {
  await browser.close();
}
