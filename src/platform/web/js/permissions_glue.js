// The page's side of the browser runner's permissions: the notification permission is the browser's own
// (its prompt opens inside a user gesture, as browsers require: an ask made outside one waits for the next
// press); the others, which a page has no prompt for, are asked in a dialog of the hub's own on the page.
// What happens (a prompt or dialog opened, an answer) is queued until the runner takes it in its event step.
mergeInto(LibraryManager.library, {
  $qmPermissions: {
    events: [],
    // Taken in the hub's next frame: the hub is woken for it.
    queue: function (event) {
      qmPermissions.events.push(event);
      if (Module.qmWake) Module.qmWake();
    },
    notifying: false,  // the browser's prompt is asked for or open
    dialog: null,      // the name the page's dialog asks now
    waiting: [],       // [name, question] pairs
    answer: function (name, granted) { qmPermissions.queue("a" + (granted ? "1" : "0") + name); },
    showNext: function () {
      var old = document.getElementById("qm-permission");
      if (old) old.remove();
      qmPermissions.dialog = null;
      var next = qmPermissions.waiting.shift();
      Module.qmPageDialog = !!next;  // the hub's keys wait while it is open
      // Nor can a screen reader press the hub's controls beneath it, as a pointer cannot.
      var layer = document.getElementById("a11y");
      if (layer) layer.inert = !!next;
      if (!next) return;
      var name = next[0];
      qmPermissions.dialog = name;
      qmPermissions.queue("o0" + name);
      var box = document.createElement("div");
      box.id = "qm-permission";
      box.setAttribute("role", "dialog");
      box.setAttribute("aria-modal", "true");
      box.style.cssText = "position:fixed;inset:0;z-index:1000;display:flex;align-items:center;" +
        "justify-content:center;background:rgba(4,10,18,0.6);font-family:sans-serif";
      var panel = document.createElement("div");
      panel.style.cssText = "background:#15304a;color:#eaf4fb;border-radius:18px;padding:30px 32px 24px;" +
        "width:min(600px,86vw);box-sizing:border-box";
      var question = document.createElement("div");
      question.className = "qm-question";
      question.style.cssText = "font-size:22px;font-weight:bold";
      question.textContent = next[1];
      var detail = document.createElement("div");
      detail.style.cssText = "color:#9bb8cc;font-size:15px;margin-top:14px";
      detail.textContent = "Your answer is kept for the next time you play.";
      var buttons = document.createElement("div");
      buttons.style.cssText = "display:flex;justify-content:flex-end;gap:14px;margin-top:26px";
      var button = function (label, allow) {
        var b = document.createElement("button");
        b.textContent = label;
        b.className = allow ? "qm-allow" : "qm-deny";
        b.style.cssText = "border-radius:22px;padding:8px 26px;font-weight:bold;font-size:16px;cursor:pointer;" +
          (allow ? "background:#2ec4b6;color:#0b1d2c;border:2px solid #2ec4b6"
                 : "background:#24506e;color:#eaf4fb;border:2px solid #3a8fa6");
        b.addEventListener("click", function () {
          if (qmPermissions.dialog !== name) return;
          qmPermissions.answer(name, allow);
          qmPermissions.showNext();
        });
        return b;
      };
      buttons.appendChild(button("Don't allow", false));
      var allow = button("Allow", true);
      buttons.appendChild(allow);
      // Escape closes it without an answer: refused this time, nothing kept (and not the hub's back key).
      box.addEventListener("keydown", function (e) {
        if (e.key !== "Escape" || qmPermissions.dialog !== name) return;
        e.preventDefault();
        qmPermissions.queue("d0" + name);
        qmPermissions.showNext();
      });
      panel.appendChild(question);
      panel.appendChild(detail);
      panel.appendChild(buttons);
      box.appendChild(panel);
      document.body.appendChild(box);
      allow.focus();
    },
  },

  // 2 granted, 1 not decided (the browser can ask), 0 refused or no notifications in this browser.
  qm_notify_permission: function () {
    if (typeof Notification === "undefined") return 0;
    return Notification.permission === "granted" ? 2 : Notification.permission === "denied" ? 0 : 1;
  },

  // 1 when the browser's prompt is asked for (now, or on the next press).
  qm_notify_ask__deps: ["$qmPermissions", "$qmGesture", "qm_notify_permission"],
  qm_notify_ask: function (name) {
    if (_qm_notify_permission() !== 1 || qmPermissions.notifying) return 0;
    var key = UTF8ToString(name);
    qmPermissions.notifying = true;
    var ask = function () {
      qmPermissions.queue("o0" + key);
      var done = false;
      var answered = function (result) {
        if (done) return;
        done = true;
        qmPermissions.notifying = false;
        qmPermissions.answer(key, result === "granted");
      };
      try {
        // Older browsers answer through the callback only.
        var promise = Notification.requestPermission(answered);
        if (promise && promise.then) promise.then(answered, function () { answered("default"); });
      } catch (e) {
        answered("default");
      }
    };
    if (qmGesture.now()) ask();
    else qmGesture.next(ask);
    return 1;
  },

  // 1 when the page's dialog will ask; 0 when it asks or waits to ask that name already.
  qm_permission_dialog__deps: ["$qmPermissions"],
  qm_permission_dialog: function (name, question) {
    var key = UTF8ToString(name);
    if (qmPermissions.dialog === key || qmPermissions.waiting.some(function (w) { return w[0] === key; })) return 0;
    qmPermissions.waiting.push([key, UTF8ToString(question)]);
    if (!qmPermissions.dialog) qmPermissions.showNext();
    return 1;
  },

  // The oldest event, "o0NAME" (asking), "a1NAME" / "a0NAME" (answered) or "d0NAME" (closed without an
  // answer), or null; the caller frees it.
  qm_permission_take__deps: ["$qmPermissions", "malloc"],
  qm_permission_take: function () {
    var e = qmPermissions.events.shift();
    return e === undefined ? 0 : stringToNewUTF8(e);
  },
});
