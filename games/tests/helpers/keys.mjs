// A level's stored solution as the keys a keyboard-only player would press (KeyboardEvent.key names), from
// the level's start state. Boards played at a cell: one key first to show the cursor (it starts on the first
// cell), then the arrows to each move's cell and Enter there (X for a nonogram's mark). The sliding tiles
// and the storeroom: one arrow per move. Used by the games' own tests and the browser page's.
const ARROW = { U: 'ArrowUp', D: 'ArrowDown', L: 'ArrowLeft', R: 'ArrowRight' };

export function solutionKeys(kind, start, moves) {
  if (kind === 'sokoban') return moves.map((m) => ARROW[m]);
  if (kind === 'slide') {
    let gap = start.gap;
    return moves.map((m) => {
      const dir = m === gap + start.cols ? 'U' : m === gap - start.cols ? 'D' : m === gap + 1 ? 'L' : m === gap - 1 ? 'R' : null;
      if (!dir) throw new Error(`slide: move ${m} is not beside the gap at ${gap}`);
      gap = m;
      return ARROW[dir];
    });
  }
  const cols = start.cols;
  const cells = kind === 'nonogram' ? [...start.cells] : null;
  const keys = ['ArrowUp'];
  let at = 0;
  for (const m of moves) {
    const to = Array.isArray(m) ? m[0] : m;
    const dc = (to % cols) - (at % cols), dr = Math.floor(to / cols) - Math.floor(at / cols);
    for (let k = 0; k < Math.abs(dc); k++) keys.push(dc > 0 ? 'ArrowRight' : 'ArrowLeft');
    for (let k = 0; k < Math.abs(dr); k++) keys.push(dr > 0 ? 'ArrowDown' : 'ArrowUp');
    at = to;
    if (!cells) {
      keys.push('Enter');
      continue;
    }
    // Enter fills an empty or marked cell and clears a filled one; X marks, or clears a mark.
    const [, paint] = m, was = cells[to];
    if (paint === was) continue;
    if (paint === 1 || (paint === 0 && was === 1)) keys.push('Enter');
    else keys.push('x');
    cells[to] = paint;
  }
  return keys;
}
