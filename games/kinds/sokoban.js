// Storeroom (box pushing): walk the keeper and push every crate onto a marked spot. Crates are pushed, never
// pulled, one at a time. Map characters: '#' wall, ' ' floor, '.' spot, '$' crate, '*' crate on spot,
// '@' keeper, '+' keeper on spot. A move is one step: 'U', 'D', 'L' or 'R'.
(function (QM) {
  'use strict';
  const kinds = QM.kinds || (QM.kinds = {});
  const STEP = { U: [-1, 0], D: [1, 0], L: [0, -1], R: [0, 1] };

  function create(board) {
    const rows = board.map.length;
    const cols = Math.max(...board.map.map((l) => l.length));
    const walls = [], goals = [], boxes = [];
    let player = -1;
    for (let r = 0; r < rows; r++) {
      for (let c = 0; c < cols; c++) {
        const ch = board.map[r][c] || ' ';
        const i = r * cols + c;
        walls.push(ch === '#');
        if (ch === '.' || ch === '*' || ch === '+') goals.push(i);
        if (ch === '$' || ch === '*') boxes.push(i);
        if (ch === '@' || ch === '+') {
          if (player !== -1) throw new Error('sokoban: two keepers');
          player = i;
        }
        if (!' #.$*@+'.includes(ch)) throw new Error('sokoban: bad map character ' + ch);
      }
    }
    if (player === -1) throw new Error('sokoban: no keeper');
    if (boxes.length === 0 || boxes.length !== goals.length) throw new Error('sokoban: crates and spots differ');
    return { rows, cols, walls, goals, boxes: boxes.sort((a, b) => a - b), player };
  }

  function target(state, from, dir) {
    const d = STEP[dir];
    if (!d) return -1;
    const r = Math.floor(from / state.cols) + d[0], c = (from % state.cols) + d[1];
    if (r < 0 || r >= state.rows || c < 0 || c >= state.cols) return -1;
    return r * state.cols + c;
  }

  function apply(state, move) {
    const next = target(state, state.player, move);
    if (next < 0 || state.walls[next]) return null;
    let boxes = state.boxes;
    const b = boxes.indexOf(next);
    if (b >= 0) {
      const beyond = target(state, next, move);
      if (beyond < 0 || state.walls[beyond] || boxes.includes(beyond)) return null;
      boxes = boxes.slice();
      boxes[b] = beyond;
      boxes.sort((x, y) => x - y);
    }
    return Object.assign({}, state, { boxes, player: next });
  }

  function solved(state) {
    return state.boxes.every((b) => state.goals.includes(b));
  }

  function moves() {
    return ['U', 'D', 'L', 'R'];
  }

  // Cells the keeper can reach from the start without pushing: everything else is drawn as outside.
  function inside(state) {
    const seen = new Array(state.walls.length).fill(false);
    const stack = [state.player];
    seen[state.player] = true;
    while (stack.length) {
      const i = stack.pop();
      for (const dir of 'UDLR') {
        const j = target(state, i, dir);
        if (j >= 0 && !seen[j] && !state.walls[j]) { seen[j] = true; stack.push(j); }
      }
    }
    return seen;
  }

  function key(state) {
    return state.player + ':' + state.boxes.join(',');
  }

  kinds.sokoban = {
    id: 'sokoban',
    title: 'Storeroom',
    rules: 'Push every crate onto a marked spot. Arrow keys or tap beside the keeper; Undo takes a step back.',
    STEP, create, apply, solved, moves, key, target, inside,
  };
})(globalThis.QM || (globalThis.QM = {}));
