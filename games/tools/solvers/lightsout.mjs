// Lights-out by linear algebra over GF(2): a press pattern x solves the board b when A x = b, where column j of
// A is the set of lamps press j flips. Every solution is one particular solution plus a null-space combination,
// so the fewest presses come from trying each combination (the null space of the boards we ship is tiny).
export function solve(kind, state) {
  const n = state.lit.length;
  const rows = [];
  for (let i = 0; i < n; i++) rows.push(new Uint8Array(n + 1));
  for (let j = 0; j < n; j++) for (const i of kind.reach(state, j)) rows[i][j] = 1;
  for (let i = 0; i < n; i++) rows[i][n] = state.lit[i];

  const pivotCol = [];
  let r = 0;
  for (let c = 0; c < n && r < n; c++) {
    let p = r;
    while (p < n && !rows[p][c]) p++;
    if (p === n) continue;
    [rows[r], rows[p]] = [rows[p], rows[r]];
    for (let i = 0; i < n; i++) {
      if (i !== r && rows[i][c]) for (let k = c; k <= n; k++) rows[i][k] ^= rows[r][k];
    }
    pivotCol.push(c);
    r++;
  }
  for (let i = r; i < n; i++) if (rows[i][n]) return null;

  const isPivot = new Uint8Array(n);
  for (const c of pivotCol) isPivot[c] = 1;
  const free = [];
  for (let c = 0; c < n; c++) if (!isPivot[c]) free.push(c);
  if (free.length > 20) throw new Error('lightsout: null space too large to search');

  let best = null;
  for (let mask = 0; mask < 1 << free.length; mask++) {
    const x = new Uint8Array(n);
    free.forEach((c, k) => { x[c] = (mask >> k) & 1; });
    pivotCol.forEach((c, i) => {
      let v = rows[i][n];
      for (const f of free) if (rows[i][f] && x[f]) v ^= 1;
      x[c] = v;
    });
    const weight = x.reduce((a, v) => a + v, 0);
    if (!best || weight < best.weight) best = { weight, x };
  }
  const moves = [];
  best.x.forEach((v, i) => { if (v) moves.push(i); });
  return { moves, optimal: true, solutions: 1 << free.length };
}
