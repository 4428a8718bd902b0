// The page's side of the web views: one iframe per view in #games, placed in CSS pixels from the hub's
// screen pixels, and the events the frames' pages cause (loaded, a message sent, asked to close), queued
// until the hub takes them in its event step.
//
// Games are not ours to trust, so they play on an origin of their own ("game_origin" among the shell's
// settings; by default this page's host on the port after its own), where they reach neither this page's
// memory nor its storage. A frame first loads that origin's host page (play.html), which tells us it is
// ready; we hand it what the game may have: the files of its own folder of the data folder only, or, for a
// page of this page's own server, nothing but the address, played there under /web/site/. Its worker
// (play-sw.js) serves them and gives the pages the bridge over postMessage. A page of any other origin loads
// as it is and speaks the bridge itself (games/runtime). Messages are taken only from the window of a frame
// we made and only from the origin we loaded in it, and each frame's messages are capped in size and rate,
// so that a page cannot stall the hub with them; the first one dropped is said once in the hub's log.
//
// With "game_origin" set to this page's own origin, games play here as before: a data folder path loads
// through this page's service worker, under /web/files/ (page/sw.js asks this page for the file and gives
// every page our send function), and a page of this origin outside the worker's scope under /web/site/.
mergeInto(LibraryManager.library, {
  $qmFrames: {
    frames: {},
    events: [],
    // A bridge message is a short text ("Quillmoor_1?name=game_init"); these leave room for any a page sends
    // as it plays (a few a minute) and for the keys a player holds down, and keep a flood's cost to dropping.
    maxText: 1024,
    burst: 40,
    perSecond: 20,
    keysPerSecond: 30,
    // The keys a game page's bridge tells the hub of: the hub's own over a game (Escape, the menu keys, the
    // console key) and the navigation keys, Tab included, which the page keeps.
    keyNames: ['Escape', 'F10', 'ContextMenu', '`', 'Tab', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter', ' '],
    // The keys the hub presses in a page of another origin for a game controller (page_keys.h).
    pressNames: ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Enter'],
    bucket: function () { return { tokens: qmFrames.burst, filled: performance.now() }; },
    // Whether `bucket` has a message's room: `burst` at once, then `perSecond`.
    take: function (bucket, perSecond) {
      var now = performance.now();
      bucket.tokens = Math.min(qmFrames.burst, bucket.tokens + (now - bucket.filled) / 1000 * perSecond);
      bucket.filled = now;
      if (bucket.tokens < 1) return false;
      bucket.tokens -= 1;
      return true;
    },
    // Taken in the hub's next frame: the hub is woken for it.
    queue: function (event) {
      qmFrames.events.push(event);
      if (Module.qmWake) Module.qmWake();
    },
    // The origin a setting names, or the default: this page's scheme and host, its port plus `step`.
    originOf: function (key, step) {
      var given = (Module.qmSettings || {})[key];
      if (typeof given === 'string' && given !== '') {
        try { return new URL(given).origin; } catch (e) {
          console.warn('quillmoor: the setting ' + key + ' is not an address (' + given + '): the default is used');
        }
      }
      var here = new URL(location.href);
      here.port = String(Number(here.port || (here.protocol === 'https:' ? 443 : 80)) + step);
      return here.origin;
    },
    gameOrigin: function () {
      if (qmFrames.games === undefined) qmFrames.games = qmFrames.originOf('game_origin', 1);
      return qmFrames.games;
    },
    apart: function () { return qmFrames.gameOrigin() !== location.origin; },
    // The host page of `origin` in a hidden frame until it is ready: its worker is then there and keeps the
    // host page, so that the first game (or ad) of a visit without the server plays as well.
    warm: function (origin) {
      if (origin === location.origin || !navigator.onLine || !document.body) return;
      var el = document.createElement('iframe');
      el.style.display = 'none';
      el.setAttribute('sandbox', 'allow-scripts allow-same-origin');
      var done = function (e) {
        if (e.source !== el.contentWindow || e.origin !== origin) return;
        window.removeEventListener('message', done);
        el.remove();
      };
      window.addEventListener('message', done);
      el.src = origin + '/web/play.html';
      document.body.appendChild(el);
    },
    idOf: function (win) {
      for (var id in qmFrames.frames) if (qmFrames.frames[id].el.contentWindow === win) return +id;
      return 0;
    },
    // Whether frame `f`'s next message (its text `text`) is taken: at most `maxText` characters, and no more
    // than `burst` at once and `perSecond` after that. The first one dropped is reported to the hub (or to
    // `dropped`, when given).
    admit: function (id, f, text, dropped) {
      var why = typeof text !== 'string' ? 'a message that is not a text'
              : text.length > qmFrames.maxText ? 'a message over ' + qmFrames.maxText + ' characters'
              : !qmFrames.take(f.bucket, qmFrames.perSecond) ? 'more than ' + qmFrames.perSecond + ' messages a second'
              : '';
      if (!why) return true;
      if (!f.dropped) {
        if (dropped) dropped(why);
        else qmFrames.queue({ id: id, kind: 'dropped', text: why });
      }
      f.dropped = true;
      return false;
    },
    send: function (win, message) {
      var id = qmFrames.idOf(win), f = qmFrames.frames[id];
      if (f && qmFrames.admit(id, f, String(message))) qmFrames.queue({ id: id, kind: 'message', text: String(message) });
    },
    close: function (win) {
      var id = qmFrames.idOf(win);
      if (id && qmFrames.admit(id, qmFrames.frames[id], '')) qmFrames.queue({ id: id, kind: 'close' });
    },
    // A message posted to this page: from one of our frames' windows and the origin loaded there, or ignored.
    received: function (e) {
      var id = qmFrames.idOf(e.source), f = qmFrames.frames[id], m = e.data;
      if (!f || !f.origin || e.origin !== f.origin || !m || typeof m !== 'object') return;
      if (m.qm === 'pong') {
        if (f.pongs && f.pongs[m.n]) f.pongs[m.n]();
        return;
      }
      if (m.qm === 'key') {
        // The keys a player presses over a game, in their order, so that the hub's keys (Escape, the menu
        // keys, the console key) and the ones that follow them at once reach the hub's controls they open;
        // the hub takes the others (Tab among them) only while its ring is on a control of its own, as when
        // the frame is ours. A player's key repeat may pass the cap: the excess goes unsaid.
        if (qmFrames.keyNames.indexOf(m.key) < 0 || !Module.qmKeyDown || !qmFrames.take(f.keyBucket, qmFrames.keysPerSecond))
          return;
        Module.qmKeyDown({ key: m.key, shiftKey: !!m.shift, preventDefault: function () {}, stopPropagation: function () {} });
        return;
      }
      var text = m.qm === 'send' ? m.text : m.qm === 'play-failed' ? m.why : '';
      if (!qmFrames.admit(id, f, text)) return;
      if (m.qm === 'send') {
        qmFrames.queue({ id: id, kind: 'message', text: m.text });
      } else if (m.qm === 'close') {
        qmFrames.queue({ id: id, kind: 'close' });
      } else if (m.qm === 'play-ready' && f.handover) {
        var handover = f.handover;
        f.handover = null;
        e.source.postMessage(handover, f.origin, handover.files.map(function (file) { return file[1]; }));
      } else if (m.qm === 'play-failed' && f.playing) {
        f.hosting = 0;
        f.playing = false;
        qmFrames.queue({ id: id, kind: 'failed', status: 0, text: f.address, why: String(m.why).slice(0, 200) });
        qmFrames.queue({ id: id, kind: 'finished', status: 0, text: f.address });
      }
    },
    place: function (f) {
      var canvas = document.getElementById('hub');
      var sx = canvas.clientWidth / f.screenW, sy = canvas.clientHeight / f.screenH, r = f.rect;
      var s = f.el.style;
      s.left = r[0] * sx + 'px';
      s.top = r[1] * sy + 'px';
      s.width = r[2] * sx + 'px';
      s.height = r[3] * sy + 'px';
      s.display = r[2] > 0 && r[3] > 0 && f.shown ? 'block' : 'none';
    },
    encoded: function (path) { return path.split('/').map(encodeURIComponent).join('/'); },
    // Where a page plays on this page's own origin.
    urlOf: function (address) {
      if (address.charAt(0) === '/') return 'files' + qmFrames.encoded(address);
      var url;
      try { url = new URL(address); } catch (e) { return address; }
      if (url.origin !== location.origin || url.pathname.indexOf('/web/') === 0) return address;
      return '/web/site' + url.pathname + url.search + url.hash;
    },
    // The files a data-folder page may have: those of its game's folder ("/data/Game3" for
    // "/data/Game3/index.html"), each a copy of its own.
    folderFiles: function (address) {
      var parts = address.split('/'), files = [];
      var folder = parts.length > 3 ? parts.slice(0, 3).join('/') : parts.slice(0, -1).join('/');
      var walk = function (dir) {
        var names;
        try { names = FS.readdir(dir); } catch (e) { return; }
        names.forEach(function (name) {
          if (name === '.' || name === '..') return;
          var path = dir + '/' + name, stat;
          try { stat = FS.stat(path); } catch (e) { return; }
          if (FS.isDir(stat.mode)) walk(path);
          else if (FS.isFile(stat.mode)) files.push([path, FS.readFile(path).slice().buffer]);
        });
      };
      if (folder.indexOf('/data/') === 0 && parts.indexOf('..') < 0) walk(folder);
      return files;
    },
    // Loads frame `f` (id `id`) with its address: on the games' origin through its host page, or as it is.
    loadApart: function (id, f) {
      var address = f.address, origin = qmFrames.gameOrigin(), entry = null, files = [];
      if (address.charAt(0) === '/') {
        files = qmFrames.folderFiles(address);
        entry = '/web/files' + qmFrames.encoded(address);
      } else {
        var url = null;
        try { url = new URL(address, location.href); } catch (e) { url = null; }
        if (url && (url.origin === location.origin || url.origin === origin)) {
          entry = '/web/site' + url.pathname + url.search + url.hash;
        } else {
          f.origin = url ? url.origin : null;
          f.hosting = 0;
          f.playing = false;
          f.el.src = address;
          return;
        }
      }
      f.origin = origin;
      f.hosting = 1;  // play.html's own load is not the page's
      f.playing = true;
      f.handover = { qm: 'play', kind: 'files', files: files, entry: entry };
      f.el.src = origin + '/web/play.html';
    },
    load: function (id, f) {
      if (qmFrames.apart()) { qmFrames.loadApart(id, f); return; }
      f.origin = location.origin;
      f.el.src = qmFrames.urlOf(f.address);
    },
    // A statement the hub evaluates in a page, as the call it makes: a function's name and its arguments
    // (numbers or quoted texts), or null. What else a statement could be cannot cross to another origin.
    callOf: function (statement) {
      var m = /^\s*([A-Za-z_$][\w$]*)\s*\((.*)\)\s*;?\s*$/.exec(statement);
      if (!m) return null;
      var args = [], rest = m[2].trim();
      while (rest !== '') {
        var arg = /^(-?\d+(?:\.\d+)?|"(?:[^"\\]|\\.)*")\s*(?:,\s*|$)/.exec(rest);
        if (!arg) return null;
        args.push(JSON.parse(arg[1]));
        rest = rest.slice(arg[0].length);
      }
      return { qm: 'call', fn: m[1], args: args };
    },
  },

  // Once the page has loaded, off its start: the frames' origins' workers, for a visit without the server.
  $qmFrames__postset: 'if (typeof window === "object") window.addEventListener("load", function () {' +
                      'setTimeout(function () { qmFrames.warm(qmFrames.gameOrigin()); ' +
                      'qmFrames.warm(qmFrames.originOf("ad_origin", 2)); }, 2000); });',
  qm_frame_create__deps: ['$qmFrames'],
  qm_frame_create: function (id, screenW, screenH) {
    if (!qmFrames.listening) {
      qmFrames.listening = true;
      // For the page's tests: resolves once every game page of another origin has answered a ping, so that
      // what it posted before (the keys a test pressed in it) has reached the hub. Messages between two
      // windows keep their order. A page without our bridge does not answer: a second ends the wait.
      Module.qmSettleFrames = function () {
        return Promise.all(Object.keys(qmFrames.frames).map(function (id) {
          var f = qmFrames.frames[id];
          if (f.origin === location.origin || !f.origin || f.hosting || !f.el.contentWindow) return null;
          return new Promise(function (resolve) {
            var n = (qmFrames.pinged = (qmFrames.pinged || 0) + 1);
            f.pongs = f.pongs || {};
            f.pongs[n] = function () { delete f.pongs[n]; resolve(); };
            setTimeout(f.pongs[n], 1000);
            f.el.contentWindow.postMessage({ qm: 'ping', n: n }, f.origin);
          });
        }));
      };
      window.qmFrames = qmFrames;  // the frames' pages of this origin call send and close here
      window.addEventListener('message', qmFrames.received);
      window.addEventListener('resize', function () { for (var i in qmFrames.frames) qmFrames.place(qmFrames.frames[i]); });
    }
    var el = document.createElement('iframe');
    el.style.display = 'none';
    el.setAttribute('allow', 'autoplay; fullscreen');
    // A game of another origin keeps that origin (its worker serves it) but may not open windows, navigate
    // the hub's page away or show dialogs over it.
    if (qmFrames.apart()) el.setAttribute('sandbox', 'allow-scripts allow-same-origin allow-forms allow-pointer-lock');
    var f = { el: el, rect: [0, 0, 0, 0], screenW: screenW, screenH: screenH, shown: false, address: '', origin: null,
              hosting: 0, playing: false, handover: null, bucket: qmFrames.bucket(), keyBucket: qmFrames.bucket(),
              dropped: false };
    el.addEventListener('load', function () {
      if (f.hosting) { f.hosting--; return; }
      f.playing = false;
      // The page's keys reach the hub from inside the frame too (same origin): Escape, the menu keys, the
      // console key, and the rest while the hub's ring is on a control of its own.
      try {
        if (f.el.contentWindow && Module.qmKeyDown) f.el.contentWindow.addEventListener('keydown', Module.qmKeyDown, true);
      } catch (e) {
        // A page of another origin sends the hub its keys itself.
      }
      if (f.address) qmFrames.queue({ id: id, kind: 'finished', status: 200, text: f.address });
    });
    qmFrames.frames[id] = f;
    document.getElementById('games').appendChild(el);
  },
  qm_frame_remove__deps: ['$qmFrames'],
  qm_frame_remove: function (id) {
    var f = qmFrames.frames[id];
    if (!f) return;
    delete qmFrames.frames[id];
    f.el.remove();
  },
  qm_frame_place__deps: ['$qmFrames'],
  qm_frame_place: function (id, x, y, w, h) {
    var f = qmFrames.frames[id];
    if (!f) return;
    f.rect = [x, y, w, h];
    qmFrames.place(f);
  },
  qm_frame_background__deps: ['$qmFrames'],
  qm_frame_background: function (id, r, g, b, a) {
    var f = qmFrames.frames[id];
    if (f) f.el.style.background = 'rgba(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ',' + a + ')';
  },
  qm_frame_load__deps: ['$qmFrames', '$FS'],
  qm_frame_load: function (id, address) {
    var f = qmFrames.frames[id];
    if (!f) return;
    f.address = UTF8ToString(address);
    if (f.address.charAt(0) === '/' && !FS.analyzePath(f.address).exists)
      qmFrames.queue({ id: id, kind: 'failed', status: 404, text: f.address });
    qmFrames.load(id, f);
  },
  qm_frame_show__deps: ['$qmFrames'],
  qm_frame_show: function (id, seconds) {
    var f = qmFrames.frames[id];
    if (!f) return;
    f.shown = true;
    f.el.style.transition = 'opacity ' + seconds + 's';
    f.el.style.opacity = '0';
    qmFrames.place(f);
    requestAnimationFrame(function () { f.el.style.opacity = '1'; });
  },
  qm_frame_reload__deps: ['$qmFrames', '$FS'],
  qm_frame_reload: function (id) {
    var f = qmFrames.frames[id];
    if (f && f.address) qmFrames.load(id, f);
  },
  qm_frame_evaluate__deps: ['$qmFrames'],
  qm_frame_evaluate: function (id, statement) {
    var f = qmFrames.frames[id], text = UTF8ToString(statement);
    if (!f || !f.el.contentWindow) return;
    if (f.origin !== location.origin) {
      // To the origin loaded there only: a page that went elsewhere is not told the hub's calls.
      var call = qmFrames.callOf(text);
      if (call && f.origin && !f.hosting) f.el.contentWindow.postMessage(call, f.origin);
      return;
    }
    try {
      f.el.contentWindow.eval(text);
    } catch (e) {
      // Fire and forget, as on the desktop: a page without the function named ignores the statement.
    }
  },
  qm_frame_focus__deps: ['$qmFrames'],
  qm_frame_focus: function (id) {
    var f = qmFrames.frames[id];
    if (f) f.el.focus();
  },
  // A game controller's key, pressed in the page as the keyboard's: by `statement` in a page of this origin,
  // by its bridge (told the key's name) in one of another.
  qm_frame_press_key__deps: ['$qmFrames'],
  qm_frame_press_key: function (id, name, statement) {
    var f = qmFrames.frames[id], key = UTF8ToString(name);
    if (!f || !f.el.contentWindow) return;
    if (f.origin === location.origin) {
      try { f.el.contentWindow.eval(UTF8ToString(statement)); } catch (e) { /* a page that went away meanwhile */ }
    } else if (f.origin && !f.hosting && qmFrames.pressNames.indexOf(key) >= 0) {
      f.el.contentWindow.postMessage({ qm: 'press', key: key }, f.origin);
    }
  },
  qm_frame_take_events__deps: ['$qmFrames'],
  qm_frame_take_events: function () {
    var text = JSON.stringify(qmFrames.events);
    qmFrames.events = [];
    return stringToNewUTF8(text);
  },
});
