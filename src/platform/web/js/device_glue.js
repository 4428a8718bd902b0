// The page's side of the browser runner's device: the online state as the browser's online and offline
// events report it, a screen wake lock kept while the hub runs (taken again each time the page is shown, as
// a browser lets it go when the page is hidden), and addresses opened in a new tab.
mergeInto(LibraryManager.library, {
  $qmDevice: {
    online: true,
    watching: false,
    awake: false,  // whether the hub asked to keep the screen on
    lock: null,
    watch: function () {
      if (qmDevice.watching) return;
      qmDevice.watching = true;
      Module.qmDevice = qmDevice;
      qmDevice.online = navigator.onLine !== false;
      window.addEventListener("online", function () { qmDevice.online = true; });
      window.addEventListener("offline", function () { qmDevice.online = false; });
      document.addEventListener("visibilitychange", qmDevice.takeLock);
    },
    takeLock: function () {
      if (!qmDevice.awake || qmDevice.lock || !navigator.wakeLock || document.visibilityState !== "visible") return;
      qmDevice.lock = "asking";
      navigator.wakeLock.request("screen").then(function (lock) {
        qmDevice.lock = lock;
        lock.addEventListener("release", function () { if (qmDevice.lock === lock) qmDevice.lock = null; });
      }, function (e) {
        qmDevice.lock = null;  // refused (a saving mode, a policy): the screen may sleep
        qmDevice.refused = String(e);
      });
    },
  },

  qm_web_online__deps: ["$qmDevice"],
  qm_web_online: function () {
    qmDevice.watch();
    return qmDevice.online ? 1 : 0;
  },

  qm_web_keep_awake__deps: ["$qmDevice"],
  qm_web_keep_awake: function () {
    qmDevice.watch();
    qmDevice.awake = true;
    qmDevice.takeLock();
  },

  // Opens a web address in a new tab, which the page cannot reach back into. A browser blocks a new window
  // outside a gesture: one that was blocked opens on the user's next press instead. Only web addresses
  // leave the page.
  qm_web_open_url__deps: ["$qmGesture"],
  qm_web_open_url: function (url) {
    var address = UTF8ToString(url);
    if (!/^https?:/i.test(address)) return;
    var open = function () {
      var opened = window.open(address, "_blank");
      if (opened) try { opened.opener = null; } catch (e) { /* another origin's already */ }
      return opened !== null;
    };
    if (!open()) qmGesture.next(open);
  },
});
