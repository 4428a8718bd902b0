// Drawing for lights-out: one round lamp per cell, lit lamps glow amber.
(function (QM) {
  'use strict';
  const views = QM.views || (QM.views = {});
  let lamps = [];

  views.lightsout = {
    measure: function (state) {
      return { w: state.cols, h: state.rows };
    },
    // The keyboard's place: a lamp, pressed where it is.
    cursor: {
      size: function (state) { return { cols: state.cols, rows: state.rows }; },
      area: function (i, state) { return [(i % state.cols) + 1, Math.floor(i / state.cols) + 1]; },
      node: function (i) { return lamps[i]; },
      act: function (i) { return i; },
    },
    mount: function (board, state, ctx) {
      board.classList.add('lo-board');
      lamps = state.lit.map(function (_, i) {
        const b = ctx.el('button', 'lo-lamp');
        b.type = 'button';
        b.setAttribute('aria-label', 'Lamp ' + (i + 1));
        b.addEventListener('click', function () {
          ctx.play(i);
        });
        board.appendChild(b);
        return b;
      });
      views.lightsout.update(state, {});
    },
    update: function (state, info) {
      state.lit.forEach(function (v, i) {
        lamps[i].classList.toggle('on', v === 1);
        lamps[i].setAttribute('aria-pressed', v === 1 ? 'true' : 'false');
      });
      if (info && Number.isInteger(info.move)) {
        const hit = lamps[info.move];
        hit.classList.remove('lo-hit');
        void hit.offsetWidth;
        hit.classList.add('lo-hit');
      }
    },
  };
})(globalThis.QM || (globalThis.QM = {}));
