// Drawing for nonograms: clues above and left of the grid (a clue dims once its line is right), thicker
// rules every five cells, and a Fill/Mark switch. A press paints, dragging carries the same paint over every
// cell that started alike; the right button always marks.
(function (QM) {
  'use strict';
  const views = QM.views || (QM.views = {});
  let cells = [];
  let rowClues = [];
  let colClues = [];
  let mode = 'fill';
  let drag = null;
  let shape = null;

  function clueSizes(state) {
    const longest = function (list) {
      return Math.max(1, ...list.map(function (c) { return c.length; }));
    };
    return { left: longest(state.rowClues) * 0.62 + 0.4, top: longest(state.colClues) * 0.62 + 0.4 };
  }

  function current() {
    return QM.current().state;
  }

  // What a press on a cell paints, as the pointer does: the same paint again clears it.
  function paintFor(was, marking) {
    return marking ? (was === 2 ? 0 : 2) : was === 1 ? 0 : 1;
  }

  views.nonogram = {
    measure: function (state) {
      const s = clueSizes(state);
      return { w: state.cols + s.left, h: state.rows + s.top };
    },
    // The keyboard's place: a cell of the grid (past the clues); Enter or Space paints as the Fill/Mark
    // switch says, X always marks.
    cursor: {
      size: function (state) { return { cols: state.cols, rows: state.rows }; },
      area: function (i, state) { return [(i % state.cols) + 2, Math.floor(i / state.cols) + 2]; },
      node: function (i) { return cells[i]; },
      act: function (i, state) { return [i, paintFor(state.cells[i], mode === 'mark')]; },
      mark: function (i, state) { return [i, paintFor(state.cells[i], true)]; },
    },
    mount: function (board, state, ctx) {
      shape = clueSizes(state);
      board.classList.add('ng-board');
      board.style.setProperty('--left', String(shape.left));
      board.style.setProperty('--top', String(shape.top));
      board.style.setProperty('--ncols', String(state.cols));
      board.style.setProperty('--nrows', String(state.rows));
      board.appendChild(ctx.el('div', 'ng-corner'));
      colClues = state.colClues.map(function (clue, c) {
        const d = ctx.el('div', 'ng-clue ng-col');
        d.style.gridColumn = String(c + 2);
        d.style.gridRow = '1';
        (clue.length ? clue : [0]).forEach(function (n) { d.appendChild(ctx.el('span', '', String(n))); });
        board.appendChild(d);
        return d;
      });
      rowClues = state.rowClues.map(function (clue, r) {
        const d = ctx.el('div', 'ng-clue ng-row');
        d.style.gridColumn = '1';
        d.style.gridRow = String(r + 2);
        (clue.length ? clue : [0]).forEach(function (n) { d.appendChild(ctx.el('span', '', String(n))); });
        board.appendChild(d);
        return d;
      });
      cells = state.cells.map(function (_, i) {
        const r = Math.floor(i / state.cols), c = i % state.cols;
        let cls = 'ng-cell';
        if ((c + 1) % 5 === 0 && c < state.cols - 1) cls += ' ng-r5';
        if ((r + 1) % 5 === 0 && r < state.rows - 1) cls += ' ng-b5';
        if (c === 0) cls += ' ng-l';
        if (r === 0) cls += ' ng-t';
        if (c === state.cols - 1) cls += ' ng-rim-r';
        if (r === state.rows - 1) cls += ' ng-rim-b';
        const d = ctx.el('div', cls);
        d.style.gridColumn = String(c + 2);
        d.style.gridRow = String(r + 2);
        d.dataset.i = String(i);
        d.addEventListener('pointerdown', function (e) {
          if (!ctx.accepting()) return;
          e.preventDefault();
          const was = current().cells[i];
          const paint = paintFor(was, mode === 'mark' || e.button === 2);
          drag = { paint: paint, from: was };
          ctx.play([i, paint]);
        });
        board.appendChild(d);
        return d;
      });
      board.addEventListener('pointermove', function (e) {
        if (!drag) return;
        const hit = document.elementFromPoint(e.clientX, e.clientY);
        if (!hit || !hit.dataset || hit.dataset.i === undefined) return;
        const i = Number(hit.dataset.i);
        if (current().cells[i] === drag.from) ctx.play([i, drag.paint]);
      });
      const stop = function () { drag = null; };
      window.addEventListener('pointerup', stop);
      window.addEventListener('pointercancel', stop);
      board.addEventListener('contextmenu', function (e) { e.preventDefault(); });

      const modes = ctx.el('div', 'ng-modes');
      const fill = ctx.el('button', 'ng-mode on', 'Fill');
      const mark = ctx.el('button', 'ng-mode', 'Mark');
      [fill, mark].forEach(function (b) {
        b.type = 'button';
        b.addEventListener('click', function () {
          mode = b === fill ? 'fill' : 'mark';
          fill.classList.toggle('on', mode === 'fill');
          mark.classList.toggle('on', mode === 'mark');
        });
        modes.appendChild(b);
      });
      ctx.extra.appendChild(modes);
      views.nonogram.update(state);
    },
    update: function (state) {
      const kind = QM.kinds.nonogram;
      state.cells.forEach(function (v, i) {
        cells[i].classList.toggle('filled', v === 1);
        cells[i].classList.toggle('marked', v === 2);
      });
      rowClues.forEach(function (d, r) { d.classList.toggle('done', kind.rowDone(state, r)); });
      colClues.forEach(function (d, c) { d.classList.toggle('done', kind.colDone(state, c)); });
    },
  };
})(globalThis.QM || (globalThis.QM = {}));
