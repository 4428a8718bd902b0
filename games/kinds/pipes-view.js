// Drawing for pipes: each cell is a small SVG of its piece; pieces joined to the spring are drawn full of
// water, the rest dry. A tapped piece swings in from a quarter turn back so the rotation reads clearly.
(function (QM) {
  'use strict';
  const views = QM.views || (QM.views = {});
  const NS = 'http://www.w3.org/2000/svg';
  const ARMS = { 1: 'M50 50V-2', 2: 'M50 50H102', 4: 'M50 50V102', 8: 'M50 50H-2' };
  let cells = [];
  let drawn = [];

  function svgEl(tag, attrs) {
    const e = document.createElementNS(NS, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  function drawPiece(holder, mask, isSource) {
    while (holder.firstChild) holder.removeChild(holder.firstChild);
    const svg = svgEl('svg', { viewBox: '0 0 100 100', class: 'pp-piece', 'aria-hidden': 'true' });
    const bits = [1, 2, 4, 8].filter(function (b) { return mask & b; });
    const bend = bits.length > 1;
    for (const b of bits) svg.appendChild(svgEl('path', { d: ARMS[b], class: 'pp-pipe' }));
    if (bend) svg.appendChild(svgEl('circle', { cx: 50, cy: 50, r: 14, class: 'pp-joint' }));
    for (const b of bits) svg.appendChild(svgEl('path', { d: ARMS[b], class: 'pp-water' }));
    if (bend) svg.appendChild(svgEl('circle', { cx: 50, cy: 50, r: 6, class: 'pp-joint-water' }));
    if (isSource) {
      svg.appendChild(svgEl('circle', { cx: 50, cy: 50, r: 24, class: 'pp-spring' }));
      svg.appendChild(svgEl('circle', { cx: 50, cy: 50, r: 10, class: 'pp-spring-eye' }));
    } else if (bits.length === 1) {
      svg.appendChild(svgEl('rect', { x: 30, y: 30, width: 40, height: 40, rx: 8, class: 'pp-end' }));
    }
    holder.appendChild(svg);
  }

  views.pipes = {
    measure: function (state) {
      return { w: state.cols, h: state.rows };
    },
    // The keyboard's place: a cell, whose piece turns where it is (an empty cell has nothing to turn).
    cursor: {
      size: function (state) { return { cols: state.cols, rows: state.rows }; },
      area: function (i, state) { return [(i % state.cols) + 1, Math.floor(i / state.cols) + 1]; },
      node: function (i) { return cells[i]; },
      act: function (i, state) { return state.cells[i] === 0 ? null : i; },
    },
    mount: function (board, state, ctx) {
      board.classList.add('pp-board');
      drawn = [];
      cells = state.cells.map(function (m, i) {
        const c = ctx.el('button', 'pp-cell' + (m === 0 ? ' pp-blank' : ''));
        c.type = 'button';
        if (m === 0) c.disabled = true;
        c.addEventListener('click', function () {
          ctx.play(i);
        });
        board.appendChild(c);
        return c;
      });
      views.pipes.update(state, {});
    },
    update: function (state, info) {
      const wet = QM.kinds.pipes.flow(state);
      state.cells.forEach(function (m, i) {
        if (drawn[i] !== m) {
          drawPiece(cells[i], m, i === state.source);
          drawn[i] = m;
        }
        cells[i].classList.toggle('wet', wet[i] && m !== 0);
      });
      if (info && Number.isInteger(info.move)) {
        const c = cells[info.move];
        c.classList.remove('pp-turn');
        void c.offsetWidth;
        c.classList.add('pp-turn');
      }
    },
  };
})(globalThis.QM || (globalThis.QM = {}));
