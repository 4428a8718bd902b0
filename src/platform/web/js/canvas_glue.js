// The page's side of the browser runner: the canvas the scene is drawn on (2D context), the pictures it has
// been handed (kept as canvases of their own, by the id the renderer gives them), and the pointer, touch
// and back-key events, which go to the runner's exported functions between frames.
mergeInto(LibraryManager.library, {
  $qmCanvas: {
    canvas: null,
    ctx: null,
    pictures: {},
    color: function (r, g, b, a) {
      return "rgba(" + Math.round(r * 255) + "," + Math.round(g * 255) + "," + Math.round(b * 255) + "," + a + ")";
    },
    roundedPath: function (c, x, y, w, h, radius) {
      radius = Math.max(0, Math.min(radius, Math.min(w, h) / 2));
      c.beginPath();
      if (radius <= 0) { c.rect(x, y, w, h); return; }
      c.moveTo(x + radius, y);
      c.arcTo(x + w, y, x + w, y + h, radius);
      c.arcTo(x + w, y + h, x, y + h, radius);
      c.arcTo(x, y + h, x, y, radius);
      c.arcTo(x, y, x + w, y, radius);
      c.closePath();
    },
    // Lines broken at spaces, as the web build's text heights count them.
    lines: function (c, text, width) {
      var out = [];
      text.split("\n").forEach(function (paragraph) {
        if (!(width > 0)) { out.push(paragraph); return; }
        var line = "";
        paragraph.split(" ").forEach(function (word) {
          var tried = line === "" ? word : line + " " + word;
          if (line !== "" && c.measureText(tried).width > width) { out.push(line); line = word; }
          else line = tried;
        });
        out.push(line);
      });
      return out;
    },
  },

  qm_canvas_open__deps: ["$qmCanvas", "malloc", "free"],
  qm_canvas_open: function () {
    var canvas = document.getElementById("hub");
    qmCanvas.canvas = canvas;
    qmCanvas.ctx = qmCanvas.main = canvas.getContext("2d");
    // The top layer's canvas above the games' frames, and the boxes where it takes the pointer.
    qmCanvas.top = document.getElementById("top");
    qmCanvas.topCtx = qmCanvas.top.getContext("2d");
    qmCanvas.hits = document.getElementById("top-hits");
    var toPixels = function (e) {
      var box = canvas.getBoundingClientRect();
      return [(e.clientX - box.left) * canvas.width / box.width, (e.clientY - box.top) * canvas.height / box.height];
    };
    // One pointer at a time: a press, its moves, its release (mouse, pen and touch alike), on the canvas or
    // on the top layer's boxes (in the canvas's pixels either way: both cover the page).
    var active = null;
    var listen = function (el) {
      el.addEventListener("pointerdown", function (e) {
        if (active !== null) return;
        active = e.pointerId;
        el.setPointerCapture(e.pointerId);
        var p = toPixels(e);
        Module.qmWake();
        Module._qm_web_pointer(0, p[0], p[1]);
        e.preventDefault();
      });
      el.addEventListener("pointermove", function (e) {
        var p = toPixels(e);
        if (e.pointerId !== active) return;
        Module.qmWake();
        Module._qm_web_pointer(1, p[0], p[1]);
      });
      var release = function (kind) {
        return function (e) {
          if (e.pointerId !== active) return;
          active = null;
          var p = toPixels(e);
          Module.qmWake();
          Module._qm_web_pointer(kind, p[0], p[1]);
        };
      };
      el.addEventListener("pointerup", release(2));
      el.addEventListener("pointercancel", release(3));
      el.addEventListener("wheel", function (e) {
        var p = toPixels(e);
        Module.qmWake();
        if (Module._qm_web_wheel(p[0], p[1], e.deltaX, e.deltaY)) e.preventDefault();
      }, {passive: false});
    };
    listen(canvas);
    listen(qmCanvas.hits);
    // The browser's back is the hub's back key: a history entry of our own is always there to go back from,
    // until the player has said "Yes" to leaving; then the page goes back past the page's own entry, to where
    // the player came from (a page opened first in its tab has nowhere to go and keeps saying it closed).
    history.pushState({qm: 1}, "");
    var leaving = false;
    window.addEventListener("popstate", function () {
      if (leaving) return;
      history.pushState({qm: 1}, "");
      Module.qmWake();
      Module._qm_web_back();
    });
    Module.qmLeave = function () {
      leaving = true;
      history.go(history.state && history.state.qm ? -2 : -1);
    };
    // Keys, on the page and in the games' frames (frames_glue listens in each with the same function), before
    // anything of the page sees them: what the hub takes, the browser and the page do not act on.
    Module.qmKeyDown = function (e) {
      if (e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
      if (Module.qmPageDialog) return;  // a dialog of the page's own (permissions_glue) has the keys meanwhile
      Module.qmWake();
      var name = stringToNewUTF8(String(e.key));
      var taken = Module._qm_web_key(name, e.shiftKey ? 1 : 0);
      _free(name);
      if (taken) { e.preventDefault(); e.stopPropagation(); }
    };
    window.addEventListener("keydown", Module.qmKeyDown, true);
    // A controller appears to the page with its first press; the frames that read it start then.
    window.addEventListener("gamepadconnected", function () { Module.qmWake(); });
    // For the page's tests and pictures: whether the object at a scene path is shown; where the ring is;
    // where an object is; an operation called on an object's component (as a scene control would).
    Module.qmShown = function (path) {
      var text = stringToNewUTF8(String(path));
      var shown = Module._qm_web_shown(text);
      _free(text);
      return shown !== 0;
    };
    Module.qmCall = function (path, op) {
      var p = stringToNewUTF8(String(path)), o = stringToNewUTF8(String(op));
      Module.qmWake();
      var called = Module._qm_web_call(p, o);
      _free(p);
      _free(o);
      return called !== 0;
    };
    Module.qmFocus = function () { return UTF8ToString(Module._qm_web_focus()); };
    // Where an object is on the page (CSS pixels: x, y, width, height), or null while it is not shown.
    Module.qmBox = function (path) {
      var text = stringToNewUTF8(String(path));
      var box = UTF8ToString(Module._qm_web_box(text));
      _free(text);
      if (!box) return null;
      var c = qmCanvas.canvas, r = c.getBoundingClientRect(), sx = r.width / c.width, sy = r.height / c.height;
      var n = box.split(" ").map(Number);
      return [r.left + n[0] * sx, r.top + n[1] * sy, n[2] * sx, n[3] * sy];
    };
  },

  // Sizes the canvas to its box on the page (device pixels) and returns width * 65536 + height.
  qm_canvas_fit__deps: ["$qmCanvas"],
  qm_canvas_fit: function () {
    var c = qmCanvas.canvas, ratio = window.devicePixelRatio || 1;
    var w = Math.max(1, Math.round(c.clientWidth * ratio)), h = Math.max(1, Math.round(c.clientHeight * ratio));
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
    return w * 65536 + h;
  },

  // Draws on the top layer's canvas (cleared, sized as the page's, shown while `shown`) or on the page's.
  qm_canvas_layer__deps: ["$qmCanvas"],
  qm_canvas_layer: function (top, shown) {
    if (!top) { qmCanvas.ctx = qmCanvas.main; return; }
    var t = qmCanvas.top, c = qmCanvas.canvas;
    if (t.width !== c.width) t.width = c.width;
    if (t.height !== c.height) t.height = c.height;
    t.style.display = shown ? "block" : "none";
    qmCanvas.ctx = qmCanvas.topCtx;
    qmCanvas.ctx.setTransform(1, 0, 0, 1, 0, 0);
    qmCanvas.ctx.globalAlpha = 1;
    qmCanvas.ctx.clearRect(0, 0, t.width, t.height);
  },
  // The boxes (canvas pixels: x, y, width, height each) where the top layer takes the pointer.
  qm_canvas_hits__deps: ["$qmCanvas"],
  qm_canvas_hits: function (boxes, count) {
    var list = [];
    for (var i = 0; i < count * 4; i++) list.push(Math.round(HEAPF64[(boxes >> 3) + i]));
    var key = list.join(",");
    if (key === qmCanvas.hitsKey) return;
    qmCanvas.hitsKey = key;
    var c = qmCanvas.canvas, sx = c.clientWidth / c.width, sy = c.clientHeight / c.height;
    qmCanvas.hits.textContent = "";
    for (var j = 0; j < count; j++) {
      var d = document.createElement("div"), b = list.slice(j * 4, j * 4 + 4);
      d.style.left = b[0] * sx + "px";
      d.style.top = b[1] * sy + "px";
      d.style.width = b[2] * sx + "px";
      d.style.height = b[3] * sy + "px";
      qmCanvas.hits.appendChild(d);
    }
  },

  qm_canvas_clear__deps: ["$qmCanvas"],
  qm_canvas_clear: function (r, g, b, a) {
    var c = qmCanvas.ctx;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.clearRect(0, 0, qmCanvas.canvas.width, qmCanvas.canvas.height);
    c.fillStyle = qmCanvas.color(r, g, b, a);
    c.fillRect(0, 0, qmCanvas.canvas.width, qmCanvas.canvas.height);
  },

  qm_canvas_save__deps: ["$qmCanvas"],
  qm_canvas_save: function () { qmCanvas.ctx.save(); },
  qm_canvas_restore__deps: ["$qmCanvas"],
  qm_canvas_restore: function () { qmCanvas.ctx.restore(); },
  // An object drawn as one layer (its opacity below 1): what it and its children draw goes to an offscreen
  // canvas the size of the one drawn on, composited at the object's opacity when it ends, through the clip
  // it was drawn under, as the desktop's cairo group. Layer canvases are kept for the next fade.
  qm_canvas_group_begin__deps: ["$qmCanvas"],
  qm_canvas_group_begin: function () {
    var under = qmCanvas.ctx, pool = qmCanvas.layerPool || (qmCanvas.layerPool = []);
    var layer = pool.pop() || document.createElement("canvas");
    if (layer.width !== under.canvas.width) layer.width = under.canvas.width;
    if (layer.height !== under.canvas.height) layer.height = under.canvas.height;
    var c = layer.getContext("2d");
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalAlpha = 1;
    c.clearRect(0, 0, layer.width, layer.height);
    c.save();
    (qmCanvas.layersUnder || (qmCanvas.layersUnder = [])).push(under);
    qmCanvas.ctx = c;
  },
  qm_canvas_group_end__deps: ["$qmCanvas"],
  qm_canvas_group_end: function (alpha) {
    var c = qmCanvas.ctx, under = qmCanvas.layersUnder.pop();
    c.restore();
    qmCanvas.ctx = under;
    under.save();
    under.setTransform(1, 0, 0, 1, 0, 0);
    under.globalAlpha *= alpha;
    under.drawImage(c.canvas, 0, 0);
    under.restore();
    qmCanvas.layerPool.push(c.canvas);
  },
  qm_canvas_transform__deps: ["$qmCanvas"],
  qm_canvas_transform: function (xx, yx, xy, yy, x0, y0) { qmCanvas.ctx.setTransform(xx, yx, xy, yy, x0, y0); },
  qm_canvas_clip__deps: ["$qmCanvas"],
  qm_canvas_clip: function (x, y, w, h) {
    var c = qmCanvas.ctx;
    c.beginPath();
    c.rect(x, y, w, h);
    c.clip();
  },

  // A rounded rectangle, filled (line_width 0) or stroked.
  qm_canvas_rounded__deps: ["$qmCanvas"],
  qm_canvas_rounded: function (x, y, w, h, radius, r, g, b, a, line_width) {
    var c = qmCanvas.ctx;
    qmCanvas.roundedPath(c, x, y, w, h, radius);
    if (line_width > 0) {
      c.strokeStyle = qmCanvas.color(r, g, b, a);
      c.lineWidth = line_width;
      c.stroke();
    } else {
      c.fillStyle = qmCanvas.color(r, g, b, a);
      c.fill();
    }
  },

  // Hands over a picture's words (premultiplied ARGB, as the engine stores them) under an id.
  qm_canvas_picture_add__deps: ["$qmCanvas"],
  qm_canvas_picture_add: function (id, pixels, w, h) {
    var words = HEAPU32.subarray(pixels >> 2, (pixels >> 2) + w * h);
    var canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    var c = canvas.getContext("2d"), data = c.createImageData(w, h), d = data.data;
    for (var i = 0; i < words.length; i++) {
      var v = words[i], a = v >>> 24, k = a ? 255 / a : 0;
      d[4 * i] = Math.min(255, ((v >>> 16) & 255) * k);
      d[4 * i + 1] = Math.min(255, ((v >>> 8) & 255) * k);
      d[4 * i + 2] = Math.min(255, (v & 255) * k);
      d[4 * i + 3] = a;
    }
    c.putImageData(data, 0, 0);
    qmCanvas.pictures[id] = canvas;
  },
  qm_canvas_picture_drop__deps: ["$qmCanvas"],
  qm_canvas_picture_drop: function (id) { delete qmCanvas.pictures[id]; },

  // The picture into the rectangle (object units, y up: pictures are stored top row first), clipped to its
  // rounded corners.
  qm_canvas_picture_draw__deps: ["$qmCanvas"],
  qm_canvas_picture_draw: function (id, x, y, w, h, radius, alpha) {
    var p = qmCanvas.pictures[id], c = qmCanvas.ctx;
    if (!p) return;
    c.save();
    qmCanvas.roundedPath(c, x, y, w, h, radius);
    c.clip();
    c.translate(x, y + h);
    c.scale(1, -1);
    c.globalAlpha *= alpha;
    c.imageSmoothingQuality = "high";
    c.drawImage(p, 0, 0, w, h);
    c.restore();
  },

  // The built-in icons' pen (platform/ui/pen.h), one call an operation. Paths follow cairo's rules: fills and
  // strokes use the path up, and an arc after a new sub-path starts at the arc's own start.
  qm_canvas_pen__deps: ['$qmCanvas'],
  qm_canvas_pen: function (op, a, b, c, d, e, f) {
    var x = qmCanvas.ctx, pen = qmCanvas.pen || (qmCanvas.pen = { fresh: true, evenOdd: [false] });
    var rule = function () { return pen.evenOdd[pen.evenOdd.length - 1] ? 'evenodd' : 'nonzero'; };
    switch (op) {
      case 0: x.save(); pen.evenOdd.push(pen.evenOdd[pen.evenOdd.length - 1]); break;
      case 1: x.restore(); if (pen.evenOdd.length > 1) pen.evenOdd.pop(); break;
      case 2: x.translate(a, b); break;
      case 3: x.scale(a, b); break;
      case 4: x.fillStyle = x.strokeStyle = qmCanvas.color(a, b, c, d); break;
      case 5: x.beginPath(); pen.fresh = true; break;
      case 6: pen.fresh = true; break;
      case 7: x.moveTo(a, b); pen.fresh = false; break;
      case 8: if (pen.fresh) x.moveTo(a, b); else x.lineTo(a, b); pen.fresh = false; break;
      case 9: x.bezierCurveTo(a, b, c, d, e, f); pen.fresh = false; break;
      case 10:
        if (pen.fresh) x.moveTo(a + c * Math.cos(d), b + c * Math.sin(d));
        x.arc(a, b, c, d, e, false);
        pen.fresh = false;
        break;
      case 11: x.rect(a, b, c, d); pen.fresh = false; break;
      case 12: x.closePath(); break;
      case 13: x.lineWidth = a; break;
      case 14: x.lineCap = 'round'; break;
      case 15: x.lineJoin = 'round'; break;
      case 16: pen.evenOdd[pen.evenOdd.length - 1] = true; break;
      case 17: x.fill(rule()); x.beginPath(); pen.fresh = true; break;
      case 18: x.fill(rule()); break;
      case 19: x.stroke(); x.beginPath(); pen.fresh = true; break;
    }
  },

  // Text in a box (wrapped, centred vertically) or around the pivot; `align` 0 left, 1 centre, 2 right.
  qm_canvas_text__deps: ["$qmCanvas"],
  qm_canvas_text: function (text, size, bold, font, align, r, g, b, a, boxed, x, y, w, h) {
    var c = qmCanvas.ctx, s = UTF8ToString(text);
    c.save();
    c.font = (bold ? "bold " : "") + size + "px " + UTF8ToString(font) + ", sans-serif";
    c.fillStyle = qmCanvas.color(r, g, b, a);
    c.textBaseline = "middle";
    c.textAlign = align === 0 ? "left" : align === 2 ? "right" : "center";
    var lines = qmCanvas.lines(c, s, boxed ? w : 0), step = size * 1.17, total = lines.length * step;
    c.scale(1, -1);
    var top, ax;
    if (boxed) {
      top = -(y + h) + (h - total) / 2;
      ax = align === 0 ? x : align === 2 ? x + w : x + w / 2;
    } else {
      top = -total / 2;
      ax = 0;
    }
    for (var i = 0; i < lines.length; i++) c.fillText(lines[i], ax, top + step * (i + 0.5));
    c.restore();
  },
});
