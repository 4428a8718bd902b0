// The page's side of the browser runner's sound: one Web Audio context, made by the page's first user gesture
// (a browser lets no context start before one), the clips read from the page's file system and decoded once
// each, and one playing node per source at a time. The listener pause suspends the whole context, so every
// position stays where it was. Until the context exists the sources only keep their state: music asked to
// play then starts with the context, a short sound asked for then is past (as on the desktop before its
// sound device has opened).
mergeInto(LibraryManager.library, {
  $qmAudio: {
    context: null,
    sources: {},
    next: 1,
    clips: {},  // by path: {buffer, failed, waiting}
    listenerPaused: false,
    warn: function (text) { console.warn("quillmoor: sound: " + text); },
    // Decodes a clip once; the sources waiting for it start when it is ready.
    clip: function (path) {
      var clip = qmAudio.clips[path];
      if (clip) return clip;
      clip = qmAudio.clips[path] = { buffer: null, failed: false, decoding: false };
      qmAudio.decode(path, clip);
      return clip;
    },
    decode: function (path, clip) {
      if (!qmAudio.context || clip.decoding || clip.buffer || clip.failed) return;
      var bytes;
      try {
        bytes = FS.readFile(path);
      } catch (e) {
        clip.failed = true;
        qmAudio.warn("cannot read " + path);
        return;
      }
      clip.decoding = true;
      // decodeAudioData takes the buffer over: it gets a copy of its own.
      qmAudio.context.decodeAudioData(bytes.slice().buffer).then(function (buffer) {
        clip.decoding = false;
        clip.buffer = buffer;
        for (var id in qmAudio.sources) {
          var s = qmAudio.sources[id];
          if (s.path === path && s.state === "playing" && !s.node) qmAudio.startNode(s, s.offset);
        }
      }, function (e) {
        clip.decoding = false;
        clip.failed = true;
        qmAudio.warn("cannot decode " + path + ": " + e);
      });
    },
    // Made inside a user gesture; the clips asked for so far are decoded now.
    start: function () {
      if (qmAudio.context) {
        if (qmAudio.context.state === "suspended" && !qmAudio.listenerPaused) qmAudio.context.resume();
        return;
      }
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      try {
        qmAudio.context = new Context();
      } catch (e) {
        qmAudio.warn("no audio context (" + e + "); the hub plays silently");
        return;
      }
      if (qmAudio.listenerPaused) qmAudio.context.suspend();
      for (var id in qmAudio.sources) {
        var s = qmAudio.sources[id];
        if (s.state === "playing" && !s.loop) s.state = "stopped";
      }
      for (var path in qmAudio.clips) qmAudio.decode(path, qmAudio.clips[path]);
    },
    position: function (s) {
      var at = s.offset + (qmAudio.context.currentTime - s.startedAt) * s.rate;
      var length = s.node.buffer.duration;
      return s.loop && length > 0 ? at % length : Math.min(at, length);
    },
    startNode: function (s, offset) {
      var clip = qmAudio.clips[s.path];
      if (!qmAudio.context || !clip || !clip.buffer) return;
      var ctx = qmAudio.context, node = ctx.createBufferSource(), gain = ctx.createGain();
      node.buffer = clip.buffer;
      node.loop = s.loop;
      node.playbackRate.value = s.rate;
      gain.gain.value = s.volume;
      node.connect(gain);
      gain.connect(ctx.destination);
      node.onended = function () {
        if (s.node !== node) return;  // stopped or paused by us
        s.node = null;
        s.state = "stopped";
        s.offset = 0;
      };
      s.node = node;
      s.offset = offset;
      s.startedAt = ctx.currentTime;
      node.start(0, offset);
    },
    stopNode: function (s) {
      var node = s.node;
      if (!node) return;
      s.node = null;
      try { node.stop(); } catch (e) { /* never started */ }
      node.disconnect();
    },
  },

  // Listens for the first gesture (and each later one, which resumes a context the browser suspended).
  qm_audio_open__deps: ["$qmAudio", "$qmGesture"],
  qm_audio_open: function () {
    Module.qmAudio = qmAudio;
    qmGesture.each(qmAudio.start);
  },

  qm_audio_close__deps: ["$qmAudio"],
  qm_audio_close: function () {
    for (var id in qmAudio.sources) qmAudio.stopNode(qmAudio.sources[id]);
    qmAudio.sources = {};
    if (qmAudio.context) qmAudio.context.close();
    qmAudio.context = null;
    qmAudio.clips = {};
  },

  qm_audio_source__deps: ["$qmAudio"],
  qm_audio_source: function (path, volume, pitch, loop) {
    var id = qmAudio.next++;
    var s = { path: UTF8ToString(path), volume: Math.max(0, Math.min(1, volume)), rate: pitch > 0 ? pitch : 1,
              loop: !!loop, state: "stopped", node: null, offset: 0, startedAt: 0 };
    qmAudio.sources[id] = s;
    qmAudio.clip(s.path);
    return id;
  },

  qm_audio_drop__deps: ["$qmAudio"],
  qm_audio_drop: function (id) {
    var s = qmAudio.sources[id];
    if (!s) return;
    qmAudio.stopNode(s);
    delete qmAudio.sources[id];
  },

  // Plays from the start; a playing source starts over.
  qm_audio_play__deps: ["$qmAudio"],
  qm_audio_play: function (id) {
    var s = qmAudio.sources[id];
    if (!s) return;
    qmAudio.stopNode(s);
    s.state = "playing";
    s.offset = 0;
    qmAudio.startNode(s, 0);
  },

  qm_audio_stop__deps: ["$qmAudio"],
  qm_audio_stop: function (id) {
    var s = qmAudio.sources[id];
    if (!s) return;
    qmAudio.stopNode(s);
    s.state = "stopped";
    s.offset = 0;
  },

  qm_audio_pause__deps: ["$qmAudio"],
  qm_audio_pause: function (id) {
    var s = qmAudio.sources[id];
    if (!s || s.state !== "playing") return;
    if (s.node) {
      s.offset = qmAudio.position(s);
      qmAudio.stopNode(s);
    }
    s.state = "paused";
  },

  qm_audio_resume__deps: ["$qmAudio"],
  qm_audio_resume: function (id) {
    var s = qmAudio.sources[id];
    if (!s || s.state !== "paused") return;
    s.state = "playing";
    qmAudio.startNode(s, s.offset);
  },

  // A source still waiting for its clip or for the context says yes, as a silent one does on the desktop.
  qm_audio_playing__deps: ["$qmAudio"],
  qm_audio_playing: function (id) {
    var s = qmAudio.sources[id];
    return s && s.state === "playing" ? 1 : 0;
  },

  qm_audio_listener__deps: ["$qmAudio"],
  qm_audio_listener: function (paused) {
    qmAudio.listenerPaused = !!paused;
    var ctx = qmAudio.context;
    if (!ctx) return;
    if (paused) ctx.suspend();
    else ctx.resume();
  },
});
