// Every game kind played with the keyboard alone in the browser runner, on one page start: the ring to a
// level of each kind, Enter to open it, Tab to one of the game's own buttons (the page's, not the hub's),
// then the level's stored solution as keys, and the completion dialog's home control back to the level
// screen. Then a level played by a game controller alone, one the page's Gamepad API reports (a stand-in
// for navigator.getGamepads, as headless Chromium has no controllers).
//
//   node keys_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  check, drawn, finish, focus, frames, freshWork, key, launch, makeContent, restingBox, root, shown, size, startServer, until,
  gameFrame,
} from './harness.mjs';

const { solutionKeys } = await import(pathToFileURL(path.join(root, 'games/tests/helpers/keys.mjs')).href);

freshWork();
makeContent();

// Playwright's names for the keys the helper gives as KeyboardEvent.key names.
const named = (k) => (k === ' ' ? 'Space' : k);
// A game frame is ready for keys once its game is in play.
const inPlay = () => typeof QM === 'object' && QM.current() !== null;

// The ring onto level n's tile, one arrow (`press`) at a time from wherever it is.
async function ringTo(page, n, press = (k) => key(page, k)) {
  for (let i = 0; i < 60; i++) {
    const m = /\/Content\/Game(\d+)$/.exec(await focus(page));
    if (m && Number(m[1]) === n) return true;
    await press(m && Number(m[1]) > n ? 'ArrowLeft' : 'ArrowRight');
  }
  return false;
}

// A controller of the Gamepad API's standard layout whose buttons the test sets; it is connected once
// window.__qm_pad_on is set. In every frame of the page (the games' frames see it too, and leave it alone).
function fakePad() {
  const pad = { index: 0, id: 'test pad', connected: true, mapping: 'standard', timestamp: 0,
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })), axes: [0, 0, 0, 0] };
  window.__qm_pad = pad;
  Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true, value: () => (window.__qm_pad_on ? [pad] : []) });
}
const PAD = { ArrowUp: 12, ArrowDown: 13, ArrowLeft: 14, ArrowRight: 15, Enter: 0 };
// A button pressed and let go, each held for the frames that read it.
async function tap(page, name) {
  for (const down of [true, false]) {
    await page.evaluate(([b, d]) => { window.__qm_pad.buttons[b] = { pressed: d, touched: d, value: d ? 1 : 0 }; }, [PAD[name], down]);
    await frames(page, 2);
  }
}

