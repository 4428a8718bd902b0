// Sliding tiles: breadth-first search for boards of up to nine cells (all states fit in memory), IDA* with
// Manhattan distance plus linear conflicts above that. Both return a shortest solution.
function goalOf(state) {
  const n = state.rows * state.cols;
  return Array.from({ length: n }, (_, i) => (i === n - 1 ? 0 : i + 1)).join(',');
}

export function bfs(kind, start) {
  const goal = goalOf(start);
  const parent = new Map([[kind.key(start), null]]);
  let frontier = [start];
  while (frontier.length) {
    const next = [];
    for (const s of frontier) {
      const k = kind.key(s);
      if (k === goal) {
        const moves = [];
        for (let at = k; parent.get(at); at = parent.get(at).from) moves.push(parent.get(at).move);
        return moves.reverse();
      }
      for (const m of kind.moves(s)) {
        const t = kind.apply(s, m);
        const tk = kind.key(t);
        if (!parent.has(tk)) { parent.set(tk, { from: k, move: m }); next.push(t); }
      }
    }
    frontier = next;
  }
  return null;
}

// Manhattan distance, plus two moves for every tile that must leave its goal line to let the others pass:
// of the tiles already in their goal row (or column), all but a longest in-order run must step aside.
export function heuristic(tiles, rows, cols) {
  let h = 0;
  for (let i = 0; i < tiles.length; i++) {
    const v = tiles[i];
    if (!v) continue;
    h += Math.abs(Math.floor(i / cols) - Math.floor((v - 1) / cols)) + Math.abs((i % cols) - ((v - 1) % cols));
  }
  for (let r = 0; r < rows; r++) {
    const line = [];
    for (let c = 0; c < cols; c++) {
      const v = tiles[r * cols + c];
      if (v && Math.floor((v - 1) / cols) === r) line.push((v - 1) % cols);
    }
    h += 2 * (line.length - longestRise(line));
  }
  for (let c = 0; c < cols; c++) {
    const line = [];
    for (let r = 0; r < rows; r++) {
      const v = tiles[r * cols + c];
      if (v && (v - 1) % cols === c) line.push(Math.floor((v - 1) / cols));
    }
    h += 2 * (line.length - longestRise(line));
  }
  return h;
}

function longestRise(seq) {
  const best = [];
  for (let i = 0; i < seq.length; i++) {
    best[i] = 1;
    for (let j = 0; j < i; j++) if (seq[j] < seq[i] && best[j] + 1 > best[i]) best[i] = best[j] + 1;
  }
  return seq.length ? Math.max(...best) : 0;
}

export function idaStar(start) {
  const { rows, cols } = start;
  const tiles = start.tiles.slice();
  let gap = start.gap;
  const path = [];
  const FOUND = -1;
  function search(g, bound, prevGap) {
    const h = heuristic(tiles, rows, cols);
    const f = g + h;
    if (f > bound) return f;
    if (h === 0) return FOUND;
    let min = Infinity;
    const r = Math.floor(gap / cols), c = gap % cols;
    const options = [];
    if (r > 0) options.push(gap - cols);
    if (r < rows - 1) options.push(gap + cols);
    if (c > 0) options.push(gap - 1);
    if (c < cols - 1) options.push(gap + 1);
    for (const m of options) {
      if (m === prevGap) continue;
      const from = gap;
      tiles[from] = tiles[m]; tiles[m] = 0; gap = m; path.push(m);
      const t = search(g + 1, bound, from);
      if (t === FOUND) return FOUND;
      if (t < min) min = t;
      path.pop(); gap = from; tiles[m] = tiles[from]; tiles[from] = 0;
    }
    return min;
  }
  let bound = heuristic(tiles, rows, cols);
  for (let round = 0; round < 200; round++) {
    const t = search(0, bound, -1);
    if (t === FOUND) return path.slice();
    if (t === Infinity) return null;
    bound = t;
  }
  return null;
}

export function solve(kind, state) {
  // BFS settles small boards on its own (so the tests can check the parity rule against it); IDA* would
  // never stop on an unsolvable board, so it trusts the rule.
  if (state.rows * state.cols <= 9) {
    const moves = bfs(kind, state);
    return moves && { moves, optimal: true };
  }
  if (!kind.solvable(state)) return null;
  const moves = idaStar(state);
  return moves && { moves, optimal: true };
}
