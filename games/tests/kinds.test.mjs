// Rules of the five puzzle kinds: what a move does, which moves are refused, and when a board counts as won.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadKinds } from '../tools/load.mjs';

const K = loadKinds();

test('lights-out: a press flips the lamp and its edge neighbours only', () => {
  const blank = K.lightsout.create({ grid: ['...', '...', '...'] });
  const cases = [
    { press: 0, lit: ['##.', '#..', '...'] },
    { press: 1, lit: ['###', '.#.', '...'] },
    { press: 4, lit: ['.#.', '###', '.#.'] },
    { press: 8, lit: ['...', '..#', '.##'] },
  ];
  for (const c of cases) {
    const s = K.lightsout.apply(blank, c.press);
    assert.equal(s.lit.join(''), c.lit.join('').replace(/#/g, '1').replace(/\./g, '0'), `press ${c.press}`);
    assert.deepEqual(K.lightsout.apply(s, c.press).lit, blank.lit, 'pressing twice undoes a press');
  }
  assert.deepEqual(blank.lit, new Array(9).fill(0), 'moves never change the state they were given');
});

test('lights-out: only an all-dark board is solved; bad presses are refused', () => {
  const one = K.lightsout.create({ grid: ['....', '.#..'] });
  assert.equal(K.lightsout.solved(one), false);
  assert.equal(K.lightsout.solved(K.lightsout.create({ grid: ['....', '....'] })), true);
  for (const bad of [-1, 8, 1.5, '3', null]) assert.equal(K.lightsout.apply(one, bad), null, String(bad));
  assert.throws(() => K.lightsout.create({ grid: ['...', '..'] }), /ragged/);
});

test('sliding tiles: only a tile beside the gap moves, into the gap', () => {
  const s = K.slide.create({ rows: 3, cols: 3, tiles: [1, 2, 3, 4, 0, 5, 6, 7, 8] });
  const moved = K.slide.apply(s, 1);
  assert.deepEqual(moved.tiles, [1, 0, 3, 4, 2, 5, 6, 7, 8]);
  assert.equal(moved.gap, 1);
  for (const bad of [0, 2, 4, 6, 8, 9, -1]) assert.equal(K.slide.apply(s, bad), null, `cell ${bad}`);
  const edge = K.slide.create({ rows: 3, cols: 3, tiles: [1, 2, 0, 3, 4, 5, 6, 7, 8] });
  assert.equal(K.slide.apply(edge, 3), null, 'cells on either side of a row break are not neighbours');
  assert.deepEqual(K.slide.moves(edge).sort(), [1, 5]);
});

test('sliding tiles: arrow keys move the tile on the far side of the gap', () => {
  const s = K.slide.create({ rows: 3, cols: 3, tiles: [1, 2, 3, 4, 0, 5, 6, 7, 8] });
  assert.deepEqual(['U', 'D', 'L', 'R'].map((d) => K.slide.moveForKey(s, d)), [7, 1, 5, 3]);
  const corner = K.slide.create({ rows: 3, cols: 3, tiles: [1, 2, 3, 4, 5, 6, 7, 8, 0] });
  assert.deepEqual(['U', 'D', 'L', 'R'].map((d) => K.slide.moveForKey(corner, d)), [null, 5, null, 7]);
});

test('sliding tiles: solved means in order with the gap last; boards must hold every tile once', () => {
  assert.equal(K.slide.solved(K.slide.create({ rows: 2, cols: 3, tiles: [1, 2, 3, 4, 5, 0] })), true);
  assert.equal(K.slide.solved(K.slide.create({ rows: 2, cols: 3, tiles: [0, 1, 2, 3, 4, 5] })), false);
  assert.equal(K.slide.solved(K.slide.create({ rows: 2, cols: 3, tiles: [1, 2, 3, 4, 0, 5] })), false);
  assert.throws(() => K.slide.create({ rows: 2, cols: 2, tiles: [1, 1, 2, 0] }), /missing/);
  assert.throws(() => K.slide.create({ rows: 2, cols: 2, tiles: [1, 2, 0] }), /fill/);
});

test('pipes: a tap turns the piece a quarter clockwise', () => {
  const { N, E, S, W } = K.pipes;
  const table = [[N, E], [E, S], [S, W], [W, N], [N | E, E | S], [N | S, E | W], [N | E | S, E | S | W], [15, 15]];
  for (const [from, to] of table) assert.equal(K.pipes.rotate(from), to, `rotate ${from}`);
  for (let m = 0; m < 16; m++) assert.equal(K.pipes.rotate(m, 4), m, 'four turns come back');
  for (let m = 0; m < 16; m++) assert.equal(K.pipes.rotate(m, 0), m, 'no turn is no change');
  const s = K.pipes.create({ grid: ['20'], source: 0 });
  assert.equal(K.pipes.apply(s, 1), null, 'a blank cannot be turned');
  assert.equal(K.pipes.apply(s, 0).cells[0], S);
});

test('pipes: solved needs every opening matched and every piece joined to the source', () => {
  // Masks: 2 = east end, 8 = west end, a = east-west straight, 4/1 = south/north ends.
  const cases = [
    { grid: ['28'], want: true, why: 'two ends facing each other' },
    { grid: ['2a8'], want: true, why: 'end, straight, end' },
    { grid: ['22'], want: false, why: 'second piece faces the rim' },
    { grid: ['82'], want: false, why: 'both face the rim' },
    { grid: ['28', '28'], want: false, why: 'a sealed second network not joined to the source' },
    { grid: ['48', '10'], want: false, why: 'the west end of the second piece meets a piece without an east opening' },
    { grid: ['40', '10'], want: true, why: 'vertical pair beside blanks' },
    { grid: ['60', '30'], want: false, why: 'east opening faces a blank' },
  ];
  for (const c of cases) {
    const s = K.pipes.create({ grid: c.grid, source: 0 });
    assert.equal(K.pipes.solved(s), c.want, c.why);
  }
  assert.throws(() => K.pipes.create({ grid: ['02'], source: 0 }), /source/);
});

test('pipes: water flows only through openings that meet', () => {
  const s = K.pipes.create({ grid: ['2a2', '000'], source: 0 });
  assert.deepEqual(K.pipes.flow(s).slice(0, 3), [true, true, false]);
});

test('nonogram: clues come from the picture; a board wins when its fills match every clue', () => {
  const picture = ['##.#', '....', '.###'];
  const s = K.nonogram.create({ picture });
  assert.deepEqual(s.rowClues, [[2, 1], [], [3]]);
  assert.deepEqual(s.colClues, [[1], [1, 1], [1], [1, 1]]);
  const fill = (state, cells) => cells.reduce((st, i) => K.nonogram.apply(st, [i, 1]), state);
  const done = fill(s, [0, 1, 3, 9, 10, 11]);
  assert.equal(K.nonogram.solved(done), true);
  const marked = K.nonogram.apply(done, [4, 2]);
  assert.equal(K.nonogram.solved(marked), true, 'a mark counts as blank');
  assert.equal(K.nonogram.solved(K.nonogram.apply(done, [4, 1])), false, 'an extra fill breaks it');
  assert.equal(K.nonogram.solved(K.nonogram.apply(done, [0, 0])), false, 'a missing fill breaks it');
});

test('nonogram: any picture that fits the clues wins, and moves must change a cell', () => {
  // Both diagonals fit clues [1],[1] / [1],[1]: the player is judged by the clues, not by our picture.
  const s = K.nonogram.create({ picture: ['#.', '.#'] });
  const other = K.nonogram.apply(K.nonogram.apply(s, [1, 1]), [2, 1]);
  assert.equal(K.nonogram.solved(other), true);
  assert.equal(K.nonogram.apply(s, [0, 0]), null, 'setting a cell to what it holds is no move');
  for (const bad of [[0, 3], [4, 1], [0], 'x', [1.5, 1]]) assert.equal(K.nonogram.apply(s, bad), null, JSON.stringify(bad));
  assert.equal(K.nonogram.rowDone(other, 0), true);
  assert.equal(K.nonogram.colDone(s, 0), false);
});

test('storeroom: walking, pushing, and the pushes that are refused', () => {
  const room = K.sokoban.create({ map: ['#######', '#@$ $.#', '# .   #', '#######'] });
  const cases = [
    { moves: 'R', player: 9, boxes: [10, 11], why: 'a push moves the crate one cell' },
    { moves: 'RR', player: 9, boxes: [10, 11], why: 'two crates in a row cannot be pushed' },
    { moves: 'U', player: 8, boxes: [9, 11], why: 'walls stop the keeper' },
    { moves: 'L', player: 8, boxes: [9, 11], why: 'walls stop the keeper' },
    { moves: 'DRRUR', player: 11, boxes: [9, 12], why: 'a crate pushed onto a spot' },
    { moves: 'DRRURR', player: 11, boxes: [9, 12], why: 'a crate against a wall stays' },
  ];
  for (const c of cases) {
    let s = room;
    for (const m of c.moves) s = K.sokoban.apply(s, m) || s;
    assert.equal(s.player, c.player, c.why);
    assert.deepEqual(s.boxes, c.boxes, c.why);
  }
  assert.equal(K.sokoban.apply(room, 'X'), null);
});

test('storeroom: solved when every crate stands on a spot; maps are checked', () => {
  const s = K.sokoban.create({ map: ['#####', '#@$.#', '#####'] });
  assert.equal(K.sokoban.solved(s), false);
  assert.equal(K.sokoban.solved(K.sokoban.apply(s, 'R')), true);
  assert.equal(K.sokoban.solved(K.sokoban.create({ map: ['####', '#@*#', '####'] })), true);
  assert.throws(() => K.sokoban.create({ map: ['#@$$.#'] }), /differ/);
  assert.throws(() => K.sokoban.create({ map: ['#@@$.#'] }), /two keepers/);
  assert.throws(() => K.sokoban.create({ map: ['# $.#'] }), /no keeper/);
  assert.throws(() => K.sokoban.create({ map: ['#@$x.#'] }), /bad map/);
});
