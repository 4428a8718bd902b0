// The page's side of the browser runner's push service: one server-sent-events stream (the browser's
// EventSource) on the content server's push channel, opened again after a growing delay when it is lost, and
// the notifications shown through the page's service worker (a phone's browser shows them no other way) or
// the Notification API. It runs on the page's own events rather than the hub's frames, which stop while
// the tab is hidden: that is when a notification matters most. What arrives goes to the runner at once.
mergeInto(LibraryManager.library, {
  $qmPush: {
    source: null,
    shown: 0,
    // kind: 0 listening, 1 a message, 2 lost (then `delay` seconds until the next try).
    tell: function (kind, text, delay) {
      var ptr = stringToNewUTF8(String(text));
      try { Module._qm_web_push_event(kind, ptr, delay); } finally { _free(ptr); }
    },
  },

  qm_push_open__deps: ["$qmPush", "malloc", "free"],
  qm_push_open: function (address, firstRetry, maxRetry) {
    Module.qmPush = qmPush;
    var url = UTF8ToString(address), delay = firstRetry;
    var connect = function () {
      if (typeof EventSource === "undefined") return;
      var source = qmPush.source = new EventSource(url);
      source.onopen = function () {
        delay = firstRetry;
        qmPush.tell(0, "", 0);
      };
      source.onmessage = function (e) { qmPush.tell(1, e.data, 0); };
      // The browser's own retry is not used: the delay grows, as the desktop's does.
      source.onerror = function () {
        source.close();
        if (qmPush.source !== source) return;
        qmPush.source = null;
        qmPush.tell(2, "the stream ended", delay);
        setTimeout(connect, delay * 1000);
        delay = Math.min(maxRetry, delay * 2);
      };
    };
    connect();
  },

  // 1 when the notification went to the browser; 0 when notifications are not allowed or not there.
  qm_notify_show__deps: ["$qmPush"],
  qm_notify_show: function (title, body) {
    if (typeof Notification === "undefined" || Notification.permission !== "granted") return 0;
    var t = UTF8ToString(title), options = { body: UTF8ToString(body), tag: "quillmoor-" + (++qmPush.shown) };
    var fallback = function () {
      try { new Notification(t, options); } catch (e) { console.warn("quillmoor: push: cannot notify: " + e); }
    };
    if (navigator.serviceWorker && navigator.serviceWorker.controller) {
      navigator.serviceWorker.ready.then(function (r) { return r.showNotification(t, options); }).catch(fallback);
    } else {
      fallback();
    }
    return 1;
  },
});
