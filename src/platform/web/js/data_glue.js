// The browser runner's data folder and the page's side of its start: one hub per origin (a Web Lock, which a
// second tab may take over), the folder in IndexedDB under /data, read in before the hub starts and written
// back after the hub's crash-safe writes as one snapshot a transaction; persistent storage asked for; the
// service worker's requests for the folder's files (and the kept ad pages); the shell's settings; what the
// page's tests and the load-time figure count.
mergeInto(LibraryManager.library, {
  // The write-back. The stored records are the ones IDBFS reads in at start (same database, store, keys and
  // values), but they are written here: the folder is walked and every changed file's bytes are handed to
  // one readwrite transaction in the same turn of the page's thread, so nothing the hub's threads do (their
  // file calls run on this thread too) falls between the walk and the copy. IndexedDB clones a value when
  // it is put, and a transaction commits whole or not at all: what storage holds is always the folder as
  // it was at one moment, never a save beside half a tree.
  $qmData__deps: ["$FS", "$IDBFS"],
  $qmData: {
    mount: "/data",
    store: "FILE_DATA",
    db: null,
    lost: false,      // the browser closed the connection: a new one is opened
    loaded: false,    // the folder was read in: until then there is nothing of the hub's to write
    stored: null,     // path -> what storage holds for it ({id, mode, time, size, unsure}); null: not known
    writing: false,   // a transaction is on its way
    again: false,     // the folder changed while it was
    wait: 100,        // ms before the next try after a failure; doubles up to 30 s
    retry: null,
    closed: false,    // the hub stopped and its last snapshot is in: this page writes nothing more
    flushes: [],      // called after the next write-back that began after they asked
    // Every file and folder under the mount, with what tells a change: the node (a rename puts another
    // node at a path), its mode, and for files the modification time and length.
    walk: function () {
      var found = {}, dirs = [qmData.mount];
      while (dirs.length) {
        var dir = dirs.pop(), parent = FS.lookupPath(dir).node;
        FS.readdir(dir).forEach(function (name) {
          if (name === "." || name === "..") return;
          var path = dir + "/" + name, node = FS.lookupNode(parent, name);
          if (FS.isDir(node.mode)) {
            dirs.push(path);
            found[path] = { node: node, id: node.id, mode: node.mode, time: node.timestamp, size: 0 };
          } else if (FS.isFile(node.mode)) {
            found[path] = { node: node, id: node.id, mode: node.mode, time: node.timestamp, size: node.usedBytes };
          }
        });
      }
      return found;
    },
    changed: function (was, now) {
      if (!was || was.id !== now.id || was.mode !== now.mode) return true;
      return !FS.isDir(now.mode) && (was.unsure || was.time !== now.time || was.size !== now.size);
    },
    // A record as IDBFS keeps it; a file's bytes exactly its length, never a view into a larger or shared
    // buffer (the clone would take all of that buffer).
    record: function (entry) {
      var value = { timestamp: new Date(entry.time), mode: entry.mode };
      if (FS.isDir(entry.mode)) return value;
      var c = entry.node.contents, n = entry.node.usedBytes;
      if (!c) value.contents = new Uint8Array(0);
      else if (!c.subarray) value.contents = new Uint8Array(c.slice(0, n));
      else if (c.length === n && c.byteOffset === 0 && c.buffer.byteLength === n &&
               Object.prototype.toString.call(c.buffer) === "[object ArrayBuffer]") value.contents = c;
      else value.contents = c.slice(0, n);
      return value;
    },
    open: function (then) {
      if (qmData.db) { then(null, qmData.db); return; }
      if (qmData.lost) delete IDBFS.dbs[qmData.mount];  // a connection the browser closed is not used again
      IDBFS.getDB(qmData.mount, function (error, db) {
        if (error) { then(error || new Error("IndexedDB did not open")); return; }
        var drop = function () { if (qmData.db === db) { qmData.db = null; qmData.lost = true; } };
        db.onclose = drop;
        db.onversionchange = function () { db.close(); drop(); };
        qmData.db = db;
        then(null, db);
      });
    },
    // One snapshot: the walk, the changes put and the removed paths deleted, in one transaction. `done`
    // gets null once it committed, else what failed. Nothing changed: done at once.
    snapshot: function (db, done) {
      var found = qmData.walk(), was = qmData.stored, now = Date.now(), next = {}, tx = null;
      try {
        var puts = Object.keys(found).filter(function (p) { return !was || qmData.changed(was[p], found[p]); });
        var gone = was ? Object.keys(was).filter(function (p) { return !found[p]; }) : [];
        Object.keys(found).forEach(function (p) {
          var f = found[p];
          // A file changed again within the millisecond of this walk would keep its time and maybe its
          // length: it is written again by the next snapshot.
          next[p] = { id: f.id, mode: f.mode, time: f.time, size: f.size, unsure: f.time >= now };
        });
        if (was && !puts.length && !gone.length) {
          done(null);
          return;
        }
        tx = db.transaction([qmData.store], "readwrite", { durability: "strict" });
        var store = tx.objectStore(qmData.store);
        if (!was) store.clear();  // what storage holds is not known: it is replaced whole
        puts.sort().forEach(function (p) { store.put(qmData.record(found[p]), p); });
        gone.forEach(function (p) { store.delete(p); });
      } catch (error) {
        if (tx) try { tx.abort(); } catch (e) { /* already ended */ }
        done(error);
        return;
      }
      tx.oncomplete = function () { qmData.stored = next; done(null); };
      tx.onabort = function () { done(tx.error || new Error("the transaction was aborted")); };
    },
    // Written back one snapshot at a time: a write made meanwhile goes into the next. A write-back that failed
    // (a full or refused storage) is tried again after a wait that doubles from 0.1 s up to 30 s, with one
    // warning for the run of failures; one that goes through ends it.
    writeBack: function () {
      if (qmData.closed || !qmData.loaded) return;
      if (qmData.writing || qmData.retry !== null) { qmData.again = true; return; }
      qmData.writing = Module.qmSyncing = true;
      qmData.again = false;
      var waiting = qmData.flushes;
      qmData.flushes = [];
      var finish = function (error) {
        qmData.writing = false;
        if (error) {
          Module.qmSyncFailures = (Module.qmSyncFailures || 0) + 1;
          if (qmData.wait === 100) console.warn("quillmoor: cannot write the data folder back to the browser's storage:", error);
          qmData.retry = setTimeout(function () { qmData.retry = null; qmData.writeBack(); }, qmData.wait);
          qmData.wait = Math.min(qmData.wait * 2, 30000);
        } else {
          qmData.wait = 100;
          Module.qmSynced = (Module.qmSynced || 0) + 1;
          if (qmData.again) qmData.writeBack();
        }
        Module.qmSyncing = qmData.writing || qmData.retry !== null;
        waiting.forEach(function (f) { f(!error); });
      };
      qmData.open(function (error, db) {
        if (error) finish(error);
        else qmData.snapshot(db, finish);
      });
    },
    // `then(ok)` once a write-back that began after this call has ended (a retry waiting is started now).
    flush: function (then) {
      if (qmData.closed || !qmData.loaded) { then(qmData.loaded); return; }
      qmData.flushes.push(then);
      if (qmData.retry !== null) { clearTimeout(qmData.retry); qmData.retry = null; }
      if (qmData.writing) qmData.again = true;
      else qmData.writeBack();
    },
    // The last write-back of this page's hub; nothing is written after it, so another tab may take over.
    close: function (then) {
      if (!qmData.loaded) { qmData.closed = true; then(true); return; }
      qmData.flush(function (ok) {
        qmData.closed = true;
        if (qmData.retry !== null) { clearTimeout(qmData.retry); qmData.retry = null; }
        then(ok);
      });
    },
  },

  // One hub per origin: a Web Lock held while the hub runs. A second tab says the hub is open in another tab
  // and offers to take over; asked, the first stops its hub (its frames, sound, games and stream), writes
  // its folder back, releases the lock and says so, and only then does the second read the folder in.
  // Without Web Locks the hub runs without one, with a warning (as a data folder that cannot be locked
  // does on the desktop).
  $qmTabs__deps: ["$qmData"],
  $qmTabs: {
    name: "quillmoor-hub",
    release: null,   // ends the lock's hold
    channel: null,
    note: function (text, button, action) {
      var note = document.getElementById("qm-tab-note");
      if (!note) {
        note = document.createElement("div");
        note.id = "qm-tab-note";
        note.setAttribute("role", "status");
        note.style.cssText = "position:fixed;inset:0;display:flex;flex-direction:column;align-items:center;" +
          "justify-content:center;gap:24px;background:#090e17;color:#ccd;font:20px sans-serif;text-align:center;z-index:10";
        document.body.appendChild(note);
      }
      note.textContent = "";
      var p = document.createElement("p");
      p.textContent = text;
      note.appendChild(p);
      if (button) {
        var b = document.createElement("button");
        b.textContent = button;
        b.style.cssText = "font:20px sans-serif;min-width:160px;min-height:48px;padding:8px 24px";
        b.addEventListener("click", action);
        note.appendChild(b);
        b.focus();
      }
      return note;
    },
    hideNote: function () {
      var note = document.getElementById("qm-tab-note");
      if (note) note.remove();
    },
    // `start` runs once this tab holds the lock (or there are no locks).
    take: function (start) {
      if (!navigator.locks) {
        console.warn("quillmoor: this browser has no Web Locks: a second tab may run a second hub on the same storage");
        start();
        return;
      }
      var hold = function (lock) {
        if (!lock) return null;
        qmTabs.listen();
        qmTabs.hideNote();
        Module.qmHolder = true;
        start();
        return new Promise(function (resolve) { qmTabs.release = resolve; });
      };
      navigator.locks.request(qmTabs.name, { ifAvailable: true }, function (lock) {
        if (lock) return hold(lock);
        Module.qmOtherTab = true;
        var ask = function () {
          qmTabs.note("Waiting for the other tab to close Quillmoor…");
          if (typeof BroadcastChannel !== "undefined") new BroadcastChannel(qmTabs.name).postMessage("take-over");
          navigator.locks.request(qmTabs.name, hold);
        };
        qmTabs.note("Quillmoor is open in another tab.", typeof BroadcastChannel !== "undefined" ? "Play here" : null, ask);
        return null;
      });
    },
    listen: function () {
      if (qmTabs.channel || typeof BroadcastChannel === "undefined") return;
      qmTabs.channel = new BroadcastChannel(qmTabs.name);
      qmTabs.channel.onmessage = function (e) {
        if (e.data !== "take-over" || !qmTabs.release) return;
        if (Module._qm_web_stop) Module._qm_web_stop();  // no frame runs after it
        qmTabs.stopped(function () {
          qmTabs.note("Quillmoor is now open in another tab.", "Play here", function () { location.reload(); });
        });
      };
    },
    // What the stopped hub leaves: no game or ad page, no stream, then the last write-back and the lock.
    stopped: function (then) {
      Module.qmStopped = true;
      if (qmTabs.channel) { qmTabs.channel.close(); qmTabs.channel = null; }
      document.querySelectorAll("iframe").forEach(function (f) { f.remove(); });
      if (Module.qmPush) {
        if (Module.qmPush.source) Module.qmPush.source.close();
        Module.qmPush.source = null;
        if (Module.qmPush.retry !== null) clearTimeout(Module.qmPush.retry);
        Module.qmPush.retry = null;
      }
      qmData.close(function (ok) {
        if (!ok) console.warn("quillmoor: the last changes could not be written to the browser's storage");
        Module.qmClosed = true;
        if (qmTabs.release) qmTabs.release();
        qmTabs.release = null;
        then();
      });
    },
  },

  // Read in before the hub starts (then qm_web_start runs), once this tab holds the lock. The service worker
  // that serves the folder's pages to the games' frames is ready first; it asks this page for the files
  // (only those of the data folder).
  qm_web_mount_data__deps: ["$qmData", "$qmTabs"],
  qm_web_mount_data: function () {
    FS.mkdir(qmData.mount);
    FS.mount(IDBFS, {}, qmData.mount);
    Module.qmWriteBack = qmData.writeBack;
    Module.qmFlush = qmData.flush;
    var start = function () {
      qmTabs.take(function () {
        FS.syncfs(true, function (error) {
          if (qmData.closed) return;  // taken over by another tab meanwhile
          if (error) console.error("quillmoor: cannot read the saved data:", error);
          else qmData.stored = qmData.walk();  // what was read is what storage holds (else it is replaced)
          qmData.loaded = true;
          Module._qm_web_start();
        });
      });
    };
    if (!navigator.serviceWorker) { start(); return; }
    navigator.serviceWorker.addEventListener("message", function (e) {
      if (e.data && typeof e.data.qmAd === "string") {
        var ad = window.qmAds && window.qmAds.ads[e.data.qmAd];
        if (e.ports[0]) e.ports[0].postMessage(ad && ad.kept ? ad.kept : { html: null });
        return;
      }
      var path = e.data && e.data.qmFile, bytes = null;
      if (typeof path === "string" && path.indexOf("/data/") === 0 && path.split("/").indexOf("..") < 0) {
        try { bytes = FS.readFile(path); } catch (error) { bytes = null; }
      }
      if (e.ports[0]) e.ports[0].postMessage({ bytes: bytes });
    });
    navigator.serviceWorker.register("sw.js").then(function () { return navigator.serviceWorker.ready; })
      .then(start, function (error) { console.error("quillmoor: no service worker:", error); start(); });
  },

  qm_web_sync_data__deps: ["$qmData"],
  qm_web_sync_data: function () { qmData.writeBack(); },

  // The player said "Yes" to leaving: the hub runs no frame more; once its folder is written back the page
  // goes back to where the player came from (canvas_glue's qmLeave).
  qm_web_hub_quit__deps: ["$qmTabs"],
  qm_web_hub_quit: function () {
    setTimeout(function () {  // after the frame that quit, whose own write-back is then on its way
      qmTabs.stopped(function () { if (Module.qmLeave) Module.qmLeave(); });
    }, 0);
  },

  // Once progress exists: the browser is asked to keep the storage (not to evict it under pressure), once,
  // unless it already does.
  qm_web_ask_persist: function () {
    if (!navigator.storage || !navigator.storage.persist) return;
    var ask = function (kept) {
      if (kept) { Module.qmPersisted = true; return; }
      navigator.storage.persist().then(function (granted) { Module.qmPersisted = granted; },
                                       function (e) { console.warn("quillmoor: persistent storage: " + e); });
    };
    if (navigator.storage.persisted) navigator.storage.persisted().then(ask, function () { ask(false); });
    else ask(false);
  },

  // Counted for the page's tests and the load-time figure: the first picture's time, the frames run.
  qm_web_report_frame: function (drawn) {
    if (drawn && !Module.qmFirstPicture) {
      Module.qmFirstPicture = performance.now();
      if (Module.onFirstPicture) Module.onFirstPicture();
    }
    Module.qmFrames = (Module.qmFrames || 0) + 1;
  },

  // The shell's own settings (Module.qmSettings: the content server names itself there), as "key\nvalue\n"
  // pairs.
  qm_web_shell_settings: function () {
    var given = Module.qmSettings || {}, text = "", nl = String.fromCharCode(10);
    Object.keys(given).forEach(function (key) {
      text += String(key).split(nl).join(" ") + nl + String(given[key]).split(nl).join(" ") + nl;
    });
    return stringToNewUTF8(text);
  },
});
