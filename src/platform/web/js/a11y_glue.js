// The page's side of the accessibility layer: elements over the canvas that stand for the hub's controls
// (buttons placed over what they stand for), the dialogs' titles (headings) and the passing texts (live
// statuses). The hub hands the whole list when it changed; only the elements that differ are touched, so
// an unchanged screen costs the page nothing. A press of a button (a screen reader's, or a click on it) goes
// to the hub's control by its path, as a click on the canvas does.
mergeInto(LibraryManager.library, {
  $qmA11y: {
    layer: null,
    title: null,  // the layer's first element, before the nodes
    nodes: {},  // path -> {el, role, label, box}
    make: function () {
      var style = document.createElement("style");
      // The layer never takes the pointer (the canvas beneath does); texts are for screen readers only.
      style.textContent =
        "#a11y { position: fixed; inset: 0; pointer-events: none; }" +
        "#a11y button { position: absolute; margin: 0; padding: 0; border: 0; background: transparent; }" +
        // The hub draws its own ring where the focus is (it follows the page's focus): no second one.
        "#a11y button:focus { outline: none; }" +
        "#a11y .sr { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0);" +
        " white-space: nowrap; margin: -1px; }";
      document.head.appendChild(style);
      var layer = document.createElement("main");
      layer.id = "a11y";
      layer.setAttribute("aria-label", document.title || "Hub");
      document.body.appendChild(layer);
      qmA11y.layer = layer;
      // The page's name heads it; the canvases hold only pictures of what this layer says, so assistive
      // technology is sent here instead.
      var title = document.createElement("h1");
      title.className = "sr";
      title.textContent = document.title || "Hub";
      layer.appendChild(title);
      qmA11y.title = title;
      ["hub", "top"].forEach(function (id) {
        var canvas = document.getElementById(id);
        if (canvas) canvas.setAttribute("aria-hidden", "true");
      });
    },
    element: function (path, role) {
      var el;
      if (role === "button") {
        el = document.createElement("button");
        el.type = "button";
        el.addEventListener("click", function (e) {
          e.preventDefault();
          qmA11y.send(Module._qm_web_a11y_press, path);
        });
        // The hub's ring goes where the page's focus went, so that the hub's own keys (which it takes before
        // any element sees them) act on the control a screen reader is on.
        el.addEventListener("focus", function () {
          if (!qmA11y.following) qmA11y.send(Module._qm_web_a11y_focus, path);
        });
      } else if (role === "heading") {
        el = document.createElement("h2");
        el.className = "sr";
      } else {
        el = document.createElement("div");
        el.className = "sr";
        el.setAttribute("role", "status");
        el.setAttribute("aria-live", "polite");
      }
      el.dataset.path = path;
      return el;
    },
    following: false,  // the layer is moving the page's focus itself, after the hub's ring
    send: function (call, path) {
      var text = stringToNewUTF8(path);
      if (Module.qmWake) Module.qmWake();
      call(text);
      _free(text);
    },
    place: function (el, box) {
      var c = document.getElementById("hub");
      var r = c.getBoundingClientRect(), sx = r.width / (c.width || 1), sy = r.height / (c.height || 1);
      el.style.left = (r.left + box[0] * sx) + "px";
      el.style.top = (r.top + box[1] * sy) + "px";
      el.style.width = (box[2] * sx) + "px";
      el.style.height = (box[3] * sy) + "px";
    },
  },

  qm_a11y_expose__deps: ["$qmA11y", "malloc", "free"],
  qm_a11y_expose: function (json) {
    if (!qmA11y.layer) qmA11y.make();
    var list = JSON.parse(UTF8ToString(json));
    var seen = {}, previous = qmA11y.title, ringOn = null;
    list.forEach(function (n) {
      var path = n[0], role = n[1], label = n[2], box = [n[3], n[4], n[5], n[6]];
      if (n[7]) ringOn = path;
      seen[path] = true;
      var held = qmA11y.nodes[path];
      if (held && held.role !== role) { held.el.remove(); held = null; }
      if (!held) {
        held = qmA11y.nodes[path] = {el: qmA11y.element(path, role), role: role, label: null, box: ""};
      }
      var el = held.el;
      if (held.label !== label) {
        if (role === "button") el.setAttribute("aria-label", label);
        else el.textContent = label;
        held.label = label;
      }
      var boxText = box.join(" ");
      if (role === "button" && held.box !== boxText) { qmA11y.place(el, box); held.box = boxText; }
      // In the hub's drawing order: moved only when it is not where it belongs already.
      var want = previous.nextSibling;
      if (want !== el) qmA11y.layer.insertBefore(el, want);
      previous = el;
    });
    Object.keys(qmA11y.nodes).forEach(function (path) {
      if (!seen[path]) { qmA11y.nodes[path].el.remove(); delete qmA11y.nodes[path]; }
    });
    // The page's focus follows the hub's ring (a screen reader then reads the control the keys moved to),
    // unless it is somewhere of its own (a game's frame, a dialog of the page's).
    var active = document.activeElement;
    var ours = !active || active === document.body || qmA11y.layer.contains(active);
    if (ringOn !== null && ours && active !== qmA11y.nodes[ringOn].el) {
      qmA11y.following = true;
      qmA11y.nodes[ringOn].el.focus({ preventScroll: true });
      qmA11y.following = false;
    }
  },
});
