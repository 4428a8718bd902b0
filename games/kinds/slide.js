// Sliding tiles: slide numbered tiles into the gap until they read in order with the gap last.
// A move names the cell whose tile slides into the gap, so it must share an edge with the gap.
(function (QM) {
  'use strict';
  const kinds = QM.kinds || (QM.kinds = {});

  function create(board) {
    const { rows, cols, tiles } = board;
    const n = rows * cols;
    if (!Array.isArray(tiles) || tiles.length !== n) throw new Error('slide: tiles do not fill the board');
    const seen = new Set(tiles);
    for (let v = 0; v < n; v++) if (!seen.has(v)) throw new Error('slide: tile ' + v + ' missing');
    return { rows, cols, tiles: tiles.slice(), gap: tiles.indexOf(0) };
  }

  function adjacent(state, a, b) {
    const { cols } = state;
    const ra = Math.floor(a / cols), ca = a % cols, rb = Math.floor(b / cols), cb = b % cols;
    return Math.abs(ra - rb) + Math.abs(ca - cb) === 1;
  }

  function apply(state, move) {
    if (!Number.isInteger(move) || move < 0 || move >= state.tiles.length) return null;
    if (!adjacent(state, move, state.gap)) return null;
    const tiles = state.tiles.slice();
    tiles[state.gap] = tiles[move];
    tiles[move] = 0;
    return { rows: state.rows, cols: state.cols, tiles, gap: move };
  }

  function solved(state) {
    const t = state.tiles;
    for (let i = 0; i < t.length - 1; i++) if (t[i] !== i + 1) return false;
    return t[t.length - 1] === 0;
  }

  function moves(state) {
    const { rows, cols, gap } = state;
    const r = Math.floor(gap / cols), c = gap % cols;
    const out = [];
    if (r > 0) out.push(gap - cols);
    if (r < rows - 1) out.push(gap + cols);
    if (c > 0) out.push(gap - 1);
    if (c < cols - 1) out.push(gap + 1);
    return out;
  }

  // Arrow keys move the tile that sits on the far side of the gap towards it.
  function moveForKey(state, dir) {
    const { rows, cols, gap } = state;
    const r = Math.floor(gap / cols), c = gap % cols;
    if (dir === 'U' && r < rows - 1) return gap + cols;
    if (dir === 'D' && r > 0) return gap - cols;
    if (dir === 'L' && c < cols - 1) return gap + 1;
    if (dir === 'R' && c > 0) return gap - 1;
    return null;
  }

  // Standard parity rule; the tests check it against the solver rather than trusting it.
  function solvable(state) {
    const t = state.tiles.filter((v) => v !== 0);
    let inversions = 0;
    for (let i = 0; i < t.length; i++) for (let j = i + 1; j < t.length; j++) if (t[i] > t[j]) inversions++;
    if (state.cols % 2 === 1) return inversions % 2 === 0;
    const gapRowFromBottom = state.rows - Math.floor(state.gap / state.cols);
    return (inversions + gapRowFromBottom) % 2 === 1;
  }

  function key(state) {
    return state.tiles.join(',');
  }

  kinds.slide = {
    id: 'slide',
    title: 'Sliding tiles',
    rules: 'Slide the tiles into order, 1 at the top left, the gap last.',
    create, apply, solved, moves, moveForKey, solvable, key,
  };
})(globalThis.QM || (globalThis.QM = {}));
