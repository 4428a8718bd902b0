// Pipes: backtracking over the cells in reading order, each trying the distinct turns of its piece, keeping
// only turns whose openings agree with the rim, with blanks and with the neighbours already placed. Finished
// assignments must also form one network from the source. The search lists every solution (up to a cap), and
// the fewest taps is the best over them of the quarter turns each cell needs to reach its solved shape.
export function solve(kind, state, { cap = 10000 } = {}) {
  const { rows, cols, cells } = state;
  const n = cells.length;
  const { N, E, S, W } = kind;
  const options = cells.map((m) => {
    const seen = new Set();
    for (let k = 0; k < 4; k++) seen.add(kind.rotate(m, k));
    return [...seen];
  });
  const chosen = new Array(n).fill(0);
  const solutions = [];

  function fits(i, m) {
    const r = Math.floor(i / cols), c = i % cols;
    const wantN = r > 0 ? (chosen[i - cols] & S ? N : 0) : 0;
    if ((m & N) !== wantN) return false;
    const wantW = c > 0 ? (chosen[i - 1] & E ? W : 0) : 0;
    if ((m & W) !== wantW) return false;
    if (m & E && (c === cols - 1 || cells[i + 1] === 0)) return false;
    if (m & S && (r === rows - 1 || cells[i + cols] === 0)) return false;
    return true;
  }

  function walk(i) {
    if (solutions.length >= cap) return;
    if (i === n) {
      const trial = { rows, cols, cells: chosen.slice(), source: state.source };
      if (kind.solved(trial)) solutions.push(trial.cells);
      return;
    }
    for (const m of options[i]) {
      if (!fits(i, m)) continue;
      chosen[i] = m;
      walk(i + 1);
    }
    chosen[i] = 0;
  }
  walk(0);
  if (!solutions.length) return null;

  let best = null;
  for (const target of solutions) {
    const moves = [];
    for (let i = 0; i < n; i++) {
      let k = 0;
      while (kind.rotate(cells[i], k) !== target[i]) k++;
      for (let t = 0; t < k; t++) moves.push(i);
    }
    if (!best || moves.length < best.length) best = moves;
  }
  return { moves: best, optimal: solutions.length < cap, solutions: solutions.length };
}
