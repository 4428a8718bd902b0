// The hub page's service worker: the games' frames load pages of the hub's data folder under /web/files/,
// which it asks the hub's page for (the files live in that page's memory, kept in IndexedDB); and every
// page a frame loads from this origin gets the hub's send function before its own scripts run. A house ad
// kept by the hub loads under /web/ad/ID (its document, too, asked of the hub's page), and every ad page
// (that one, or one under /ads/) gets the ads' report channel instead.
const bridge = '<script>window.__qm_send=function(n){parent.qmFrames.send(window,"Quillmoor_1?name="+' +
  'encodeURIComponent(n))};window.close=function(){parent.qmFrames.close(window)};</script>';
// Ad pages get the report channel the desktop's ad views have instead (window.webkit.messageHandlers.qmad).
const adChannel = '<script>window.__qm_ad=true;window.webkit={messageHandlers:{qmad:{postMessage:function(m){' +
  'parent.qmAds.message(window,String(m))}}}};</script>';
const types = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', css: 'text/css',
  json: 'application/json', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', svg: 'image/svg+xml',
  wav: 'audio/wav', mp3: 'audio/mpeg', ogg: 'audio/ogg', wasm: 'application/wasm' };

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

function headersFor(path) {
  const ext = path.split('.').pop().toLowerCase();
  return { 'Content-Type': types[ext] || 'application/octet-stream', 'Cross-Origin-Embedder-Policy': 'require-corp',
           'Cross-Origin-Resource-Policy': 'same-origin' };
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
  } else if (url.pathname.startsWith('/web/ad/')) {
    event.respondWith(keptAd(url.pathname.slice('/web/ad/'.length)));
  } else if (event.request.destination === 'iframe' && url.pathname.startsWith('/ads/')) {
    event.respondWith(fetch(event.request).then((r) => withScript(r, adChannel)));
  } else if (event.request.destination === 'iframe') {
    event.respondWith(fetch(event.request).then(withBridge));
  }
});
