// Drawing for sliding tiles: absolutely placed tiles that glide to their cell; a tile in its home cell
// turns teal so progress is visible at a glance.
(function (QM) {
  'use strict';
  const views = QM.views || (QM.views = {});
  let tiles = {};

  function place(state) {
    state.tiles.forEach(function (v, i) {
      if (!v) return;
      const t = tiles[v];
      t.style.setProperty('--r', String(Math.floor(i / state.cols)));
      t.style.setProperty('--c', String(i % state.cols));
      t.classList.toggle('home', v === i + 1);
      t.dataset.cell = String(i);
    });
  }

  views.slide = {
    measure: function (state) {
      return { w: state.cols, h: state.rows };
    },
    mount: function (board, state, ctx) {
      board.classList.add('sl-board');
      tiles = {};
      state.tiles.forEach(function (v) {
        if (!v) return;
        const t = ctx.el('button', 'sl-tile', String(v));
        t.type = 'button';
        t.addEventListener('click', function () {
          ctx.play(Number(t.dataset.cell));
        });
        tiles[v] = t;
        board.appendChild(t);
      });
      place(state);
    },
    update: function (state) {
      place(state);
    },
    key: function (dir, state) {
      return QM.kinds.slide.moveForKey(state, dir);
    },
  };
})(globalThis.QM || (globalThis.QM = {}));
