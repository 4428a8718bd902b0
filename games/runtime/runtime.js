// Page runtime shared by every Quillmoor puzzle page: the bridge to the hub (the six functions the hub calls,
// the messages the page sends), generated music and effects, and the frame around the board (top bar, moves,
// coins, pause and welcome-back overlays). A puzzle kind brings its logic (QM.kinds) and view (QM.views);
// the level script calls QM.boot(level).
(function (win) {
  'use strict';
  const QM = win.QM || (win.QM = {});
  QM.kinds = QM.kinds || {};
  QM.views = QM.views || {};
  const doc = win.document;

  const calls = (win.__qm_calls = win.__qm_calls || []);
  // The page functions the hub calls.
  const HUB_CALLS = ['coin_update_call', 'coin_update_fun', 'back_to_game', 'pause_status', 'game_music_control',
    'game_vfx_control'];
  const sent = (win.__qm_sent = win.__qm_sent || []);

  // The hub intercepts navigations to its scheme and keeps the page loaded. Tests replace this function. In
  // a frame of a browser page (the hub's, on another origin) the messages are posted to that page instead,
  // and the hub's calls come back as {qm: 'call', fn, args} from it alone.
  if (typeof win.__qm_send !== 'function') {
    const framed = win.parent && win.parent !== win;
    win.__qm_send = framed
      ? function (name) {
        win.parent.postMessage({ qm: 'send', text: 'Quillmoor_1?name=' + encodeURIComponent(name) }, '*');
      }
      : function (name) {
        win.location.href = 'qmhub://Quillmoor_1?name=' + encodeURIComponent(name);
      };
    if (framed && typeof win.addEventListener === 'function') {
      win.addEventListener('message', function (e) {
        const m = e.data;
        if (e.source !== win.parent || !m || m.qm !== 'call' || HUB_CALLS.indexOf(m.fn) < 0) return;
        win[m.fn].apply(win, Array.isArray(m.args) ? m.args : []);
      });
    }
  }
  // One message a turn: where a message is a navigation, one started before the last has begun replaces it,
  // so the next waits on a timer due after the one the last navigation starts on.
  const MESSAGE_GAP_MS = 50;
  const waiting = [];
  let sending = false;
  function send(name) {
    waiting.push(name);
    if (!sending) sendNext();
  }
  function sendNext() {
    if (!waiting.length) {
      sending = false;
      return;
    }
    sending = true;
    const name = waiting.shift();
    sent.push(name);
    try {
      win.__qm_send(name);
    } catch (e) {
      // A refused navigation (page opened outside the hub) must not break the game.
    }
    win.setTimeout(sendNext, MESSAGE_GAP_MS);
  }

  const hub = { coins: null, music: true, vfx: true, active: true, away: false };
  let ui = null;
  let game = null;

  // The hub writes flags as 1 or 0; anything else is noted in the call log and otherwise left alone.
  function flag(v) {
    const n = Number(v);
    return n === 1 ? true : n === 0 ? false : null;
  }

  function record(name, arg) {
    calls.push(arguments.length > 1 ? name + '(' + String(arg) + ')' : name + '()');
  }

  // ---- sound ---------------------------------------------------------------------------------------------

  const audio = (function () {
    let ctx = null;
    let unavailable = false;
    let unlocked = false;
    let musicBus = null;
    let fxBus = null;
    let timer = null;
    let nextAt = 0;
    let step = 0;
    // A calm four-bar loop in D: pad chords under a slow pentatonic arpeggio, eighth notes at 76 bpm.
    const BAR_CHORDS = [[146.83, 220.0, 293.66], [123.47, 185.0, 246.94], [98.0, 146.83, 196.0], [110.0, 164.81, 220.0]];
    const ARP = [
      [587.33, 0, 739.99, 880.0, 0, 739.99, 659.25, 0],
      [493.88, 0, 587.33, 739.99, 0, 659.25, 587.33, 0],
      [392.0, 0, 493.88, 587.33, 0, 659.25, 587.33, 0],
      [440.0, 0, 554.37, 659.25, 0, 587.33, 493.88, 0],
    ];
    const EIGHTH = 60 / 76 / 2;

    function ensure() {
      if (ctx || unavailable) return ctx;
      const AC = win.AudioContext || win.webkitAudioContext;
      if (typeof AC !== 'function') {
        unavailable = true;
        return null;
      }
      try {
        ctx = new AC();
        const master = ctx.createGain();
        master.gain.value = 0.8;
        master.connect(ctx.destination);
        musicBus = ctx.createGain();
        musicBus.gain.value = 0;
        musicBus.connect(master);
        fxBus = ctx.createGain();
        fxBus.gain.value = 0.5;
        fxBus.connect(master);
      } catch (e) {
        ctx = null;
        unavailable = true;
      }
      return ctx;
    }

    function quietly(promise) {
      if (promise && typeof promise.catch === 'function') promise.catch(function () {});
    }

    function tone(bus, freq, at, length, peak, type, attack) {
      const osc = ctx.createOscillator();
      const env = ctx.createGain();
      osc.type = type || 'sine';
      osc.frequency.setValueAtTime(freq, at);
      env.gain.setValueAtTime(0.0001, at);
      env.gain.linearRampToValueAtTime(peak, at + (attack || 0.01));
      env.gain.exponentialRampToValueAtTime(0.0001, at + length);
      osc.connect(env);
      env.connect(bus);
      osc.start(at);
      osc.stop(at + length + 0.05);
    }

    function schedule() {
      if (!ctx) return;
      if (nextAt < ctx.currentTime) nextAt = ctx.currentTime + 0.05;
      while (nextAt < ctx.currentTime + 0.4) {
        const bar = Math.floor(step / 8) % 4;
        const beat = step % 8;
        if (beat === 0) {
          for (const f of BAR_CHORDS[bar]) tone(musicBus, f, nextAt, EIGHTH * 8.5, 0.05, 'sine', 0.6);
        }
        const note = ARP[bar][beat];
        if (note) tone(musicBus, note, nextAt, EIGHTH * 1.8, 0.035, 'triangle', 0.02);
        nextAt += EIGHTH;
        step++;
      }
    }

    function wantMusic() {
      return unlocked && hub.music && hub.active && !hub.away;
    }

    // Brings the audio graph in line with the hub's flags; called whenever one of them changes.
    function refresh() {
      if (!ctx) return;
      try {
        if (!hub.active) {
          quietly(ctx.suspend());
        } else if (unlocked && ctx.state === 'suspended') {
          quietly(ctx.resume());
        }
        const now = ctx.currentTime;
        musicBus.gain.cancelScheduledValues(now);
        musicBus.gain.setValueAtTime(musicBus.gain.value, now);
        musicBus.gain.linearRampToValueAtTime(wantMusic() ? 1 : 0, now + 0.4);
        if (wantMusic() && !timer) {
          nextAt = 0;
          schedule();
          timer = win.setInterval(schedule, 120);
        } else if (!wantMusic() && timer) {
          win.clearInterval(timer);
          timer = null;
        }
      } catch (e) {
        // Sound is decoration: a failing audio stack leaves the game playable.
      }
    }

    // Browsers only let audio start from a user gesture, so the context is made on the first one.
    function unlock() {
      if (unlocked) return;
      unlocked = true;
      if (ensure()) {
        if (ctx.state === 'suspended' && hub.active) quietly(ctx.resume());
        refresh();
      }
    }

    function effect(name) {
      if (!hub.vfx || !unlocked || !ensure() || !hub.active) return;
      try {
        const t = ctx.currentTime + 0.01;
        if (name === 'move') {
          tone(fxBus, 660, t, 0.09, 0.22, 'sine');
          tone(fxBus, 990, t, 0.05, 0.06, 'sine');
        } else if (name === 'blocked') {
          tone(fxBus, 196, t, 0.12, 0.18, 'triangle');
        } else if (name === 'undo') {
          tone(fxBus, 494, t, 0.08, 0.16, 'sine');
        } else if (name === 'solve') {
          [587.33, 739.99, 880.0, 1174.66].forEach(function (f, i) {
            tone(fxBus, f, t + i * 0.07, 1.3, 0.16, 'triangle', 0.02);
          });
        }
      } catch (e) {
        // As above: no sound, no failure.
      }
    }

    return { unlock: unlock, refresh: refresh, effect: effect };
  })();

  // ---- the six functions the hub calls -----------------------------------------------------------------

  function setCoins(n, animate) {
    const v = Number(n);
    if (!Number.isFinite(v)) return;
    hub.coins = Math.trunc(v);
    if (!ui) return;
    ui.coins.textContent = String(hub.coins);
    if (animate) pulse(ui.coinBox, 'qm-pulse');
  }

  win.coin_update_call = function (n) {
    record('coin_update_call', n);
    setCoins(n, false);
  };

  win.coin_update_fun = function (n) {
    record('coin_update_fun', n);
    setCoins(n, true);
  };

  win.back_to_game = function () {
    record('back_to_game');
    hub.away = false;
    if (ui) {
      ui.root.classList.remove('qm-away');
      pulse(ui.toast, 'qm-show');
    }
    audio.refresh();
  };

  win.pause_status = function (s) {
    record('pause_status', s);
    const v = flag(s);
    if (v === null) return;
    hub.active = v;
    if (ui) ui.root.classList.toggle('qm-paused', !v);
    audio.refresh();
  };

  win.game_music_control = function (m) {
    record('game_music_control', m);
    const v = flag(m);
    if (v === null) return;
    hub.music = v;
    if (ui) ui.musicIcon.classList.toggle('qm-off', !v);
    audio.refresh();
  };

  win.game_vfx_control = function (v) {
    record('game_vfx_control', v);
    const f = flag(v);
    if (f === null) return;
    hub.vfx = f;
    if (ui) ui.vfxIcon.classList.toggle('qm-off', !f);
  };

  // ---- the frame -----------------------------------------------------------------------------------------

  function el(tag, cls, text) {
    const e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  const SVG = 'http://www.w3.org/2000/svg';
  function icon(paths, cls) {
    const s = doc.createElementNS(SVG, 'svg');
    s.setAttribute('viewBox', '0 0 24 24');
    s.setAttribute('aria-hidden', 'true');
    if (cls) s.setAttribute('class', cls);
    for (const d of paths) {
      const p = doc.createElementNS(SVG, 'path');
      p.setAttribute('d', d);
      s.appendChild(p);
    }
    return s;
  }

  const ICONS = {
    home: ['M3 11.5 12 4l9 7.5', 'M5.5 10v9.5h13V10', 'M10 19.5v-5h4v5'],
    undo: ['M9 7 4.5 11.5 9 16', 'M4.5 11.5H15a4.5 4.5 0 0 1 0 9h-3'],
    restart: ['M4.5 12a7.5 7.5 0 1 0 2.2-5.3', 'M4 4.5v4.2h4.2'],
    music: ['M9 17.5V6l10-2v11.5', 'M9 17.5a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0z', 'M19 15.5a2.5 2.5 0 1 1-5 0 2.5 2.5 0 0 1 5 0z'],
    vfx: ['M4 9.5h4l5-4v13l-5-4H4z', 'M16.5 9a4 4 0 0 1 0 6', 'M19 6.5a7.5 7.5 0 0 1 0 11'],
    coin: ['M12 3.5a8.5 8.5 0 1 0 0 17 8.5 8.5 0 0 0 0-17z', 'M12 7.5v9', 'M9.5 9.5h5', 'M9.5 14.5h5'],
  };

  function button(name, label, onClick) {
    const b = el('button', 'qm-btn qm-' + name);
    b.type = 'button';
    b.setAttribute('aria-label', label);
    b.title = label;
    b.appendChild(icon(ICONS[name]));
    b.addEventListener('click', function (e) {
      if (e && e.preventDefault) e.preventDefault();
      onClick();
    });
    return b;
  }

  // Restarts a CSS animation class even when it is already set.
  function pulse(node, cls) {
    node.classList.remove(cls);
    void node.offsetWidth;
    node.classList.add(cls);
  }

  function buildFrame(level) {
    const root = el('div', 'qm-app qm-kind-' + level.kind);
    const bar = el('header', 'qm-bar');
    const home = button('home', 'Home', goHome);
    const title = el('div', 'qm-title');
    title.appendChild(el('span', 'qm-level', 'Level ' + level.level));
    title.appendChild(el('span', 'qm-name', level.name));
    const stats = el('div', 'qm-stats');
    const movesBox = el('span', 'qm-moves');
    movesBox.appendChild(el('span', 'qm-label', 'Moves'));
    const moves = el('b', 'qm-count', '0');
    movesBox.appendChild(moves);
    stats.appendChild(movesBox);
    const best = el('span', 'qm-best', '');
    stats.appendChild(best);
    const tools = el('div', 'qm-tools');
    const undo = button('undo', 'Undo', undoMove);
    const restart = button('restart', 'Restart', restartLevel);
    tools.appendChild(undo);
    tools.appendChild(restart);
    const status = el('div', 'qm-status');
    const musicIcon = icon(ICONS.music, 'qm-flag qm-music' + (hub.music ? '' : ' qm-off'));
    const vfxIcon = icon(ICONS.vfx, 'qm-flag qm-vfx' + (hub.vfx ? '' : ' qm-off'));
    // A slash over the flag icon when the hub switched that sound off.
    [musicIcon, vfxIcon].forEach(function (s) {
      const slash = doc.createElementNS(SVG, 'path');
      slash.setAttribute('d', 'M3.5 3.5l17 17');
      slash.setAttribute('class', 'qm-slash');
      s.appendChild(slash);
      status.appendChild(s);
    });
    const coinBox = el('div', 'qm-coins');
    coinBox.appendChild(icon(ICONS.coin));
    const coins = el('b', 'qm-coin-count', hub.coins === null ? '–' : String(hub.coins));
    coinBox.appendChild(coins);
    [home, title, stats, tools, status, coinBox].forEach(function (n) {
      bar.appendChild(n);
    });

    const stage = el('main', 'qm-stage');
    const board = el('div', 'qm-board');
    stage.appendChild(board);
    const foot = el('div', 'qm-foot');
    const extra = el('div', 'qm-extra');
    foot.appendChild(el('p', 'qm-rules', level.rules));
    foot.appendChild(extra);
    stage.appendChild(foot);

    const banner = el('div', 'qm-banner');
    const bannerText = el('div', 'qm-banner-text', 'Solved');
    banner.appendChild(bannerText);
    const pause = el('div', 'qm-pause');
    pause.appendChild(el('div', 'qm-pause-text', 'Paused'));
    const toast = el('div', 'qm-toast', 'Welcome back');

    [bar, stage, banner, pause, toast].forEach(function (n) {
      root.appendChild(n);
    });
    if (!hub.active) root.classList.add('qm-paused');
    return { root, board, stage, foot, extra, home, moves, best, undo, restart, coins, coinBox, musicIcon, vfxIcon, banner, bannerText, toast };
  }

  // Fits the board to the space below the top bar: the view says how many cells wide and high it is.
  function layout() {
    if (!game || !ui) return;
    const size = game.view.measure(game.state);
    const stageW = ui.stage.clientWidth || win.innerWidth || 1600;
    const stageH = ui.stage.clientHeight || (win.innerHeight || 720) - 64;
    // Leave room for the stage's padding, the gap and the rules line under the board.
    const footH = ui.foot.offsetHeight || 40;
    const availW = Math.max(100, stageW - 48);
    const availH = Math.max(100, stageH - footH - 60);
    const cell = Math.max(14, Math.min(128, Math.floor(Math.min(availW / size.w, availH / size.h))));
    // Pieces glide between cells; a new cell size must not make them glide across the board.
    ui.board.classList.add('qm-settling');
    ui.board.style.setProperty('--cell', cell + 'px');
    ui.board.style.setProperty('--cols', String(size.w));
    ui.board.style.setProperty('--rows', String(size.h));
    afterPaint(function () {
      ui.board.classList.remove('qm-settling');
    });
  }

  function afterPaint(fn) {
    if (typeof win.requestAnimationFrame === 'function') {
      win.requestAnimationFrame(function () {
        win.requestAnimationFrame(fn);
      });
    } else {
      win.setTimeout(fn, 32);
    }
  }

  // ---- playing -------------------------------------------------------------------------------------------

  function accepting() {
    return game && !game.solved && hub.active && !hub.away;
  }

  function refreshStats() {
    ui.moves.textContent = String(game.history.length);
    ui.undo.disabled = game.solved || game.history.length === 0;
    // During the celebration game_end is on its way; leaving or restarting then would race it.
    ui.restart.disabled = game.celebrating;
    ui.home.disabled = game.celebrating;
  }

  // The one place a move is made, from the view, the keyboard or the solve hook.
  function applyMove(move, forced) {
    if (!game || game.solved || (!forced && !accepting())) return false;
    const next = game.kind.apply(game.state, move);
    if (!next) {
      if (!forced) audio.effect('blocked');
      return false;
    }
    game.history.push(game.state);
    game.state = next;
    game.view.update(next, { move: move });
    audio.effect('move');
    if (game.kind.solved(next)) finish();
    refreshStats();
    return true;
  }

  function finish() {
    game.solved = true;
    game.celebrating = true;
    const n = game.history.length;
    ui.bannerText.textContent = 'Solved in ' + n + (n === 1 ? ' move' : ' moves');
    ui.root.classList.add('qm-solved');
    audio.effect('solve');
    win.setTimeout(function () {
      game.celebrating = false;
      send('game_end');
      refreshStats();
    }, 1000);
  }

  function undoMove() {
    if (!accepting() || !game.history.length) return;
    game.state = game.history.pop();
    game.view.update(game.state, { undo: true });
    audio.effect('undo');
    refreshStats();
  }

  function restartLevel() {
    if (!game || game.celebrating || !hub.active || hub.away) return;
    game.state = game.start;
    game.history = [];
    game.solved = false;
    ui.root.classList.remove('qm-solved');
    game.view.update(game.state, { restart: true });
    refreshStats();
  }

  function goHome() {
    if (game && game.celebrating) return;
    // Input waits for back_to_game(), which the hub sends when its menu closes again.
    hub.away = true;
    ui.root.classList.add('qm-away');
    audio.refresh();
    send('Home_btn');
  }

  const KEY_DIRS = { ArrowUp: 'U', ArrowDown: 'D', ArrowLeft: 'L', ArrowRight: 'R', w: 'U', s: 'D', a: 'L', d: 'R' };
  const STEPS = { U: [0, -1], D: [0, 1], L: [-1, 0], R: [1, 0] };

  // The keyboard's place on boards played by pointing at a cell (views with `cursor`): the arrows move it,
  // Enter or Space plays there. A controller reaches the page as the same keys. The first key only shows it
  // (a ring), as the hub's own ring does; it follows the pointer's plays, and takes the focus when the cell
  // can hold it, so that a screen reader says the cell's name and state.
  const cursor = {
    at: 0,
    ring: null,
    reset: function () {
      cursor.at = 0;
      cursor.ring = null;
    },
    show: function (takeFocus) {
      const c = game.view.cursor;
      if (!cursor.ring) {
        cursor.ring = el('div', 'qm-ring');
        cursor.ring.setAttribute('aria-hidden', 'true');
        ui.board.appendChild(cursor.ring);
      }
      const area = c.area(cursor.at, game.state);
      // Both ends given: an absolutely placed item's missing end would be the board's far edge.
      cursor.ring.style.gridColumn = area[0] + ' / span 1';
      cursor.ring.style.gridRow = area[1] + ' / span 1';
      const size = c.size(game.state);
      for (let i = 0; i < size.cols * size.rows; i++) {
        const node = c.node(i);
        if (node && node.tagName === 'BUTTON') node.tabIndex = i === cursor.at ? 0 : -1;
      }
      if (!takeFocus) return;
      // A cell that cannot hold the focus (a grid square, an empty pipe cell) leaves it on the board, so
      // that Enter is not left with a frame button focused by Tab before.
      const node = c.node(cursor.at);
      const holder = node && node.tagName === 'BUTTON' && !node.disabled ? node : ui.board;
      if (holder === ui.board && ui.board.tabIndex !== 0) ui.board.tabIndex = -1;
      if (typeof holder.focus === 'function') holder.focus({ preventScroll: true });
    },
    step: function (dir) {
      const size = game.view.cursor.size(game.state);
      const col = (cursor.at % size.cols) + STEPS[dir][0];
      const row = Math.floor(cursor.at / size.cols) + STEPS[dir][1];
      if (col >= 0 && col < size.cols && row >= 0 && row < size.rows) cursor.at = row * size.cols + col;
      cursor.show(true);
    },
    // A cell that Tab focused is where the keys are: the ring goes there (it shows the focus, which the
    // cells draw no outline of). A pointer's focus leaves it be.
    focused: function (e) {
      const c = game && game.view.cursor;
      if (!c) return;
      try {
        if (typeof e.target.matches === 'function' && !e.target.matches(':focus-visible')) return;
      } catch (err) {
        // A browser without :focus-visible: every focus counts.
      }
      const size = c.size(game.state);
      for (let i = 0; i < size.cols * size.rows; i++)
        if (c.node(i) === e.target) {
          if (i !== cursor.at || !cursor.ring) {
            cursor.at = i;
            cursor.show(false);
          }
          return;
        }
    },
    // A pointer's play moves the place too, so that keys go on from there.
    follow: function (i) {
      if (!Number.isInteger(i) || !game.view.cursor) return;
      cursor.at = i;
      if (cursor.ring) cursor.show(false);
    },
  };

  // Enter and Space press what has the focus when that is one of the frame's own buttons; on the board (or
  // with nothing focused) they play at the cursor.
  function onBoard(e) {
    const focused = doc.activeElement;
    if (!focused || focused === doc.body) return true;
    for (let n = focused; n; n = n.parentNode) if (n === ui.board) return true;
    return e.target === ui.board;
  }

  function cursorKey(e) {
    const c = game.view.cursor;
    const dir = KEY_DIRS[e.key];
    if (dir) {
      e.preventDefault();
      if (!accepting()) return true;
      if (cursor.ring) cursor.step(dir);
      else cursor.show(true);
      return true;
    }
    const press = e.key === 'Enter' || e.key === ' ' || e.key === 'Spacebar';
    const mark = e.key === 'x' || e.key === 'X';
    if ((!press && !(mark && c.mark)) || !onBoard(e)) return false;
    // Taken on the way down, so that a focused cell's own click (Enter's now, Space's on the way up) does
    // not play it a second time.
    e.preventDefault();
    if (!accepting()) return true;
    if (!cursor.ring) {
      cursor.show(true);
      return true;
    }
    const move = mark ? c.mark(cursor.at, game.state) : c.act(cursor.at, game.state);
    if (move !== null && move !== undefined) applyMove(move, false);
    return true;
  }

  // Tab goes round the page's own controls: past the last one the browser would take the focus out of the
  // page (to the hub's page around the frame), where a keyboard player could not get it back.
  function keepTab(e) {
    if (typeof doc.querySelectorAll !== 'function') return;
    const stops = Array.prototype.filter.call(doc.querySelectorAll('button, [tabindex]'), function (n) {
      return !n.disabled && n.tabIndex >= 0 && n.getClientRects().length > 0;
    });
    if (!stops.length) return;
    const first = stops[0], last = stops[stops.length - 1];
    const at = doc.activeElement;
    const out = e.shiftKey ? at === first || at === doc.body : at === last;
    if (!out) return;
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  }

  function onKey(e) {
    audio.unlock();
    if (!game || e.altKey) return;
    if (e.key === 'Tab' && !e.ctrlKey && !e.metaKey) {
      keepTab(e);
      return;
    }
    if ((e.ctrlKey || e.metaKey) && (e.key === 'z' || e.key === 'Z')) {
      undoMove();
      e.preventDefault();
      return;
    }
    if (e.ctrlKey || e.metaKey) return;
    if (e.key === 'u' || e.key === 'Backspace') {
      undoMove();
      e.preventDefault();
      return;
    }
    if (game.view.cursor && cursorKey(e)) return;
    const dir = KEY_DIRS[e.key];
    if (!dir || !game.view.key) return;
    const move = game.view.key(dir, game.state);
    if (move !== null && move !== undefined) {
      e.preventDefault();
      applyMove(move, false);
    }
  }

  QM.boot = function (level) {
    const kind = QM.kinds[level.kind];
    const view = QM.views[level.kind];
    if (!kind || !view) throw new Error('unknown puzzle kind ' + level.kind);
    level.rules = level.rules || kind.rules;
    ui = buildFrame(level);
    cursor.reset();
    doc.title = 'Level ' + level.level + ' · ' + level.name;
    doc.body.appendChild(ui.root);
    const start = kind.create(level.board);
    game = { level, kind, view, start, state: start, history: [], solved: false, celebrating: false };
    const solution = level.solution;
    if (solution && solution.optimal) ui.best.textContent = 'Best ' + solution.moves.length;
    view.mount(ui.board, start, {
      play: function (move) {
        audio.unlock();
        const played = applyMove(move, false);
        if (played) cursor.follow(Array.isArray(move) ? move[0] : move);
        return played;
      },
      accepting: accepting,
      extra: ui.extra,
      kind: kind,
      level: level,
      el: el,
    });
    ui.board.addEventListener('focusin', cursor.focused);
    refreshStats();
    layout();
    win.addEventListener('resize', layout);
    win.addEventListener('keydown', onKey);
    ['pointerdown', 'touchstart', 'mousedown'].forEach(function (t) {
      win.addEventListener(t, audio.unlock, true);
    });
    const ready = function () {
      win.setTimeout(function () {
        layout();
        send('game_init');
        // The top bar has a home button: the hub leaves its own away.
        send('own_home_btn');
      }, 0);
    };
    // Sending before the load finishes could cut the page's own loading short in some web views.
    if (doc.readyState === 'complete') ready();
    else win.addEventListener('load', ready);
  };

  // Test hook: replays the level's stored solution from the start, one move per `delay` ms. Resolves with
  // the number of moves once the puzzle reports solved.
  win.__qm_solve = function (delay) {
    return new Promise(function (resolve, reject) {
      if (!game) return reject(new Error('no level loaded'));
      const moves = game.level.solution && game.level.solution.moves;
      if (!moves) return reject(new Error('level carries no solution'));
      if (game.solved) return resolve(game.history.length);
      game.state = game.start;
      game.history = [];
      game.view.update(game.state, { restart: true });
      const wait = typeof delay === 'number' && delay >= 0 ? delay : 30;
      let k = 0;
      (function next() {
        if (game.solved) return resolve(game.history.length);
        if (k >= moves.length) return reject(new Error('stored solution does not solve the level'));
        if (!applyMove(moves[k++], true)) return reject(new Error('stored solution holds an illegal move'));
        if (game.solved) return resolve(game.history.length);
        win.setTimeout(next, wait);
      })();
    });
  };

  QM.current = function () {
    return game && { state: game.state, moves: game.history.length, solved: game.solved, hub: Object.assign({}, hub) };
  };
})(globalThis);
