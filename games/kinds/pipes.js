// Pipe rotation: every tile is a pipe piece that turns a quarter clockwise when tapped. The puzzle is solved
// when every opening meets an opening of its neighbour (none faces the rim or a blank) and all pieces form one
// network with the source. Openings are a 4-bit mask: N=1, E=2, S=4, W=8.
(function (QM) {
  'use strict';
  const kinds = QM.kinds || (QM.kinds = {});
  const N = 1, E = 2, S = 4, W = 8;
  const DIRS = [
    { bit: N, back: S, dr: -1, dc: 0 },
    { bit: E, back: W, dr: 0, dc: 1 },
    { bit: S, back: N, dr: 1, dc: 0 },
    { bit: W, back: E, dr: 0, dc: -1 },
  ];

  // Quarter turns clockwise (one when `times` is left out).
  function rotate(mask, times) {
    const turns = ((((times === undefined ? 1 : times) % 4) + 4) % 4);
    let m = mask & 15;
    for (let k = 0; k < turns; k++) m = ((m << 1) | (m >> 3)) & 15;
    return m;
  }

  function create(board) {
    const rows = board.grid.length;
    const cols = board.grid[0].length;
    const cells = [];
    for (const line of board.grid) {
      if (line.length !== cols) throw new Error('pipes: ragged grid');
      for (const ch of line) {
        const m = parseInt(ch, 16);
        if (Number.isNaN(m)) throw new Error('pipes: bad tile ' + ch);
        cells.push(m);
      }
    }
    const source = board.source;
    if (!Number.isInteger(source) || cells[source] === 0) throw new Error('pipes: the source must be a piece');
    return { rows, cols, cells, source };
  }

  function apply(state, move) {
    if (!Number.isInteger(move) || move < 0 || move >= state.cells.length) return null;
    if (state.cells[move] === 0) return null;
    const cells = state.cells.slice();
    cells[move] = rotate(cells[move], 1);
    return { rows: state.rows, cols: state.cols, cells, source: state.source };
  }

  // Cells joined to the source through matching openings: what the view fills with water.
  function flow(state) {
    const { rows, cols, cells } = state;
    const on = new Array(cells.length).fill(false);
    const stack = [state.source];
    on[state.source] = true;
    while (stack.length) {
      const i = stack.pop();
      const r = Math.floor(i / cols), c = i % cols;
      for (const d of DIRS) {
        if (!(cells[i] & d.bit)) continue;
        const rr = r + d.dr, cc = c + d.dc;
        if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
        const j = rr * cols + cc;
        if (!on[j] && (cells[j] & d.back)) { on[j] = true; stack.push(j); }
      }
    }
    return on;
  }

  // True when no opening of cell i leads nowhere.
  function sealed(state, i) {
    const { rows, cols, cells } = state;
    const r = Math.floor(i / cols), c = i % cols;
    for (const d of DIRS) {
      if (!(cells[i] & d.bit)) continue;
      const rr = r + d.dr, cc = c + d.dc;
      if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) return false;
      if (!(cells[rr * cols + cc] & d.back)) return false;
    }
    return true;
  }

  function solved(state) {
    const on = flow(state);
    for (let i = 0; i < state.cells.length; i++) {
      if (state.cells[i] === 0) continue;
      if (!on[i] || !sealed(state, i)) return false;
    }
    return true;
  }

  function moves(state) {
    const out = [];
    state.cells.forEach((m, i) => { if (m !== 0) out.push(i); });
    return out;
  }

  function key(state) {
    return state.cells.map((m) => m.toString(16)).join('');
  }

  kinds.pipes = {
    id: 'pipes',
    title: 'Pipes',
    rules: 'Tap a pipe to turn it. Join every pipe to the spring with no open ends.',
    N, E, S, W, DIRS,
    create, apply, solved, moves, key, rotate, flow, sealed,
  };
})(globalThis.QM || (globalThis.QM = {}));
