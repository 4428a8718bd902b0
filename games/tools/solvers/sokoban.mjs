// Storeroom: breadth-first search over (keeper, crates) positions, step by step, so the first solution found
// is the one with the fewest steps. Crates pushed onto cells from which no spot can ever be reached (found by
// pulling a crate backwards from every spot) are dead ends and are cut.
function liveCells(kind, state) {
  const live = new Array(state.walls.length).fill(false);
  const stack = [...state.goals];
  for (const g of stack) live[g] = true;
  while (stack.length) {
    const b = stack.pop();
    for (const dir of 'UDLR') {
      const to = kind.target(state, b, dir);
      const keeper = to >= 0 ? kind.target(state, to, dir) : -1;
      if (to < 0 || keeper < 0 || state.walls[to] || state.walls[keeper] || live[to]) continue;
      live[to] = true;
      stack.push(to);
    }
  }
  return live;
}

export function solve(kind, state, { maxStates = 3_000_000, prune = true } = {}) {
  const live = prune ? liveCells(kind, state) : state.walls.map((w) => !w);
  const parent = new Map([[kind.key(state), null]]);
  let frontier = [state];
  while (frontier.length) {
    const next = [];
    for (const s of frontier) {
      if (kind.solved(s)) {
        const moves = [];
        for (let at = kind.key(s); parent.get(at); at = parent.get(at).from) moves.push(parent.get(at).move);
        return { moves: moves.reverse(), optimal: true, states: parent.size };
      }
      for (const m of 'UDLR') {
        const t = kind.apply(s, m);
        if (!t || t.boxes.some((b) => !live[b])) continue;
        const tk = kind.key(t);
        if (parent.has(tk)) continue;
        parent.set(tk, { from: kind.key(s), move: m });
        next.push(t);
      }
      if (parent.size > maxStates) throw new Error('sokoban: room too large for the search');
    }
    frontier = next;
  }
  return null;
}
