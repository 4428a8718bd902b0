// Drawing for the storeroom: floor, spots and walls as a grid, the crates and the keeper as pieces that glide
// between cells. Tapping the board steps the keeper one cell towards the tap.
(function (QM) {
  'use strict';
  const views = QM.views || (QM.views = {});
  let keeper = null;
  let crates = [];
  let cols = 0;

  function setAt(node, i) {
    node.style.setProperty('--r', String(Math.floor(i / cols)));
    node.style.setProperty('--c', String(i % cols));
  }

  // The logic keeps crate positions as a sorted list, so a crate has no identity of its own. Each crate
  // piece keeps its cell while a crate is still there; only the pieces left over move, so a push glides one
  // crate rather than relabelling two.
  function place(state) {
    setAt(keeper, state.player);
    const free = state.boxes.filter(function (b) {
      return !crates.some(function (c) { return c.at === b; });
    });
    crates.forEach(function (c) {
      if (state.boxes.indexOf(c.at) < 0) c.at = free.shift();
    });
    crates.forEach(function (c) {
      setAt(c.node, c.at);
      c.node.classList.toggle('home', state.goals.indexOf(c.at) >= 0);
    });
  }

  views.sokoban = {
    measure: function (state) {
      return { w: state.cols, h: state.rows };
    },
    mount: function (board, state, ctx) {
      board.classList.add('sk-board');
      cols = state.cols;
      const inside = QM.kinds.sokoban.inside(state);
      const near = function (i) {
        const r = Math.floor(i / cols), c = i % cols;
        for (let dr = -1; dr <= 1; dr++) for (let dc = -1; dc <= 1; dc++) {
          const rr = r + dr, cc = c + dc;
          if (rr >= 0 && rr < state.rows && cc >= 0 && cc < cols && inside[rr * cols + cc]) return true;
        }
        return false;
      };
      state.walls.forEach(function (wall, i) {
        let cls = 'sk-cell';
        if (inside[i]) cls += state.goals.indexOf(i) >= 0 ? ' sk-floor sk-spot' : ' sk-floor';
        else if (wall && near(i)) cls += ' sk-wall';
        else cls += ' sk-out';
        const cell = ctx.el('div', cls);
        cell.addEventListener('click', function () {
          const s = QM.current().state;
          const dr = Math.floor(i / cols) - Math.floor(s.player / cols);
          const dc = (i % cols) - (s.player % cols);
          if (!dr && !dc) return;
          const dir = Math.abs(dr) >= Math.abs(dc) ? (dr < 0 ? 'U' : 'D') : dc < 0 ? 'L' : 'R';
          ctx.play(dir);
        });
        board.appendChild(cell);
      });
      crates = state.boxes.map(function (b) {
        const node = ctx.el('div', 'sk-crate');
        board.appendChild(node);
        return { node: node, at: b };
      });
      keeper = ctx.el('div', 'sk-keeper');
      board.appendChild(keeper);
      place(state);
    },
    update: function (state) {
      place(state);
    },
    key: function (dir) {
      return dir;
    },
  };
})(globalThis.QM || (globalThis.QM = {}));
