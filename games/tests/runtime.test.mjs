// The built pages run in a fake browser: the hub bridge (six calls in, four messages out), input gating by
// pause and the host menu, the solve hook on every level, each view's input, sound rules and board fitting.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { build } from '../tools/package.mjs';
import { loadLevels } from '../tools/load.mjs';
import { openPage, plain } from './helpers/fakedom.mjs';
import { solutionKeys } from './helpers/keys.mjs';

const levels = loadLevels();
let out;
const page = (n) => path.join(out, 'pages', `Game${n}`);

before(() => {
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-runtime-'));
  build({ out });
});
after(() => fs.rmSync(out, { recursive: true, force: true }));

// Opens a page with the message sender stubbed, as the hub-side tests do.
function open(n, options = {}) {
  const sentTo = [];
  const env = openPage(page(n), {
    ...options,
    before: (win) => {
      win.__qm_send = (name) => sentTo.push(name);
      if (options.before) options.before(win);
    },
  });
  env.sentTo = sentTo;
  env.moves = () => Number(env.root.one('qm-count').textContent);
  env.current = () => env.win.QM.current();
  return env;
}

test('the six hub calls are recorded as called and each changes what the page shows', () => {
  const env = open(1);
  const { win, root } = env;
  const cases = [
    { call: () => win.coin_update_call(50), text: 'coin_update_call(50)', check: () => assert.equal(root.one('qm-coin-count').textContent, '50') },
    { call: () => win.coin_update_fun(75), text: 'coin_update_fun(75)', check: () => {
      assert.equal(root.one('qm-coin-count').textContent, '75');
      assert.ok(root.one('qm-coins').classList.contains('qm-pulse'));
    } },
    { call: () => win.pause_status(0), text: 'pause_status(0)', check: () => assert.ok(root.classList.contains('qm-paused')) },
    { call: () => win.pause_status(1), text: 'pause_status(1)', check: () => assert.ok(!root.classList.contains('qm-paused')) },
    { call: () => win.game_music_control(0), text: 'game_music_control(0)', check: () => assert.ok(root.one('qm-music').classList.contains('qm-off')) },
    { call: () => win.game_music_control(1), text: 'game_music_control(1)', check: () => assert.ok(!root.one('qm-music').classList.contains('qm-off')) },
    { call: () => win.game_vfx_control(0), text: 'game_vfx_control(0)', check: () => assert.ok(root.one('qm-vfx').classList.contains('qm-off')) },
    { call: () => win.back_to_game(), text: 'back_to_game()', check: () => assert.ok(root.one('qm-toast').classList.contains('qm-show')) },
    { call: () => win.pause_status('junk'), text: 'pause_status(junk)', check: () => assert.ok(!root.classList.contains('qm-paused'), 'unknown flags are ignored') },
    { call: () => win.coin_update_call('x'), text: 'coin_update_call(x)', check: () => assert.equal(root.one('qm-coin-count').textContent, '75') },
  ];
  const want = [];
  for (const c of cases) {
    c.call();
    want.push(c.text);
    c.check();
  }
  assert.deepEqual(plain(win.__qm_calls), want);
});

test('calls that arrive before the level has booted still show once the frame exists', () => {
  const env = open(2, {
    afterScript: (win, src) => {
      if (src !== 'Build/runtime.js') return;
      win.coin_update_call(5);
      win.pause_status(0);
      win.game_music_control(0);
    },
  });
  assert.equal(env.root.one('qm-coin-count').textContent, '5');
  assert.ok(env.root.classList.contains('qm-paused'));
  assert.ok(env.root.one('qm-music').classList.contains('qm-off'));
  env.root.byClass('lo-lamp')[0].click();
  assert.equal(env.moves(), 0, 'still paused');
});

