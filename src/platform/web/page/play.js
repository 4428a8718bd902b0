// The host page of a game's or an ad's frame, on an origin of its own (not the hub's): it makes sure this
// origin's worker (play-sw.js) is running, tells the hub page it is ready, takes what the hub hands over (a
// game's files, or an ad's document) to the worker, and then becomes that page. Only the window that opened
// this frame is listened to: the hub page. Nothing of the hub's storage or memory is reachable from here;
// only what the hub sent for this one frame is.
(function () {
  'use strict';
  var hub = window.parent;
  if (hub === window) return;  // not a frame of the hub's
  function tell(message) { hub.postMessage(message, '*'); }
  function failed(why) { tell({ qm: 'play-failed', why: String(why) }); }
  if (!navigator.serviceWorker) { failed('this browser gives the frame no service worker'); return; }

  var worker = navigator.serviceWorker.register('play-sw.js').then(function () { return navigator.serviceWorker.ready; })
    .then(function (registration) { return registration.active; });

  window.addEventListener('message', function (e) {
    var m = e.data;
    if (e.source !== hub || !m || m.qm !== 'play' || typeof m.entry !== 'string') return;
    // The hub's origin is the one that handed this over: the pages answer only it.
    m.hub = e.origin;
    worker.then(function (active) {
      return new Promise(function (resolve, reject) {
        var channel = new MessageChannel();
        channel.port1.onmessage = function (answer) {
          if (answer.data && answer.data.ok) resolve(); else reject(answer.data && answer.data.why);
        };
        var transfer = (m.files || []).map(function (f) { return f[1]; }).filter(function (b) { return b instanceof ArrayBuffer; });
        active.postMessage(m, [channel.port2].concat(transfer));
      });
    }).then(function () {
      // The entry is a path of this origin only.
      var to = new URL(m.entry, location.href);
      if (to.origin !== location.origin) throw new Error('not a page of this origin');
      location.replace(to.href);
    }).catch(failed);
  });
  worker.then(function () { tell({ qm: 'play-ready' }); }, failed);
})();
