// The hub page's service worker: the games' frames load pages of the hub's data folder under /web/files/,
// which it asks the hub's page for (the files live in that page's memory, kept in IndexedDB); and every
// page a frame loads from this origin gets the hub's send function before its own scripts run.
const bridge = '<script>window.__qm_send=function(n){parent.qmFrames.send(window,"Quillmoor_1?name="+' +
  'encodeURIComponent(n))};window.close=function(){parent.qmFrames.close(window)};</script>';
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
  const hub = await hubPage();
  if (!hub) return new Response('the hub is not open', { status: 503 });
  const answer = await new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (e) => resolve(e.data);
    hub.postMessage({ qmFile: path }, [channel.port2]);
  });
  if (!answer || !answer.bytes) return new Response('not found', { status: 404, headers: headersFor('x.txt') });
  return new Response(answer.bytes, { status: 200, headers: headersFor(path) });
}

async function withBridge(response) {
  if (!(response.headers.get('Content-Type') || '').startsWith('text/html')) return response;
  const text = await response.text();
  const headers = new Headers(response.headers);
  headers.delete('Content-Length');
  return new Response(bridge + text, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const files = '/web/files/';
  if (url.pathname.startsWith(files)) {
    const path = '/' + url.pathname.slice(files.length).split('/').map(decodeURIComponent).join('/');
    event.respondWith(fromDataFolder(path).then((r) => (event.request.destination === 'iframe' ? withBridge(r) : r)));
  } else if (event.request.destination === 'iframe') {
    event.respondWith(fetch(event.request).then(withBridge));
  }
});