test('game_init goes out once, after the load, by navigating to the hub scheme, and own_home_btn a turn later', () => {
  const env = openPage(page(3));
  assert.equal(env.win.location.href, 'file:///game/index.html', 'nothing is sent while loading');
  env.clock.tick(10);
  assert.equal(env.win.location.href, 'qmhub://Quillmoor_1?name=game_init');
  assert.deepEqual(plain(env.win.__qm_sent), ['game_init'], 'a second navigation at once would replace the first');
  env.clock.tick(60);
  assert.equal(env.win.location.href, 'qmhub://Quillmoor_1?name=own_home_btn');
  env.clock.tick(5000);
  assert.deepEqual(plain(env.win.__qm_sent), ['game_init', 'own_home_btn']);
  assert.deepEqual(env.scripts, ['Build/runtime.js', 'Build/lightsout.js', 'Build/lightsout-view.js', 'Build/level.js']);
});

test('in a frame the messages are posted to the parent, whose six calls alone are taken from it', () => {
  const posted = [];
  const parent = { postMessage: (m, to) => posted.push([m, to]) };
  let other = 0;
  const env = openPage(page(3), { before: (win) => { win.parent = parent; win.other_function = () => other++; } });
  env.clock.tick(10);
  assert.deepEqual(plain(posted), [[{ qm: 'send', text: 'Quillmoor_1?name=game_init' }, '*']]);
  assert.equal(env.win.location.href, 'file:///game/index.html', 'no navigation in a frame');
  const coins = () => env.root.one('qm-coin-count').textContent;
  const cases = [
    { from: parent, data: { qm: 'call', fn: 'coin_update_call', args: [70] }, coins: '70', calls: 1 },
    { from: {}, data: { qm: 'call', fn: 'coin_update_call', args: [80] }, coins: '70', calls: 0, why: 'another window' },
    { from: parent, data: { qm: 'call', fn: 'other_function', args: [] }, coins: '70', calls: 0, why: 'not a hub call' },
    { from: parent, data: { qm: 'other', fn: 'coin_update_call', args: [90] }, coins: '70', calls: 0, why: 'not a call' },
    { from: parent, data: { qm: 'call', fn: 'coin_update_fun', args: [95] }, coins: '95', calls: 1 },
  ];
  for (const c of cases) {
    const before = env.win.__qm_calls.length;
    env.win.dispatch('message', { source: c.from, data: c.data });
    assert.equal(env.win.__qm_calls.length - before, c.calls, c.why);
    assert.equal(coins(), c.coins, c.why);
  }
  assert.equal(other, 0, 'only the six hub calls are made');
});

test('a page still loading waits for the load event before saying game_init', () => {
  const env = openPage(page(3), { before: (win) => { win.document.readyState = 'loading'; } });
  env.clock.tick(100);
  assert.deepEqual(plain(env.win.__qm_sent), []);
  env.win.dispatch('load');
  env.clock.tick(1);
  assert.deepEqual(plain(env.win.__qm_sent), ['game_init']);
  env.clock.tick(100);
  assert.deepEqual(plain(env.win.__qm_sent), ['game_init', 'own_home_btn']);
});

test('lights-out by clicks: moves count up, and game_end follows the solve by about a second, once', () => {
  const env = open(1);
  env.clock.tick(1);
  const lamps = env.root.byClass('lo-lamp');
  const solution = plain(env.win.QM.current().state) && levelSolution(1);
  solution.forEach((i, k) => {
    lamps[i].click();
    assert.equal(env.moves(), k + 1);
  });
  assert.equal(env.current().solved, true);
  assert.ok(env.root.classList.contains('qm-solved'));
  assert.match(env.root.one('qm-banner-text').textContent, new RegExp(`Solved in ${solution.length} moves`));
  env.clock.tick(900);
  assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn'], 'the celebration comes first');
  env.root.one('qm-home').click();
  assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn'], 'no leaving while game_end is on its way');
  env.clock.tick(200);
  assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn', 'game_end']);
  lamps[0].click();
  env.clock.tick(3000);
  assert.equal(env.moves(), solution.length, 'a solved board takes no more moves');
  assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn', 'game_end']);
});

