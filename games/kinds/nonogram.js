// Nonogram: fill cells so that every row and column shows the runs its clue lists. Cells are 0 blank,
// 1 filled, 2 marked as surely blank (a note for the player; marks count as blank when checking).
// The level holds the picture; the clues are derived from it, so the two can never disagree.
(function (QM) {
  'use strict';
  const kinds = QM.kinds || (QM.kinds = {});

  function runs(line) {
    const out = [];
    let n = 0;
    for (const v of line) {
      if (v === 1) n++;
      else if (n) { out.push(n); n = 0; }
    }
    if (n) out.push(n);
    return out;
  }

  function row(cells, cols, r) {
    return cells.slice(r * cols, (r + 1) * cols);
  }

  function column(cells, rows, cols, c) {
    const out = [];
    for (let r = 0; r < rows; r++) out.push(cells[r * cols + c]);
    return out;
  }

  function cluesOf(picture) {
    const rows = picture.length, cols = picture[0].length;
    const cells = [];
    for (const line of picture) {
      if (line.length !== cols) throw new Error('nonogram: ragged picture');
      for (const ch of line) cells.push(ch === '#' ? 1 : 0);
    }
    const rowClues = [], colClues = [];
    for (let r = 0; r < rows; r++) rowClues.push(runs(row(cells, cols, r)));
    for (let c = 0; c < cols; c++) colClues.push(runs(column(cells, rows, cols, c)));
    return { rows, cols, rowClues, colClues };
  }

  function create(board) {
    const { rows, cols, rowClues, colClues } = cluesOf(board.picture);
    return { rows, cols, rowClues, colClues, cells: new Array(rows * cols).fill(0) };
  }

  function same(a, b) {
    return a.length === b.length && a.every((v, i) => v === b[i]);
  }

  // A move sets one cell: [index, value].
  function apply(state, move) {
    if (!Array.isArray(move) || move.length !== 2) return null;
    const [i, v] = move;
    if (!Number.isInteger(i) || i < 0 || i >= state.cells.length) return null;
    if (v !== 0 && v !== 1 && v !== 2) return null;
    if (state.cells[i] === v) return null;
    const cells = state.cells.slice();
    cells[i] = v;
    return Object.assign({}, state, { cells });
  }

  function rowDone(state, r) {
    return same(runs(row(state.cells, state.cols, r)), state.rowClues[r]);
  }

  function colDone(state, c) {
    return same(runs(column(state.cells, state.rows, state.cols, c)), state.colClues[c]);
  }

  function solved(state) {
    for (let r = 0; r < state.rows; r++) if (!rowDone(state, r)) return false;
    for (let c = 0; c < state.cols; c++) if (!colDone(state, c)) return false;
    return true;
  }

  function key(state) {
    return state.cells.map((v) => (v === 1 ? 1 : 0)).join('');
  }

  kinds.nonogram = {
    id: 'nonogram',
    title: 'Nonogram',
    rules: 'Fill the cells so each row and column shows its runs. Right-click or Mark mode notes a blank.',
    create, apply, solved, key, runs, cluesOf, rowDone, colDone,
  };
})(globalThis.QM || (globalThis.QM = {}));
