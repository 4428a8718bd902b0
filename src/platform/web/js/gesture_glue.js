// The page's user gestures: what a browser allows only inside one (starting sound, a permission prompt, a
// new tab) runs from here. `each` runs on every gesture, `next` once on the next one, and `now` tells
// whether the page is inside one at this moment.
mergeInto(LibraryManager.library, {
  $qmGesture: {
    listening: false,
    every: [],
    waiting: [],
    now: function () {
      return navigator.userActivation ? navigator.userActivation.isActive : false;
    },
    seen: function () {
      // Only a key or press the browser counts as the user's (not the Escape key, not a mouse's release).
      if (navigator.userActivation && !navigator.userActivation.isActive) return;
      qmGesture.every.forEach(function (f) { f(); });
      var due = qmGesture.waiting;
      qmGesture.waiting = [];
      due.forEach(function (f) { f(); });
    },
    listen: function () {
      if (qmGesture.listening) return;
      qmGesture.listening = true;
      ["pointerdown", "pointerup", "touchend", "keydown", "click"].forEach(function (type) {
        window.addEventListener(type, qmGesture.seen, { capture: true, passive: true });
      });
    },
    each: function (f) { qmGesture.listen(); qmGesture.every.push(f); },
    next: function (f) { qmGesture.listen(); qmGesture.waiting.push(f); },
  },

});
