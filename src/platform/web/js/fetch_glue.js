// The HTTP transport of the web builds: requests by number, their answers kept here until the C++ side
// (fetch_http.cpp) takes them in its per-frame pump. Under node the transfers run on a worker thread of
// node's own, with node's http and https, so that a sim frame can wait for progress without returning to
// the event loop: answers are taken with receiveMessageOnPort and waits are Atomics.wait on a counter the
// worker bumps after each message. In a page the transfers are the browser's fetch, read as a stream (so
// progress and caps see each piece as it comes) and ended by an AbortController; the same `apply` takes
// what they deliver, and the frames never wait.
var QmFetchGlue = {
  $QmFetch: {
    requests: {},
    next: 1,
    node: null,
    turnsAsked: 0,
    turnsSeen: 0,
    workerSource: function() {
      return `
const { parentPort, workerData } = require('worker_threads');
const http = require('http'), https = require('https');
const port = workerData.port, flag = new Int32Array(workerData.flag);
const live = new Map();
function send(message, transfer) {
  port.postMessage(message, transfer || []);
  Atomics.add(flag, 0, 1);
  Atomics.notify(flag, 0);
}
// The native client's texts for the same failures.
function errorText(e, target) {
  const code = e && e.code;
  const port = target.port || (target.protocol === 'https:' ? 443 : 80);
  if (code === 'ECONNREFUSED') return 'Failed to connect to ' + target.hostname + ' port ' + port + ": Couldn't connect to server";
  if (code === 'ENOTFOUND' || code === 'EAI_AGAIN') return "Couldn't resolve host name";
  if (code === 'ECONNRESET') return 'Connection reset by peer';
  return String((e && e.message) || e);
}
function get(id, url, headers, redirects) {
  let target;
  try { target = new URL(url); } catch (e) { return send({ id, kind: 'error', text: 'malformed address: Bad URL' }); }
  const lib = target.protocol === 'https:' ? https : target.protocol === 'http:' ? http : null;
  if (!lib) return send({ id, kind: 'error', text: 'Protocol "' + target.protocol.replace(':', '') + '" not supported' });
  const request = lib.get(target, { headers }, (response) => {
    const status = response.statusCode;
    if (status >= 300 && status < 400 && response.headers.location) {
      response.resume();
      if (redirects >= 10) return send({ id, kind: 'error', text: 'Maximum (10) redirects followed' });
      return get(id, new URL(response.headers.location, target).href, headers, redirects + 1);
    }
    const list = [];
    for (let i = 0; i + 1 < response.rawHeaders.length; i += 2) list.push(response.rawHeaders[i] + ': ' + response.rawHeaders[i + 1]);
    send({ id, kind: 'head', status, reason: response.statusMessage || '', headers: list });
    response.on('data', (chunk) => {
      const bytes = new Uint8Array(chunk.buffer.slice(chunk.byteOffset, chunk.byteOffset + chunk.byteLength));
      send({ id, kind: 'data', bytes }, [bytes.buffer]);
    });
    response.on('end', () => { live.delete(id); send({ id, kind: 'end' }); });
    response.on('error', (e) => { live.delete(id); send({ id, kind: 'error', text: errorText(e, target) }); });
  });
  request.on('error', (e) => { if (live.has(id)) { live.delete(id); send({ id, kind: 'error', text: errorText(e, target) }); } });
  live.set(id, request);
}
send({ kind: 'ready' });
parentPort.on('message', (m) => {
  if (m.op === 'start') get(m.id, m.url, m.headers, 0);
  // A turn answered after one more pass over the sockets: whatever they held by then has been sent first.
  else if (m.op === 'turn') setImmediate(() => setImmediate(() => send({ kind: 'turn', n: m.n })));
  else if (m.op === 'abort') { const r = live.get(m.id); live.delete(m.id); if (r) r.destroy(); }
});`;
    },
    startNode: function() {
      var threads = require('worker_threads');
      var channel = new threads.MessageChannel();
      var flag = new SharedArrayBuffer(4);
      var worker = new threads.Worker(QmFetch.workerSource(), {
        eval: true, workerData: { port: channel.port2, flag: flag }, transferList: [channel.port2]
      });
      worker.unref();
      channel.port1.unref();
      QmFetch.node = { threads: threads, worker: worker, port: channel.port1, flag: new Int32Array(flag) };
      // Its start-up is waited for here, once, rather than counted against the first request's frames.
      Atomics.wait(QmFetch.node.flag, 0, 0, 10000);
      QmFetch.drain();
    },
    // A page's GET: the head, then each piece of the body as the stream reader hands it over.
    startPage: function(id, url, headers) {
      var abort = new AbortController();
      QmFetch.requests[id].abort = abort;
      var done = function(m) { m.id = id; QmFetch.apply(m); };
      fetch(url, { headers: headers, signal: abort.signal, cache: 'no-store' }).then(function(response) {
        var list = [];
        response.headers.forEach(function(value, name) { list.push(name + ': ' + value); });
        done({ kind: 'head', status: response.status, reason: response.statusText || '', headers: list });
        if (!response.body) { done({ kind: 'end' }); return; }
        var reader = response.body.getReader();
        var pump = function() {
          return reader.read().then(function(piece) {
            if (piece.done) { done({ kind: 'end' }); return; }
            done({ kind: 'data', bytes: piece.value });
            return pump();
          });
        };
        return pump();
      }).catch(function(e) {
        if (!abort.signal.aborted) done({ kind: 'error', text: String((e && e.message) || e) });
      });
    },
    drain: function() {
      var node = QmFetch.node;
      if (!node) return;
      for (var m = node.threads.receiveMessageOnPort(node.port); m; m = node.threads.receiveMessageOnPort(node.port))
        QmFetch.apply(m.message);
    },
    apply: function(m) {
      if (m.kind === 'turn') { QmFetch.turnsSeen = Math.max(QmFetch.turnsSeen, m.n); return; }
      var r = m.id && QmFetch.requests[m.id];
      if (!r) return;
      r.events++;
      if (m.kind === 'head') { r.status = m.status; r.reason = m.reason; r.headers = m.headers; }
      else if (m.kind === 'data') { r.chunks.push(m.bytes); r.queued += m.bytes.length; }
      else if (m.kind === 'end') r.ended = true;
      else if (m.kind === 'error') { r.ended = true; r.error = m.text; }
    }
  },

  // Starts a GET; `headers` is the caller's header lines joined by newlines. Returns the request's number.
  qm_fetch_start__deps: ['$QmFetch'],
  qm_fetch_start: function(url, headers) {
    var page = typeof window !== 'undefined';
    if (!page && !QmFetch.node) QmFetch.startNode();
    var id = QmFetch.next++;
    var lines = UTF8ToString(headers).split('\n').filter(function(l) { return l.indexOf(':') > 0; });
    var object = {};
    lines.forEach(function(l) { var c = l.indexOf(':'); object[l.slice(0, c).trim()] = l.slice(c + 1).trim(); });
    QmFetch.requests[id] = { status: 0, reason: '', headers: null, chunks: [], queued: 0, ended: false, error: null, events: 0 };
    if (page) QmFetch.startPage(id, UTF8ToString(url), object);
    else QmFetch.node.worker.postMessage({ op: 'start', id: id, url: UTF8ToString(url), headers: object });
    return id;
  },

  // Fills out[0..4]: status (0 until the head), head arrived, ended, events seen, bytes waiting.
  qm_fetch_info__deps: ['$QmFetch'],
  qm_fetch_info: function(id, out) {
    QmFetch.drain();
    var r = QmFetch.requests[id];
    if (!r) return 0;
    HEAP32[out >> 2] = r.status;
    HEAP32[(out >> 2) + 1] = r.headers ? 1 : 0;
    HEAP32[(out >> 2) + 2] = r.ended && r.chunks.length === 0 ? 1 : 0;
    HEAP32[(out >> 2) + 3] = r.events;
    HEAP32[(out >> 2) + 4] = r.queued;
    return 1;
  },

  // A text of the request as a malloc'd string: 0 the reason phrase, 1 the header lines, 2 the error.
  qm_fetch_text__deps: ['$QmFetch', 'malloc'],
  qm_fetch_text: function(id, which) {
    var r = QmFetch.requests[id];
    var text = !r ? '' : which === 0 ? r.reason : which === 1 ? (r.headers || []).join('\n') : (r.error || '');
    var size = lengthBytesUTF8(text) + 1;
    var p = _malloc(size);
    stringToUTF8(text, p, size);
    return p;
  },

  // Moves up to `max` waiting body bytes into `to`; returns how many.
  qm_fetch_read__deps: ['$QmFetch'],
  qm_fetch_read: function(id, to, max) {
    var r = QmFetch.requests[id];
    var n = 0;
    while (r && r.chunks.length && n < max) {
      var chunk = r.chunks[0];
      var take = Math.min(chunk.length, max - n);
      HEAPU8.set(chunk.subarray(0, take), to + n);
      n += take;
      if (take === chunk.length) r.chunks.shift(); else r.chunks[0] = chunk.subarray(take);
    }
    if (r) r.queued -= n;
    return n;
  },

  // Ends the transfer (if it still runs) and forgets the request.
  qm_fetch_release__deps: ['$QmFetch'],
  qm_fetch_release: function(id) {
    var r = QmFetch.requests[id];
    if (!r) return;
    delete QmFetch.requests[id];
    if (r.abort) r.abort.abort();
    if (QmFetch.node) QmFetch.node.worker.postMessage({ op: 'abort', id: id });
  },

  // Under node: asks the transfers' thread for a turn begun now and returns its number; a page has no turns
  // to wait for (0).
  qm_fetch_turn__deps: ['$QmFetch'],
  qm_fetch_turn: function() {
    var node = QmFetch.node;
    if (!node) return 0;
    var n = ++QmFetch.turnsAsked;
    node.worker.postMessage({ op: 'turn', n: n });
    return n;
  },

  // The newest turn the transfers' thread has answered.
  qm_fetch_turn_seen__deps: ['$QmFetch'],
  qm_fetch_turn_seen: function() {
    QmFetch.drain();
    return QmFetch.turnsSeen;
  },

  // Blocks (under node) until a message arrives or `ms` pass; a page never blocks.
  qm_fetch_wait__deps: ['$QmFetch'],
  qm_fetch_wait: function(ms) {
    var node = QmFetch.node;
    if (!node) return;
    var seen = Atomics.load(node.flag, 0);
    QmFetch.drain();
    Atomics.wait(node.flag, 0, seen, ms);
    QmFetch.drain();
  }
};
mergeInto(LibraryManager.library, QmFetchGlue);