function levelSolution(n) {
  const js = fs.readFileSync(path.join(page(n), 'Build', 'level.js'), 'utf8');
  return JSON.parse(js.slice(js.indexOf('QM.boot(') + 8, js.lastIndexOf(');'))).solution.moves;
}

test('input is held while paused and while the host menu is open', () => {
  const env = open(2);
  env.clock.tick(1);
  const lamps = env.root.byClass('lo-lamp');
  env.win.pause_status(0);
  lamps[0].click();
  assert.equal(env.moves(), 0, 'paused');
  env.win.pause_status(1);
  lamps[0].click();
  assert.equal(env.moves(), 1);

  env.root.one('qm-home').click();
  env.clock.tick(100);
  assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn', 'Home_btn'], 'each in its own turn');
  lamps[1].click();
  env.root.one('qm-undo').click();
  assert.equal(env.moves(), 1, 'nothing moves behind the host menu');
  env.win.pause_status(1);
  lamps[1].click();
  assert.equal(env.moves(), 1, 'focus coming back is not the menu closing');
  env.win.back_to_game();
  lamps[1].click();
  assert.equal(env.moves(), 2);
});

test('undo steps back one move; restart returns to the start', () => {
  const env = open(21);
  env.clock.tick(1);
  const start = plain(env.current().state);
  const key = (k, mods = {}) => env.win.dispatch('keydown', { key: k, ...mods });
  key('ArrowLeft');
  key('ArrowLeft');
  assert.equal(env.moves(), 2);
  const afterTwo = plain(env.current().state);
  key('ArrowUp');
  env.root.one('qm-undo').click();
  assert.deepEqual(plain(env.current().state), afterTwo);
  key('z', { ctrlKey: true });
  key('u');
  assert.deepEqual(plain(env.current().state), start);
  assert.ok(env.root.one('qm-undo').disabled, 'nothing left to undo');
  key('ArrowLeft');
  env.root.one('qm-restart').click();
  assert.deepEqual(plain(env.current().state), start);
  assert.equal(env.moves(), 0);
});

for (const level of levels) {
  test(`level ${level.level}: the solve hook finishes the page and game_end is sent`, async () => {
    const env = open(level.level);
    env.clock.tick(1);
    // A few stray moves first: the hook starts over from the beginning.
    const first = env.root.all((e) => e.tagName === 'BUTTON' && /lo-lamp|sl-tile|pp-cell/.test(e.className))[0];
    if (first) first.click();
    const done = env.win.__qm_solve(0);
    env.clock.tick(60000);
    const count = await done;
    assert.equal(count, levelSolution(level.level).length);
    assert.equal(env.current().solved, true);
    assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn', 'game_end']);
  });
}

test('each view turns a click or a key into the move it shows', () => {
  const cases = [
    { n: 1, act: (r) => r.byClass('lo-lamp')[4].click(), check: (now, was) => now.lit[4] !== was.lit[4], moved: 1 },
    { n: 6, act: (r, env) => {
      const gap = env.current().state.gap;
      r.byClass('sl-tile').find((t) => Number(t.dataset.cell) === gap + 1).click();
    }, check: (now, was) => now.gap === was.gap + 1, moved: 1 },
    { n: 6, act: (r, env) => {
      env.win.dispatch('keydown', { key: 'ArrowDown' });
      env.win.dispatch('keydown', { key: 'ArrowLeft' });
      env.win.dispatch('keydown', { key: 'ArrowUp' });
    }, check: (now, was) => now.gap === was.gap - 3 + 1 + 3, moved: 3 },
    { n: 11, act: (r) => {
      const c = r.byClass('pp-cell').filter((e) => !e.disabled);
      c[0].click();
      c[0].click();
    }, moved: 2 },
    { n: 16, act: (r) => {
      const cells = r.byClass('ng-cell');
      cells[0].dispatch('pointerdown', { button: 0 });
      cells[1].dispatch('pointerdown', { button: 2 });
    }, check: (now) => now.cells[0] === 1 && now.cells[1] === 2, moved: 2 },
    { n: 16, act: (r) => {
      r.byClass('ng-mode')[1].click();
      r.byClass('ng-cell')[3].dispatch('pointerdown', { button: 0 });
    }, check: (now) => now.cells[3] === 2, moved: 1 },
    { n: 21, act: (r, env) => r.byClass('sk-cell')[env.current().state.player - 7 * 2].click(), check: (now, was) => now.player === was.player - 7, moved: 1 },
    { n: 21, act: (r, env) => env.win.dispatch('keydown', { key: 'ArrowLeft', ctrlKey: true }), moved: 0 },
  ];
  for (const c of cases) {
    const env = open(c.n);
    env.clock.tick(1);
    const before = plain(env.current().state);
    c.act(env.root, env);
    const now = env.current().state;
    assert.equal(env.moves(), c.moved, `level ${c.n}`);
    if (c.moved) assert.notDeepEqual(plain(now), before, `level ${c.n}`);
    if (c.check) assert.ok(c.check(plain(now), before), `level ${c.n}`);
  }
});

