// The hub page's service worker. Games and ads play on origins of their own, served by those origins'
// worker (play-sw.js); only where the shell's settings put them on this page's origin do the frames come
// here: the games' frames load pages of the hub's data folder under /web/files/, which it asks the hub's
// page for (the files live in that page's memory, kept in IndexedDB); and every page a frame loads from
// this origin gets the hub's send function before its own scripts run; a page of this origin outside the
// scope loads under /web/site/PATH, fetched from PATH. A house ad loads under /web/ad/ID (its document
// fetched by the hub's page and asked of it) and gets the ads' report channel instead. The hub's own files
// are kept in a
// cache of this build's version, so that the page opens offline after one visit. The build stamps the
// version (a digest of the page's files): a new build is a new worker, whose cache replaces the last one's.
const version = '@QM_PAGE_VERSION@';
const hubCache = 'quillmoor-hub-' + version;
const hubFiles = ['./', 'manifest.webmanifest', 'quillmoor-web.js', 'quillmoor-web.wasm', 'quillmoor-web.data',
  'icons/192.png', 'icons/512.png'];
const bridge = '<script>window.__qm_send=function(n){parent.qmFrames.send(window,"Quillmoor_1?name="+' +
  'encodeURIComponent(n))};window.close=function(){parent.qmFrames.close(window)};</script>';
// Ad pages get the report channel the desktop's ad views have instead (window.webkit.messageHandlers.qmad).
const adChannel = '<script>window.__qm_ad=true;window.webkit={messageHandlers:{qmad:{postMessage:function(m){' +
  'parent.qmAds.message(window,String(m))}}}};</script>';
const types = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', css: 'text/css',
  json: 'application/json', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', svg: 'image/svg+xml',
  wav: 'audio/wav', mp3: 'audio/mpeg', ogg: 'audio/ogg', wasm: 'application/wasm' };

// Each file as the server has it now (not an older copy the browser's HTTP cache may hold). A file that
// cannot be had leaves the offline copy short of it but the worker working: the games' frames need it.
async function keepHubFiles() {
  const cache = await caches.open(hubCache);
  await Promise.all(hubFiles.map(async (name) => {
    try {
      const response = await fetch(new Request(name, { cache: 'no-cache' }));
      if (response.ok) await cache.put(name, response);
    } catch (e) {
      // offline while installing: kept when next fetched
    }
  }));
}

self.addEventListener('install', (event) => event.waitUntil(keepHubFiles().then(() => self.skipWaiting())));
self.addEventListener('activate', (event) => event.waitUntil((async () => {
  for (const name of await caches.keys())
    if (name.startsWith('quillmoor-hub-') && name !== hubCache) await caches.delete(name);
  await self.clients.claim();
})()));

// The hub file a request names (as in `hubFiles`), or null.
function hubFileOf(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname) || url.search) return null;
  const name = url.pathname.slice(scope.pathname.length);
  if (name === '' || name === 'index.html') return './';
  return hubFiles.includes(name) ? name : null;
}

// From this build's cache; the page itself is fetched again behind it, so that the next visit has what the
// server puts into it now (its settings). What the cache lacks comes from the server, and is kept.
async function hubFile(event, name) {
  const cache = await caches.open(hubCache);
  const kept = await cache.match(name);
  const refresh = () => fetch(event.request.url, { cache: 'no-cache' }).then(async (response) => {
    if (response.ok) await cache.put(name, response.clone());
    return response;
  });
  if (!kept) return refresh();
  if (name === './') event.waitUntil(refresh().catch(() => {}));
  return kept;
}

function headersFor(path) {
  const ext = path.split('.').pop().toLowerCase();
  return { 'Content-Type': types[ext] || 'application/octet-stream' };
}

// The hub's own page (not one of the games' frames), which holds the data folder.
async function hubPage() {
  const all = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  return all.find((c) => c.frameType === 'top-level' && !new URL(c.url).pathname.startsWith('/web/files/'));
}

async function fromDataFolder(path) {
  const answer = await ask({ qmFile: path });
  if (answer === null) return new Response('the hub is not open', { status: 503 });
  if (!answer || !answer.bytes) return new Response('not found', { status: 404, headers: headersFor('x.txt') });
  return new Response(answer.bytes, { status: 200, headers: headersFor(path) });
}

async function ask(message) {
  const hub = await hubPage();
  if (!hub) return null;
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (e) => resolve(e.data);
    hub.postMessage(message, [channel.port2]);
  });
}

// A kept ad's document, shown as if it came from its own address (relative addresses resolve there).
async function keptAd(id) {
  const answer = await ask({ qmAd: id });
  if (!answer || typeof answer.html !== 'string') return new Response('no such ad', { status: 404, headers: headersFor('x.txt') });
  const base = '<base href="' + String(answer.base).replace(/[&"<>]/g, (c) => '&#' + c.charCodeAt(0) + ';') + '">';
  return new Response(adChannel + base + answer.html, { status: 200, headers: headersFor('ad.html') });
}

async function withScript(response, script) {
  if (!response.ok || !(response.headers.get('Content-Type') || '').startsWith('text/html')) return response;
  const text = await response.text();
  const headers = new Headers(response.headers);
  headers.delete('Content-Length');
  return new Response(script + text, { status: response.status, statusText: response.statusText, headers });
}
const withBridge = (response) => withScript(response, bridge);

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const files = '/web/files/';
  if (url.pathname.startsWith(files)) {
    const path = '/' + url.pathname.slice(files.length).split('/').map(decodeURIComponent).join('/');
    event.respondWith(fromDataFolder(path).then((r) => (event.request.destination === 'iframe' ? withBridge(r) : r)));
  } else if (url.pathname.startsWith('/web/site/')) {
    // A page of this origin outside the scope, and what it asks for relative to itself.
    const real = url.origin + url.pathname.slice('/web/site'.length) + url.search;
    const asked = fetch(real);
    event.respondWith(event.request.destination === 'iframe' ? asked.then(withBridge) : asked);
  } else if (url.pathname.startsWith('/web/ad/')) {
    event.respondWith(keptAd(url.pathname.slice('/web/ad/'.length)));
  } else if (event.request.destination === 'iframe') {
    event.respondWith(fetch(event.request).then(withBridge));
  } else if (event.request.method === 'GET' && hubFileOf(url)) {
    event.respondWith(hubFile(event, hubFileOf(url)));
  }
});
