// Every shipped level: well formed, not already solved, solvable (proved by the solver for its kind, then
// replayed through the kind's own rules), and harder than the one before it of the same kind.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadKinds, loadLevels } from '../tools/load.mjs';
import { solveLevel } from '../tools/solvers/index.mjs';

const K = loadKinds();
const levels = loadLevels();
const BLOCKS = ['lightsout', 'slide', 'pipes', 'nonogram', 'sokoban'];

test('25 levels in five blocks of one kind each, with distinct names', () => {
  assert.equal(levels.length, 25);
  levels.forEach((level, i) => {
    assert.equal(level.level, i + 1);
    assert.equal(level.kind, BLOCKS[Math.floor(i / 5)], `level ${i + 1}`);
    assert.match(level.name, /^[A-Z][A-Za-z' ]{2,24}$/, `level ${i + 1} name`);
  });
  assert.equal(new Set(levels.map((l) => l.name)).size, 25);
});

const fewest = {};
for (const level of levels) {
  test(`level ${level.level} "${level.name}" (${level.kind}) is solvable`, (t) => {
    const kind = K[level.kind];
    const start = kind.create(level.board);
    assert.equal(kind.solved(start), false, 'a level must not start solved');
    const found = solveLevel(K, level);
    assert.ok(found, 'the solver found no solution');
    let state = start;
    for (const m of found.moves) {
      state = kind.apply(state, m);
      assert.ok(state, `solver move ${JSON.stringify(m)} is illegal`);
    }
    assert.ok(kind.solved(state), "the solver's moves do not solve the level");
    assert.equal(found.optimal, true, 'the fewest moves should be known for every shipped level');
    if (level.kind === 'nonogram') {
      assert.equal(found.solutions, 1, 'the clues must allow exactly one picture');
      assert.equal(found.cells.map((v) => (v ? '#' : '.')).join(''), level.board.picture.join(''));
    }
    if (level.kind === 'pipes') assert.equal(found.solutions, 1, 'one way to lay the pipes');
    fewest[level.level] = found.moves.length;
    t.diagnostic(`fewest moves: ${found.moves.length}`);
  });
}

test('within each kind, every level needs more moves than the one before', () => {
  for (let b = 0; b < 5; b++) {
    const counts = [1, 2, 3, 4, 5].map((k) => fewest[b * 5 + k]);
    assert.ok(counts.every((c) => typeof c === 'number'), `${BLOCKS[b]}: every level solved first`);
    for (let k = 1; k < 5; k++) assert.ok(counts[k] > counts[k - 1], `${BLOCKS[b]}: ${counts.join(', ')}`);
  }
});
