// Time to the level screen in each engine, on a fresh profile: from the navigation's start to the hub's
// first picture, as the page itself measures it (Module.qmFirstPicture, on performance.now()'s clock), the
// best of three loads. Chromium through playwright-core, Firefox ESR through puppeteer-core and WebKitGTK
// through WebKitWebDriver (which needs a display: run under xvfb-run).
//
//   node bench/web/engine-figures.mjs BASE_URL WORK_DIR [ENGINE...]
const [base, work, ...asked] = process.argv.slice(2);
process.argv.splice(2, process.argv.length, '-', '-', work);  // the harness's arguments: only its work folder
const { openEngine } = await import('../../tests/web/page/harness.mjs');

for (const engine of asked.length ? asked : ['chromium', 'firefox', 'webkit']) {
  const times = [];
  for (let i = 0; i < 3; i++) {
    const page = await openEngine(engine, { width: 1280, height: 576 });
    try {
      await page.goto(base + '/web/');
      if (await page.waitFor(() => window.Module && Module.qmFirstPicture, null, 60000))
        times.push(await page.evaluate(() => Module.qmFirstPicture));
    } finally {
      await page.close();
    }
  }
  console.log(engine.padEnd(9) + ' level screen ' + (times.length ? Math.round(Math.min(...times)) + ' ms after the ' +
              'navigation began (best of ' + times.length + ': ' + times.map(Math.round).join(' ') + ')' : 'not reached'));
}