const { child, base } = await startServer();
const browser = await launch();
try {
  const context = await browser.newContext({ viewport: size });
  await context.addInitScript(fakePad);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log('page error: ' + e.message));
  await page.goto(base + '/web/');
  await drawn(page);
  await page.waitForFunction(() => FS.analyzePath('/data/Game25/index.html').exists, null, { timeout: 120000 });

  // Space as well as Enter plays at the cursor.
  const levels = [{ n: 1, kind: 'lightsout' }, { n: 6, kind: 'slide' }, { n: 11, kind: 'pipes', press: 'Space' },
                  { n: 16, kind: 'nonogram' }, { n: 21, kind: 'sokoban' }];
  for (const { n, kind, press } of levels) {
    check(await ringTo(page, n), `the ring reaches level ${n} (${await focus(page)})`);
    await key(page, 'Enter');
    const game = await gameFrame(page, n, 15000, inPlay);
    check(game !== null, `Enter opens level ${n}`);
    if (!game) break;
    const keyed = await until(() => game.evaluate(() => document.hasFocus()).catch(() => false), 5000);
    check(keyed, `level ${n}'s frame has the keyboard`);

    await page.keyboard.press('Tab');
    const tabbed = await game.evaluate(() => document.activeElement.tagName + '.' + document.activeElement.className);
    check(tabbed.startsWith('BUTTON.qm-btn') && (await focus(page)) === '',
          `Tab over level ${n} goes to the game's own button (${tabbed}), not the hub's`);
    if (n === 1) {
      // Round the page's controls and on, both ways: the focus never leaves the game's page.
      const inside = () => game.evaluate(() => document.hasFocus() && document.activeElement !== document.body);
      let kept = true;
      for (const k of ['Tab', 'Shift+Tab'])
        for (let i = 0; i < 16; i++) {
          await page.keyboard.press(k);
          kept = kept && await inside();
        }
      check(kept && (await focus(page)) === '', 'Tab and Shift+Tab go round the game\'s own controls, never out of its page');
      await game.evaluate(() => document.querySelector('.qm-home').focus());
    }

    const start = JSON.parse(await game.evaluate(() => JSON.stringify(QM.current().state)));
    const script = await game.evaluate(() => fetch('Build/level.js').then((r) => r.text()));
    const moves = JSON.parse(script.slice(script.indexOf('QM.boot(') + 8, script.lastIndexOf(');'))).solution.moves;
    const keys = solutionKeys(kind, start, moves).map((k) => (k === 'Enter' && press ? press : named(k)));
    for (const k of keys) await page.keyboard.press(k);
    const result = await game.evaluate(() => JSON.stringify(QM.current()));
    check(JSON.parse(result).solved, `level ${n} (${kind}) is solved by ${keys.length} keys alone`);
    if (kind !== 'slide' && kind !== 'sokoban') {
      const [ring, board] = await game.evaluate(() => {
        const r = document.querySelector('.qm-ring');
        return [r ? r.getBoundingClientRect().width : 0, document.querySelector('.qm-board').getBoundingClientRect().width];
      });
      check(ring > 10 && ring < board / 2, `level ${n}'s cursor ring is drawn round one cell (${Math.round(ring)} of ` +
            `the board's ${Math.round(board)} px)`);
    }

    const next = await restingBox(page, 'Canvas/Game_Complete_Menu/Next_Level', 30000);
    check(next !== null, `level ${n} ends in the completion dialog`);
    let home = false;
    for (let i = 0; i < 8 && !home; i++) {
      await key(page, 'Tab');
      home = (await focus(page)) === 'Canvas/Game_Complete_Menu/Host_Home_btn';
    }
    check(home, `Tab reaches the completion dialog's home control (${await focus(page)})`);
    await key(page, 'Enter');
    check(await until(async () => (await shown(page, 'Canvas/Levels')) && !(await shown(page, 'Canvas/Game_Complete_Menu'))),
          'Enter there goes back to the level screen');
  }

  // The controller: its pad moves the ring, A opens level 2, and over the game the pad and A are the page's
  // arrows and Enter.
  await page.evaluate(() => { window.__qm_pad_on = true; window.dispatchEvent(new Event('gamepadconnected')); });
  check(await ringTo(page, 2, (k) => tap(page, k)), `the controller's pad takes the ring to level 2 (${await focus(page)})`);
  await tap(page, 'Enter');
  const game = await gameFrame(page, 2, 15000, inPlay);
  check(game !== null, 'A opens level 2');
  if (game) {
    const start = JSON.parse(await game.evaluate(() => JSON.stringify(QM.current().state)));
    const script = await game.evaluate(() => fetch('Build/level.js').then((r) => r.text()));
    const moves = JSON.parse(script.slice(script.indexOf('QM.boot(') + 8, script.lastIndexOf(');'))).solution.moves;
    for (const k of solutionKeys('lightsout', start, moves)) await tap(page, k);
    const done = await until(() => game.evaluate(() => QM.current().solved).catch(() => false), 10000);
    check(done, `level 2 is solved by the controller alone (${await game.evaluate(() => QM.current().moves).catch(() => '?')} moves)`);
    check(await restingBox(page, 'Canvas/Game_Complete_Menu/Next_Level', 30000) !== null, 'and ends in the completion dialog');
  }
} finally {
  await browser.close();
  child.kill();
}
finish();
