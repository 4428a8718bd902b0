// The browser runner's accessibility layer in Debian's headless Chromium: Chromium's own accessibility tree
// (over CDP) names the level screen's 25 levels and the sound setting; the layer's elements stay untouched
// while the screen stands still; a press of the sound setting's button (as a screen reader presses it)
// changes the setting and only its name follows; the page's focus and the hub's ring follow each other;
// axe-core finds no serious or critical fault on the level screen, the host menu, the exit dialog and the
// permissions panel. One browser and one page for every case.
//
//   node a11y_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import { createRequire } from 'node:module';
import { check, drawn, finish, frames, freshWork, key, launch, makeContent, shown, startServer, until } from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

freshWork();
makeContent();
const { child, base } = await startServer();
const browser = await launch();
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 576 } })).newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(base + '/web/');
  await drawn(page);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Accessibility.enable');
  // Chromium's tree as a screen reader reads it: [role, name] of every node it does not leave out.
  const tree = async () => (await cdp.send('Accessibility.getFullAXTree')).nodes
    .filter((n) => !n.ignored).map((n) => [n.role?.value ?? '', n.name?.value ?? '']);
  const named = async (role, name) => (await tree()).some(([r, n]) => r === role && n === name);
  // A screen reader's press is a click on the layer's element, once the layer shows it.
  const pressLayer = async (path) => until(() => page.evaluate((p) => {
    const b = document.querySelector('#a11y button[data-path="' + p + '"]');
    if (b) b.click();
    return b !== null;
  }, path));

  check(await until(async () => (await tree()).filter(([r, n]) => r === 'button' && /^Level \d+$/.test(n)).length === 25),
        'Chromium\'s accessibility tree has the 25 level buttons by name');
  const levels = new Set((await tree()).filter(([r]) => r === 'button').map(([, n]) => n));
  check([...Array(25).keys()].every((i) => levels.has('Level ' + (i + 1))), 'each level by its own number');
  check(await named('button', 'Sound, Music and sounds'), 'the sound setting is named with its state');
  check(await named('button', 'Permissions'), 'the permissions control is named');

  // What the layer's elements go through: nothing while the screen stands still, only the sound setting's
  // label when that changes.
  await page.evaluate(() => {
    window.qmLayerChanges = [];
    new MutationObserver((records) => records.forEach((r) => window.qmLayerChanges.push(
      (r.target.dataset?.path ?? r.target.parentNode?.dataset?.path ?? '?') + ' ' + r.type + ' ' + (r.attributeName ?? ''))))
      .observe(document.getElementById('a11y'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  // The first start installs the games meanwhile (the download bar's line changes, as it should): idle is
  // once that is over.
  check(await until(async () => !(await shown(page, 'Canvas/Game_Downloader/downloadSlider')), 180000),
        'the first start\'s installs end');
  await page.evaluate(() => window.qmLayerChanges.splice(0));
  await frames(page, 60);
  const idle = await page.evaluate(() => window.qmLayerChanges.splice(0));
  check(idle.length === 0, 'an idle screen changes nothing in the layer (' + idle.join(', ') + ')');
  // The hub's setting changes and its name follows.
  check(await pressLayer('Canvas/Levels/Music'), 'the layer has Canvas/Levels/Music');
  check(await until(() => named('button', 'Sound, Sounds only')), 'a press of the sound setting changes it');
  const changed = await page.evaluate(() => window.qmLayerChanges.splice(0));
  console.log('the layer\'s changes for the press: ' + JSON.stringify(changed));
  check(changed.length > 0 && changed.every((c) => c === 'Canvas/Levels/Music attributes aria-label'),
        'only the sound setting\'s label changed');

  // axe-core on each screen: its serious and critical findings must be none; every finding is printed, for
  // the figures.
  await page.addScriptTag({ path: axePath });
  const audit = async (screen) => {
    await frames(page, 3);
    const found = await page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
      .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length })));
    console.log('axe-core on ' + screen + ': ' + (found.length ? JSON.stringify(found) : 'no findings'));
    const bad = found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    check(bad.length === 0, 'axe-core: no serious or critical fault on ' + screen + (bad.length ? ' ' + JSON.stringify(bad) : ''));
  };
  await audit('the level screen');

  await key(page, 'Escape');
  check(await until(() => shown(page, 'Canvas/Exit_mc')), 'Escape asks whether to leave');
  check(await until(() => named('heading', 'Leave Quillmoor?')) && await named('button', 'No') && await named('button', 'Yes'),
        'the exit dialog\'s question and answers are in the tree');
  check(!(await named('button', 'Level 1')), 'the level screen beneath the dialog is not');
  await audit('the exit dialog');
  // A screen reader's focus on "No": the hub's ring goes there, and Enter (which the hub takes) answers it.
  check(await until(() => page.evaluate(() => {
    const b = document.querySelector('#a11y button[data-path="Canvas/Exit_mc/No_btn"]');
    if (b) b.focus();
    return b !== null && Module.qmFocus() === 'Canvas/Exit_mc/No_btn';
  })), 'the ring follows the page\'s focus to "No"');
  await key(page, 'Enter');
  check(await until(async () => !(await shown(page, 'Canvas/Exit_mc'))), 'Enter on the focused "No" closes the dialog');
  // The other way: the hub's keys move its ring, and the page's focus (what a screen reader reads) follows.
  await key(page, 'ArrowRight');
  check(await until(() => page.evaluate(() => Module.qmFocus() !== '' &&
                                         document.activeElement?.dataset?.path === Module.qmFocus())),
        'the page\'s focus follows the ring');

  check(await pressLayer('Canvas/Levels/Permissions_btn'), 'the layer has Canvas/Levels/Permissions_btn');
  check(await until(() => shown(page, 'Canvas/Permissions_mc')), 'the permissions panel opens through the layer');
  check(await until(() => named('button', 'Notifications')), 'its choices are named');
  await audit('the permissions panel');
  check(await pressLayer('Canvas/Permissions_mc/Close_btn'), 'the layer has Canvas/Permissions_mc/Close_btn');
  check(await until(async () => !(await shown(page, 'Canvas/Permissions_mc'))), 'its close control closes it');

  await page.evaluate(() => Module.qmCall('', 'menu_btn_clicked'));
  check(await until(() => shown(page, 'Canvas/Host_Menu')), 'the host menu opens');
  check(await until(() => named('button', 'Close')), 'the host menu\'s controls are named');
  await audit('the host menu');
} finally {
  await browser.close();
  child.kill();
}
finish();
