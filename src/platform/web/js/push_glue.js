// The page's side of the browser runner's push service: one server-sent-events stream (the browser's
// EventSource) on the content server's push channel, opened again after a growing delay when it is lost, and
// the notifications shown through the page's service worker (a phone's browser shows them no other way) or
// the Notification API. It runs on the page's own events rather than the hub's frames, which stop while
// the tab is hidden: that is when a notification matters most. What arrives goes to the runner at once,
// but for a message over the runner's cap, which is dropped here (it never reaches the runner's memory).
// A new EventSource does not know the last id the lost one had: it is named in the query, so that the
// server replays what came meanwhile.
mergeInto(LibraryManager.library, {
  $qmPush: {
    source: null,
    shown: 0,
    // kind: 0 listening, 1 a message, 2 lost (then `delay` seconds until the next try), 3 a message dropped
    // for its size.
    tell: function (kind, text, delay) {
      var ptr = stringToNewUTF8(String(text));
      try { Module._qm_web_push_event(kind, ptr, delay); } finally { _free(ptr); }
    },
  },

  qm_push_open__deps: ["$qmPush", "malloc", "free"],
  qm_push_open: function (address, firstRetry, maxRetry, maxEventBytes) {
    Module.qmPush = qmPush;
    var url = UTF8ToString(address), delay = firstRetry, lastId = "";
    // A text of more UTF-16 units than the cap is over it in bytes too; the exact count only near it.
    var tooLarge = function (text) {
      return text.length > maxEventBytes ||
        (text.length * 3 > maxEventBytes && new TextEncoder().encode(text).length > maxEventBytes);
    };
    var connect = function () {
      if (typeof EventSource === "undefined") return;
      var address = !lastId ? url
        : url + (url.indexOf("?") < 0 ? "?" : "&") + "last_event_id=" + encodeURIComponent(lastId);
      var source = qmPush.source = new EventSource(address);
      source.onopen = function () {
        delay = firstRetry;
        qmPush.tell(0, "", 0);
      };
      source.onmessage = function (e) {
        if (e.lastEventId) lastId = e.lastEventId;
        if (tooLarge(e.data)) qmPush.tell(3, "", 0);
        else qmPush.tell(1, e.data, 0);
      };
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
