// The browser runner's data folder and the page's side of its start: the folder in IndexedDB under /data,
// read in before the hub starts and written back after the hub's crash-safe writes; the service worker's
// requests for the folder's files (and the kept ad pages); the shell's settings; what the page's tests and
// the load-time figure count.
mergeInto(LibraryManager.library, {
  // Read in before the hub starts (then qm_web_start runs). The service worker that serves the folder's
  // pages to the games' frames is ready first; it asks this page for the files (only those of the data
  // folder).
  qm_web_mount_data: function () {
    FS.mkdir("/data");
    FS.mount(IDBFS, {}, "/data");
    var start = function () {
      FS.syncfs(true, function (error) {
        if (error) console.error("quillmoor: cannot read the saved data:", error);
        Module._qm_web_start();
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

  // Written back one sync at a time: a write made during a sync is written by the next. A sync that failed (a
  // file the hub's threads removed under it, a full or refused storage) is tried again after a wait that
  // doubles from 0.1 s up to 30 s, with one warning for the run of failures; a sync that goes through ends it.
  qm_web_sync_data: function () {
    if (Module.qmSyncing) { Module.qmSyncAgain = true; return; }
    Module.qmSyncing = true;
    var wait = 100;
    var run = function () {
      Module.qmSyncAgain = false;
      FS.syncfs(false, function (error) {
        if (error) {
          Module.qmSyncFailures = (Module.qmSyncFailures || 0) + 1;
          if (wait === 100) console.warn("quillmoor: cannot write the data folder back to the browser's storage:", error);
          setTimeout(run, wait);
          wait = Math.min(wait * 2, 30000);
          return;
        }
        wait = 100;
        if (Module.qmSyncAgain) { run(); return; }
        Module.qmSyncing = false;
        Module.qmSynced = (Module.qmSynced || 0) + 1;
      });
    };
    run();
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
