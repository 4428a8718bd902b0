// Lights-out: pressing a lamp flips it and its four neighbours; the puzzle is solved when every lamp is out.
// Logic only (no DOM): the page, the packager's solvers and the node tests all drive this same code.
(function (QM) {
  'use strict';
  const kinds = QM.kinds || (QM.kinds = {});

  function create(board) {
    const rows = board.grid.length;
    const cols = board.grid[0].length;
    const lit = [];
    for (const line of board.grid) {
      if (line.length !== cols) throw new Error('lightsout: ragged grid');
      for (const ch of line) lit.push(ch === '#' ? 1 : 0);
    }
    return { rows, cols, lit };
  }

  // The cells a press at i flips, itself first.
  function reach(state, i) {
    const { rows, cols } = state;
    const r = Math.floor(i / cols), c = i % cols;
    const out = [i];
    if (r > 0) out.push(i - cols);
    if (r < rows - 1) out.push(i + cols);
    if (c > 0) out.push(i - 1);
    if (c < cols - 1) out.push(i + 1);
    return out;
  }

  function apply(state, move) {
    if (!Number.isInteger(move) || move < 0 || move >= state.lit.length) return null;
    const lit = state.lit.slice();
    for (const j of reach(state, move)) lit[j] ^= 1;
    return { rows: state.rows, cols: state.cols, lit };
  }

  function solved(state) {
    return state.lit.every((v) => v === 0);
  }

  function moves(state) {
    return state.lit.map((_, i) => i);
  }

  function key(state) {
    return state.lit.join('');
  }

  kinds.lightsout = {
    id: 'lightsout',
    title: 'Lights out',
    rules: 'Tap a lamp to flip it and its neighbours. Put every lamp out.',
    create, apply, solved, moves, key, reach,
  };
})(globalThis.QM || (globalThis.QM = {}));