test('sound: nothing starts before a gesture; the flags and pause rule it; a missing audio stack breaks nothing', async () => {
  const env = open(3, { audio: true });
  const { win, audioLog } = env;
  env.clock.tick(1);
  win.game_vfx_control(1);
  win.game_music_control(1);
  assert.equal(audioLog.contexts.length, 0, 'no audio before the player touches the page');

  win.game_music_control(0);
  win.dispatch('pointerdown');
  assert.equal(audioLog.contexts.length, 1);
  const lamps = env.root.byClass('lo-lamp');
  let before = audioLog.oscillators.length;
  lamps[0].click();
  assert.ok(audioLog.oscillators.length > before, 'a move blips');

  win.game_vfx_control(0);
  before = audioLog.oscillators.length;
  lamps[0].click();
  env.clock.tick(2000);
  assert.equal(audioLog.oscillators.length, before, 'effects off and music off: silence');

  win.game_music_control(1);
  env.clock.tick(2000);
  assert.ok(audioLog.oscillators.length > before, 'music plays its loop');
  win.game_music_control(0);
  before = audioLog.oscillators.length;
  env.clock.tick(3000);
  assert.equal(audioLog.oscillators.length, before, 'music off stops the loop');

  win.pause_status(0);
  assert.equal(audioLog.contexts[0].calls.at(-1), 'suspend');
  win.pause_status(1);
  assert.equal(audioLog.contexts[0].calls.at(-1), 'resume');

  for (const broken of [undefined, function () { throw new Error('no audio device'); }]) {
    const quiet = open(3, { before: (w) => { w.AudioContext = broken; } });
    quiet.clock.tick(1);
    quiet.win.dispatch('pointerdown');
    quiet.win.game_music_control(1);
    for (const i of levelSolution(3)) quiet.root.byClass('lo-lamp')[i].click();
    quiet.clock.tick(2000);
    assert.deepEqual(quiet.sentTo, ['game_init', 'own_home_btn', 'game_end']);
  }
});

test('every board fits the 1600x720 window with readable cells, and still fits a small window', () => {
  for (const level of levels) {
    for (const [w, h, minCell] of [[1600, 720, 32], [800, 400, 14]]) {
      const env = open(level.level, { width: w, height: h });
      const board = env.root.one('qm-board');
      const cell = parseFloat(board.style.getPropertyValue('--cell'));
      const cols = parseFloat(board.style.getPropertyValue('--cols'));
      const rows = parseFloat(board.style.getPropertyValue('--rows'));
      assert.ok(cell >= minCell, `level ${level.level} at ${w}x${h}: ${cell}px cells`);
      // The board and the rules line under it must fit below the top bar.
      assert.ok(cell * cols <= w && cell * rows + 40 <= h - 64, `level ${level.level} at ${w}x${h} overflows`);
    }
  }
});

