// Nonograms: the line solver works out, for one row or column, which cells every placement of its runs agrees
// on; rounds over all lines repeat until nothing changes, and a guess with backtracking settles what is left.
// Counting solutions up to two tells a fair puzzle (exactly one picture fits the clues) from an ambiguous one.
const UNKNOWN = -1;

export function solveLine(clue, line) {
  const n = line.length, m = clue.length;
  const memo = new Map();
  // fits(i, k): cells i.. can hold runs k.. given that cell i starts clear of the previous run.
  function fits(i, k) {
    const id = i * (m + 1) + k;
    if (memo.has(id)) return memo.get(id);
    let ok = false;
    if (k === m) {
      ok = true;
      for (let j = i; j < n; j++) if (line[j] === 1) { ok = false; break; }
    } else if (i < n) {
      if (line[i] !== 1 && fits(i + 1, k)) ok = true;
      if (!ok && placeable(i, k)) ok = fits(Math.min(n, i + clue[k] + 1), k + 1);
    }
    memo.set(id, ok);
    return ok;
  }
  function placeable(i, k) {
    const len = clue[k];
    if (i + len > n) return false;
    for (let j = i; j < i + len; j++) if (line[j] === 0) return false;
    return i + len === n || line[i + len] !== 1;
  }
  if (!fits(0, 0)) return null;
  const can0 = new Uint8Array(n), can1 = new Uint8Array(n);
  const seen = new Set();
  const queue = [[0, 0]];
  while (queue.length) {
    const [i, k] = queue.pop();
    const id = i * (m + 1) + k;
    if (seen.has(id)) continue;
    seen.add(id);
    if (k === m) { for (let j = i; j < n; j++) can0[j] = 1; continue; }
    if (i >= n) continue;
    if (line[i] !== 1 && fits(i + 1, k)) { can0[i] = 1; queue.push([i + 1, k]); }
    if (placeable(i, k)) {
      const next = Math.min(n, i + clue[k] + 1);
      if (fits(next, k + 1)) {
        for (let j = i; j < i + clue[k]; j++) can1[j] = 1;
        if (i + clue[k] < n) can0[i + clue[k]] = 1;
        queue.push([next, k + 1]);
      }
    }
  }
  return Array.from(line, (_, j) => (can0[j] && can1[j] ? UNKNOWN : can1[j] ? 1 : 0));
}

function propagate(rows, cols, rowClues, colClues, grid) {
  let changed = true;
  while (changed) {
    changed = false;
    for (let r = 0; r < rows; r++) {
      const line = grid.slice(r * cols, (r + 1) * cols);
      const out = solveLine(rowClues[r], line);
      if (!out) return false;
      out.forEach((v, c) => { if (grid[r * cols + c] !== v) { grid[r * cols + c] = v; changed = true; } });
    }
    for (let c = 0; c < cols; c++) {
      const line = [];
      for (let r = 0; r < rows; r++) line.push(grid[r * cols + c]);
      const out = solveLine(colClues[c], line);
      if (!out) return false;
      out.forEach((v, r) => { if (grid[r * cols + c] !== v) { grid[r * cols + c] = v; changed = true; } });
    }
  }
  return true;
}

// Returns the first solution found, how many exist (counted up to `limit`), and whether lines alone did it.
export function solve(kind, state, { limit = 2 } = {}) {
  const { rows, cols, rowClues, colClues } = state;
  const found = [];
  let guesses = 0;
  function search(grid) {
    if (found.length >= limit) return;
    if (!propagate(rows, cols, rowClues, colClues, grid)) return;
    const open = grid.indexOf(UNKNOWN);
    if (open < 0) { found.push(grid); return; }
    guesses++;
    for (const v of [1, 0]) {
      const next = grid.slice();
      next[open] = v;
      search(next);
    }
  }
  search(new Array(rows * cols).fill(UNKNOWN));
  if (!found.length) return null;
  const moves = [];
  found[0].forEach((v, i) => { if (v === 1) moves.push([i, 1]); });
  return { moves, optimal: true, solutions: found.length, unique: found.length === 1, guesses, cells: found[0] };
}
