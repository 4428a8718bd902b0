// The page's side of the web views: one iframe per view in #games, placed in CSS pixels from the hub's
// screen pixels, and the events the frames' pages cause (loaded, a message sent, asked to close), queued
// until the hub takes them in its event step. A data folder path loads through the service worker, under
// /web/files/ (page/sw.js asks this page for the file and gives every page our send function). A page of
// this origin outside the worker's scope (a game's page on the server, played before its package is
// installed) loads through it under /web/site/, so that it gets the send function too.
mergeInto(LibraryManager.library, {
  $qmFrames: {
    frames: {},
    events: [],
    // Taken in the hub's next frame: the hub is woken for it.
    queue: function (event) {
      qmFrames.events.push(event);
      if (Module.qmWake) Module.qmWake();
    },
    idOf: function (win) {
      for (var id in qmFrames.frames) if (qmFrames.frames[id].el.contentWindow === win) return +id;
      return 0;
    },
    send: function (win, message) {
      var id = qmFrames.idOf(win);
      if (id) qmFrames.queue({ id: id, kind: 'message', text: String(message) });
    },
    close: function (win) {
      var id = qmFrames.idOf(win);
      if (id) qmFrames.queue({ id: id, kind: 'close' });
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
    urlOf: function (address) {
      if (address.charAt(0) === '/') return 'files' + address.split('/').map(encodeURIComponent).join('/');
      var url;
      try { url = new URL(address); } catch (e) { return address; }
      if (url.origin !== location.origin || url.pathname.indexOf('/web/') === 0) return address;
      return '/web/site' + url.pathname + url.search + url.hash;
    },
  },

  qm_frame_create__deps: ['$qmFrames'],
  qm_frame_create: function (id, screenW, screenH) {
    if (!qmFrames.listening) {
      qmFrames.listening = true;
      window.qmFrames = qmFrames;  // the frames' pages call send and close here
      window.addEventListener('resize', function () { for (var i in qmFrames.frames) qmFrames.place(qmFrames.frames[i]); });
    }
    var el = document.createElement('iframe');
    el.style.display = 'none';
    el.setAttribute('allow', 'autoplay; fullscreen');
    var f = { el: el, rect: [0, 0, 0, 0], screenW: screenW, screenH: screenH, shown: false, address: '' };
    el.addEventListener('load', function () {
      // The page's keys reach the hub from inside the frame too (same origin): Escape, Tab, the menu key.
      try {
        if (f.el.contentWindow && Module.qmKeyDown) f.el.contentWindow.addEventListener('keydown', Module.qmKeyDown, true);
      } catch (e) {
        // A page of another origin keeps its keys.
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
    f.el.src = qmFrames.urlOf(f.address);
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
  qm_frame_reload__deps: ['$qmFrames'],
  qm_frame_reload: function (id) {
    var f = qmFrames.frames[id];
    if (f && f.address) f.el.src = qmFrames.urlOf(f.address);
  },
  qm_frame_evaluate__deps: ['$qmFrames'],
  qm_frame_evaluate: function (id, statement) {
    var f = qmFrames.frames[id], text = UTF8ToString(statement);
    try {
      if (f && f.el.contentWindow) f.el.contentWindow.eval(text);
    } catch (e) {
      // Fire and forget, as on the desktop: a page without the function named ignores the statement.
    }
  },
  qm_frame_focus__deps: ['$qmFrames'],
  qm_frame_focus: function (id) {
    var f = qmFrames.frames[id];
    if (f) f.el.focus();
  },
  qm_frame_take_events__deps: ['$qmFrames'],
  qm_frame_take_events: function () {
    var text = JSON.stringify(qmFrames.events);
    qmFrames.events = [];
    return stringToNewUTF8(text);
  },
});