test('one level of each kind is solved with keys only from a frame button\'s focus, each key sent where the focus is', () => {
  // Space as well as Enter presses at the cursor.
  const cases = [
    { n: 1, kind: 'lightsout' },
    { n: 6, kind: 'slide' },
    { n: 11, kind: 'pipes', press: ' ' },
    { n: 16, kind: 'nonogram' },
    { n: 21, kind: 'sokoban' },
  ];
  for (const c of cases) {
    const env = open(c.n);
    env.clock.tick(1);
    const keys = solutionKeys(c.kind, plain(env.current().state), levelSolution(c.n))
      .map((k) => (k === 'Enter' && c.press ? c.press : k));
    env.root.one('qm-home').focus();  // as a Tab would leave it: the first key takes the focus to the board
    for (const key of keys) {
      const e = env.doc.activeElement.dispatch('keydown', { key });
      assert.ok(e.defaultPrevented, `level ${c.n}: ${JSON.stringify(key)} is the page's, not the browser's`);
    }
    assert.equal(env.current().solved, true, `level ${c.n} solved by ${keys.length} keys`);
    env.clock.tick(3000);
    assert.deepEqual(env.sentTo, ['game_init', 'own_home_btn', 'game_end'], `level ${c.n}`);
    const ring = env.root.byClass('qm-ring');
    assert.equal(ring.length, c.kind === 'slide' || c.kind === 'sokoban' ? 0 : 1, `level ${c.n}: the cursor's ring`);
  }
});

test('the cursor shows on the first key, moves within the board, follows the pointer and keeps to the board', () => {
  const env = open(1);
  env.clock.tick(1);
  const lamps = env.root.byClass('lo-lamp');
  const key = (k) => env.doc.activeElement.dispatch('keydown', { key: k });
  const ring = () => env.root.byClass('qm-ring')[0];
  const place = () => [ring().style.gridColumn, ring().style.gridRow].map((v) => v.replace(' / span 1', ''));
  const lit = () => plain(env.current().state.lit);
  const start = lit();

  key('Enter');
  assert.deepEqual(lit(), start, 'the first key only shows the cursor');
  assert.deepEqual(place(), ['1', '1']);
  assert.equal(env.doc.activeElement, lamps[0], 'the focus is on the lamp under the cursor, for its name and state');
  key('ArrowLeft');
  key('ArrowUp');
  assert.deepEqual(place(), ['1', '1'], 'the edge holds it');
  key('ArrowRight');
  key('ArrowDown');
  assert.deepEqual(place(), ['2', '2']);
  assert.deepEqual(lamps.map((l) => l.tabIndex), lamps.map((_, i) => (i === 4 ? 0 : -1)), 'one lamp in the tab order');
  key(' ');
  assert.equal(env.moves(), 1);
  assert.notDeepEqual(lit(), start);

  lamps[8].click();
  assert.deepEqual(place(), ['3', '3'], 'a pointer\'s play moves the cursor');
  lamps[2].focus();  // as Tab does
  assert.deepEqual(place(), ['3', '1'], 'the ring goes to the lamp Tab focused');
  const third = lit()[2];
  key('Enter');
  assert.notEqual(lit()[2], third, 'Enter plays the focused lamp');
  lamps[8].click();
  // Enter on the frame's own button is that button's: the board does not play it.
  const undo = env.root.one('qm-undo');
  undo.focus();
  const e = undo.dispatch('keydown', { key: 'Enter' });
  assert.equal(e.defaultPrevented, false);
  assert.equal(env.moves(), 4);
  key('ArrowLeft');
  assert.equal(env.doc.activeElement, lamps[7], 'an arrow brings the focus back to the board');
  env.win.pause_status(0);
  key('ArrowLeft');
  key('Enter');
  assert.deepEqual(place(), ['2', '3'], 'paused, the keys do nothing');
  assert.equal(env.moves(), 4);
});
