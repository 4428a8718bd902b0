// The page's side of the browser runner's push service: one server-sent-events stream (the browser's
// EventSource) on the content server's push channel, and the notifications shown through the page's service
// worker (a phone's browser shows them no other way) or the Notification API. The push session in the
// runner decides everything (when to open a stream again and naming which id, what a message's cap lets in,
// what is shown); this side only moves what happens to the stream. It runs on the page's own events rather
// than the hub's frames, which stop while the tab is hidden: that is when a notification matters most.
// A message's size is counted before its text crosses into the runner, so one over the cap never reaches the
// runner's memory. A new EventSource cannot set Last-Event-ID: the id is named in the query instead.
mergeInto(LibraryManager.library, {
  $qmPush: {
    source: null,
    shown: 0,
    retry: null,
    // Calls the runner's `name` with the strings (null stays a null pointer) and numbers of `args`.
    call: function (name, args) {
      var pointers = [];
      try {
        var values = args.map(function (a) {
          if (typeof a !== "string") return a === null ? 0 : a;
          var ptr = stringToNewUTF8(a);
          pointers.push(ptr);
          return ptr;
        });
        return Module[name].apply(null, values);
      } finally {
        pointers.forEach(function (ptr) { _free(ptr); });
      }
    },
  },

  qm_push_open__deps: ["$qmPush", "malloc", "free"],
  qm_push_open: function (address, lastEventId) {
    Module.qmPush = qmPush;
    if (qmPush.source) qmPush.source.close();
    qmPush.source = null;
    if (typeof EventSource === "undefined") return;
    var url = UTF8ToString(address), lastId = UTF8ToString(lastEventId);
    if (lastId) url += (url.indexOf("?") < 0 ? "?" : "&") + "last_event_id=" + encodeURIComponent(lastId);
    var source = qmPush.source = new EventSource(url);
    source.onopen = function () {
      if (qmPush.source === source) Module._qm_web_push_opened();
    };
    source.onmessage = function (e) {
      if (qmPush.source !== source) return;
      var bytes = lengthBytesUTF8(e.data);
      var taken = Module._qm_web_push_takes(bytes) !== 0;
      qmPush.call("_qm_web_push_message", [e.lastEventId || "", bytes, taken ? e.data : null]);
    };
    // The browser's own retry is not used: the runner's delay grows, as the desktop's does.
    source.onerror = function () {
      source.close();
      if (qmPush.source !== source) return;
      qmPush.source = null;
      qmPush.call("_qm_web_push_lost", ["the stream ended"]);
    };
  },

  qm_push_retry_after__deps: ["$qmPush"],
  qm_push_retry_after: function (seconds) {
    if (qmPush.retry !== null) clearTimeout(qmPush.retry);
    qmPush.retry = setTimeout(function () {
      qmPush.retry = null;
      Module._qm_web_push_retry();
    }, seconds * 1000);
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
