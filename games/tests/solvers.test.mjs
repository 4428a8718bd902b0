// The solvers are what proves the shipped levels solvable, so each is checked against a slower, obviously
// right method (exhaustive search) on small boards, including boards that have no solution.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadKinds } from '../tools/load.mjs';
import { solvers } from '../tools/solvers/index.mjs';
import { bfs, idaStar, heuristic } from '../tools/solvers/slide.mjs';
import { solveLine } from '../tools/solvers/nonogram.mjs';

const K = loadKinds();

function rng(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function replay(kind, state, moves) {
  for (const m of moves) {
    state = kind.apply(state, m);
    assert.ok(state, `illegal move ${JSON.stringify(m)}`);
  }
  return state;
}

test('lights-out: elimination agrees with trying every press pattern', () => {
  const R = rng(7);
  const outcomes = new Set();
  for (const [rows, cols] of [[2, 3], [3, 3], [4, 4], [3, 5]]) {
    for (let trial = 0; trial < 4; trial++) {
      const lit = Array.from({ length: rows * cols }, () => (R() < 0.5 ? 1 : 0));
      const grid = [];
      for (let r = 0; r < rows; r++) grid.push(lit.slice(r * cols, (r + 1) * cols).map((v) => (v ? '#' : '.')).join(''));
      const start = K.lightsout.create({ grid });
      let fewest = null;
      for (let mask = 0; mask < 1 << (rows * cols); mask++) {
        let s = start, count = 0;
        for (let i = 0; i < rows * cols; i++) if (mask & (1 << i)) { s = K.lightsout.apply(s, i); count++; }
        if (K.lightsout.solved(s) && (fewest === null || count < fewest)) fewest = count;
      }
      const found = solvers.lightsout.solve(K.lightsout, start);
      outcomes.add(fewest === null);
      const label = `${rows}x${cols} ${grid.join('/')}`;
      if (fewest === null) {
        assert.equal(found, null, label);
      } else {
        assert.ok(found, label);
        assert.equal(found.moves.length, fewest, label);
        assert.ok(K.lightsout.solved(replay(K.lightsout, start, found.moves)), label);
      }
    }
  }
  assert.equal(outcomes.size, 2, 'the trials cover both solvable and unsolvable boards');
});

test('sliding tiles: IDA* finds shortest solutions, the same length as breadth-first search', () => {
  const R = rng(11);
  for (let trial = 0; trial < 12; trial++) {
    let s = K.slide.create({ rows: 3, cols: 3, tiles: [1, 2, 3, 4, 5, 6, 7, 8, 0] });
    for (let k = 0; k < 40; k++) {
      const m = K.slide.moves(s);
      s = K.slide.apply(s, m[Math.floor(R() * m.length)]);
    }
    const short = bfs(K.slide, s);
    const ida = idaStar(s);
    assert.equal(ida.length, short.length, s.tiles.join(','));
    assert.ok(K.slide.solved(replay(K.slide, s, ida)));
  }
});

// IDA* returns shortest solutions only while its estimate never exceeds the true distance; check that on
// every state of the small boards, with true distances from a search outward from the goal.
test('sliding tiles: the IDA* estimate never overstates the distance to the goal', () => {
  for (const [rows, cols] of [[3, 3], [2, 4], [4, 2]]) {
    const n = rows * cols;
    const goal = K.slide.create({ rows, cols, tiles: Array.from({ length: n }, (_, i) => (i === n - 1 ? 0 : i + 1)) });
    const dist = new Map([[K.slide.key(goal), 0]]);
    let frontier = [goal];
    let bad = 0, checked = 0;
    for (let d = 0; frontier.length; d++) {
      const next = [];
      for (const s of frontier) {
        checked++;
        if (heuristic(s.tiles, rows, cols) > d) bad++;
        for (const m of K.slide.moves(s)) {
          const t = K.slide.apply(s, m);
          const k = K.slide.key(t);
          if (!dist.has(k)) { dist.set(k, d + 1); next.push(t); }
        }
      }
      frontier = next;
    }
    assert.equal(checked, [...Array(n).keys()].reduce((a, i) => a * (i + 1), 1) / 2, `${rows}x${cols}: every solvable state seen`);
    assert.equal(bad, 0, `${rows}x${cols}: states whose estimate is too high`);
  }
});

test('sliding tiles: the parity rule IDA* trusts matches exhaustive search, odd and even widths', () => {
  const R = rng(5);
  for (const [rows, cols] of [[3, 3], [2, 4], [4, 2], [2, 3]]) {
    for (let trial = 0; trial < 6; trial++) {
      const tiles = Array.from({ length: rows * cols }, (_, i) => i);
      for (let i = tiles.length - 1; i > 0; i--) {
        const j = Math.floor(R() * (i + 1));
        [tiles[i], tiles[j]] = [tiles[j], tiles[i]];
      }
      const s = K.slide.create({ rows, cols, tiles });
      const found = bfs(K.slide, s);
      assert.equal(K.slide.solvable(s), found !== null, `${rows}x${cols} ${tiles.join(',')}`);
    }
  }
});

// A random spanning tree over the grid, so the board has at least one solution.
function treeMasks(R, rows, cols) {
  const P = K.pipes;
  const mask = new Array(rows * cols).fill(0);
  const seen = new Set([0]);
  const edges = [];
  const push = (i) => {
    for (const d of P.DIRS) {
      const r = Math.floor(i / cols) + d.dr, c = (i % cols) + d.dc;
      if (r >= 0 && r < rows && c >= 0 && c < cols) edges.push([i, r * cols + c, d]);
    }
  };
  push(0);
  while (edges.length) {
    const [i, j, d] = edges.splice(Math.floor(R() * edges.length), 1)[0];
    if (seen.has(j)) continue;
    seen.add(j);
    mask[i] |= d.bit;
    mask[j] |= d.back;
    push(j);
  }
  return mask;
}

test('pipes: search agrees with trying every turn of every piece', () => {
  const R = rng(3);
  const P = K.pipes;
  const rows = 3, cols = 3;
  const outcomes = new Set();
  for (let trial = 0; trial < 8; trial++) {
    // Even trials: a scrambled tree (solvable); odd trials: random pieces (usually not).
    const masks = trial % 2 === 0
      ? treeMasks(R, rows, cols).map((m) => P.rotate(m, Math.floor(R() * 4)))
      : Array.from({ length: 9 }, () => [1, 3, 5, 7, 1, 3, 5, 7, 15][Math.floor(R() * 9)]);
    const grid = [0, 1, 2].map((r) => masks.slice(r * cols, (r + 1) * cols).map((m) => m.toString(16)).join(''));
    const start = P.create({ grid, source: 4 });
    let fewest = null;
    for (let code = 0; code < 4 ** 9; code++) {
      let c = code, taps = 0;
      const cells = start.cells.map((m) => {
        const t = c % 4;
        c = Math.floor(c / 4);
        taps += t;
        return P.rotate(m, t);
      });
      if ((fewest === null || taps < fewest) && P.solved({ rows, cols, cells, source: 4 })) fewest = taps;
    }
    const found = solvers.pipes.solve(P, start);
    outcomes.add(fewest === null);
    if (fewest === null) assert.equal(found, null, grid.join('/'));
    else {
      assert.ok(found, grid.join('/'));
      assert.equal(found.moves.length, fewest, grid.join('/'));
      assert.ok(P.solved(replay(P, start, found.moves)));
    }
  }
  assert.equal(outcomes.size, 2, 'the trials cover both solvable and unsolvable boards');
  assert.equal(solvers.pipes.solve(P, P.create({ grid: ['1'], source: 0 })), null, 'a lone end can never be sealed');
});

test('nonogram: the line solver forces what every placement agrees on', () => {
  const U = -1;
  const cases = [
    { clue: [3], line: [U, U, U, U, U], want: [U, U, 1, U, U] },
    { clue: [5], line: [U, U, U, U, U], want: [1, 1, 1, 1, 1] },
    { clue: [], line: [U, U, U], want: [0, 0, 0] },
    { clue: [1, 1], line: [U, U, U], want: [1, 0, 1] },
    { clue: [2], line: [U, 1, U, U], want: [U, 1, U, 0] },
    { clue: [1], line: [0, U, 0], want: [0, 1, 0] },
    { clue: [2], line: [1, 0, U], want: null },
    { clue: [1], line: [1, U, 1], want: null },
  ];
  for (const c of cases) assert.deepEqual(solveLine(c.clue, c.line), c.want, `${c.clue} on ${c.line}`);
});

test('nonogram: the solver counts solutions, so an ambiguous puzzle is told apart', () => {
  const ambiguous = solvers.nonogram.solve(K.nonogram, K.nonogram.create({ picture: ['#.', '.#'] }));
  assert.equal(ambiguous.solutions, 2);
  assert.equal(ambiguous.unique, false);
  const R = rng(9);
  for (let trial = 0; trial < 8; trial++) {
    const picture = Array.from({ length: 6 }, () => Array.from({ length: 7 }, () => (R() < 0.55 ? '#' : '.')).join(''));
    const start = K.nonogram.create({ picture });
    const found = solvers.nonogram.solve(K.nonogram, start);
    assert.ok(found, picture.join('/'));
    assert.ok(K.nonogram.solved(replay(K.nonogram, start, found.moves)), picture.join('/'));
  }
});

test('storeroom: breadth-first search finds the fewest steps, and dead-cell cutting loses nothing', () => {
  const rooms = [
    { map: ['######', '#@$ .#', '######'], steps: 2 },
    { map: ['#######', '#.  $@#', '#######'], steps: 3 },
    { map: ['######', '#@   #', '# $$ #', '# .. #', '######'] },
    { map: ['#####', '#@  #', '# $ #', '#  .#', '#####'] },
    { map: ['######', '#@$  #', '#    #', '#   .#', '######'], unsolvable: true },
    { map: ['####', '#@$#', '#. #', '####'], unsolvable: true },
  ];
  for (const room of rooms) {
    const start = K.sokoban.create({ map: room.map });
    const cut = solvers.sokoban.solve(K.sokoban, start);
    const full = solvers.sokoban.solve(K.sokoban, start, { prune: false });
    assert.equal(cut === null, full === null, room.map.join('/'));
    if (full) {
      assert.equal(cut.moves.length, full.moves.length, room.map.join('/'));
      assert.ok(K.sokoban.solved(replay(K.sokoban, start, cut.moves)));
    }
    assert.equal(full === null, Boolean(room.unsolvable), room.map.join('/'));
    if (room.steps) assert.equal(cut.moves.length, room.steps, room.map.join('/'));
  }
});
