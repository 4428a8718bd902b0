// The browser runner's frames: one world frame per animation frame while the hub has something to do, a
// timer to the next due time while it only waits, and nothing at all while it rests. What changes the hub's
// world from outside a frame (the pointer, keys, the back button, a frame's event, a posted task, the page
// shown again) calls Module.qmWake, which asks for the next animation frame.
// The workers' tasks (unpacking, body writing, clean-up: core/worker.h) run on this thread too, in slices of
// at most `sliceMs` between frames: each slice is a task of its own, posted through a message channel (a
// timer would be held to 4 ms apart, and an idle callback may wait for ever while frames run), so the
// browser draws, takes input and runs the next animation frame between two slices.
mergeInto(LibraryManager.library, {
  $qmSlices: {
    sliceMs: 8,
    channel: null,
    asked: false,
    run: function () {
      qmSlices.asked = false;
      if (Module._qm_web_slices(qmSlices.sliceMs)) qmSlices.ask();
    },
    ask: function () {
      if (qmSlices.asked) return;
      if (!qmSlices.channel) {
        qmSlices.channel = new MessageChannel();
        qmSlices.channel.port1.onmessage = qmSlices.run;
      }
      qmSlices.asked = true;
      qmSlices.channel.port2.postMessage(0);
    },
  },
  // The in-memory file system grows a file past 1 MiB by an eighth at a time, copying all of it each time: a
  // 40 MiB download or unpacked file is copied some thirty times, the late copies tens of milliseconds each,
  // inside the slices that write it. Grown by half (doubled while small), a file is copied about twice its
  // size in all, and no one copy holds a slice long.
  $qmFileGrowth__deps: ["$MEMFS"],
  $qmFileGrowth__postset: "qmFileGrowth();",
  $qmFileGrowth: function () {
    MEMFS.expandFileStorage = function (node, newCapacity) {
      newCapacity >>>= 0;
      var prevCapacity = node.contents ? node.contents.length : 0;
      if (prevCapacity >= newCapacity) return;
      var grown = prevCapacity < 16 * 1024 * 1024 ? prevCapacity * 2 : prevCapacity * 1.5;
      newCapacity = Math.max(newCapacity, 256, grown >>> 0);
      var oldContents = node.contents;
      node.contents = new Uint8Array(newCapacity);
      if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
    };
  },
  qm_loop_slices__deps: ["$qmSlices"],
  qm_loop_slices: function () { qmSlices.ask(); },
  $qmLoop: {
    frame: null,     // the animation frame asked for
    timer: null,     // the timer to the next due time
    stopped: false,  // the hub quit: no frame ever again
    wake: function () {
      if (qmLoop.stopped || qmLoop.frame !== null) return;
      if (qmLoop.timer !== null) { clearTimeout(qmLoop.timer); qmLoop.timer = null; }
      Module.qmResting = false;
      qmLoop.frame = requestAnimationFrame(qmLoop.run);
    },
    run: function () {
      qmLoop.frame = null;
      // Milliseconds to the next frame: 0 the next animation frame, more a timer, -1 at rest, -2 never.
      var next = Module._qm_web_frame();
      Module.qmResting = next === -1;  // for the page's tests: nothing more will happen until something wakes it
      if (next === -2) { qmLoop.stopped = true; return; }
      if (next === 0) qmLoop.frame = requestAnimationFrame(qmLoop.run);
      else if (next > 0) qmLoop.timer = setTimeout(function () { qmLoop.timer = null; qmLoop.wake(); }, next);
    },
  },
  // The glues hand texts to the hub with stringToNewUTF8; a build without threads no longer brings it in
  // by itself, so the loop's start, which every page links, asks for it.
  qm_loop_start__deps: ["$qmLoop", "$stringToNewUTF8", "$qmFileGrowth"],
  qm_loop_start: function () {
    Module.qmWake = qmLoop.wake;
    document.addEventListener("visibilitychange", qmLoop.wake);
    window.addEventListener("resize", qmLoop.wake);
    window.addEventListener("online", qmLoop.wake);
    window.addEventListener("offline", qmLoop.wake);
    qmLoop.wake();
  },
  qm_loop_wake__deps: ["$qmLoop"],
  qm_loop_wake: function () { qmLoop.wake(); },
});
