// The worker of the games' (or the ads') origin: it serves what the hub page handed over through the frame's
// host page (play.js), and nothing else of the hub's. A game's files are kept under /web/files/PATH (PATH as
// in the hub's data folder) in a cache that holds one game's folder only: each hand-over empties it first,
// so a game's page finds no other game's files here. An ad's document is kept under /web/ad/ID (a few at
// most). A page of the origin's own server is played under /web/site/PATH (fetched from PATH). Every page a
// frame loads here gets the bridge to the hub page (window.__qm_send, window.close, the hub's calls, the
// hub's keys) or an ad's report channel (window.webkit.messageHandlers.qmad), both over postMessage to the
// hub's origin alone. The host page itself is kept too, so that installed games and kept ads play with the
// server gone.
const filesCache = 'quillmoor-play-files';
const hostCache = 'quillmoor-play-host';
const hostFiles = ['/web/play.html', '/web/play.js'];
const adsCache = 'quillmoor-play-ads';
const adsKept = 4;
const types = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', css: 'text/css',
  json: 'application/json', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', svg: 'image/svg+xml',
  wav: 'audio/wav', mp3: 'audio/mpeg', ogg: 'audio/ogg', wasm: 'application/wasm', txt: 'text/plain' };

function headersFor(path) {
  const ext = path.split('.').pop().toLowerCase();
  return { 'Content-Type': types[ext] || 'application/octet-stream', 'Cross-Origin-Embedder-Policy': 'require-corp',
           'Cross-Origin-Resource-Policy': 'cross-origin' };
}

// The hub's origin as a script's string literal (JSON, with "<" escaped so it cannot end the element).
const literal = (text) => JSON.stringify(String(text)).replace(/</g, '\\u003c');

// A game page's side of the bridge. The hub's calls arrive as {qm: 'call', fn, args} from the parent window
// of the hub's origin; Escape and the menu keys are the hub's over a game, as on the desktop; the hub is told
// the console key, Tab, the arrows, Enter and Space too (the page keeps them), which it takes while its ring
// is on a control of its own. A game controller's keys arrive as {qm: 'press', key} and are pressed on what
// has the page's focus, as the desktop presses them (page_keys.h), and not told back to the hub. A ping is
// answered with a pong, after every message the page posted before it.
function bridge(hub) {
  return '<script>(function(){var hub=parent,at=' + literal(hub) + ';if(hub===window)return;' +
    'function post(m){try{hub.postMessage(m,at)}catch(e){}}' +
    'window.__qm_send=function(n){post({qm:"send",text:"Quillmoor_1?name="+encodeURIComponent(n)})};' +
    'window.close=function(){post({qm:"close"})};' +
    'var mine=["Escape","F10","ContextMenu"],told=["`","Tab","ArrowLeft","ArrowRight","ArrowUp","ArrowDown","Enter"," "],' +
    'pads=["ArrowLeft","ArrowRight","ArrowUp","ArrowDown","Enter"],pressing=false;' +
    'function press(k){var t=document.activeElement||document.body,o={key:k,code:k,bubbles:true,cancelable:true};' +
    'pressing=true;try{var go=t.dispatchEvent(new KeyboardEvent("keydown",o));t.dispatchEvent(new KeyboardEvent("keyup",o));' +
    'if(go&&k==="Enter"&&t.tagName==="BUTTON"&&!t.disabled)t.click()}finally{pressing=false}}' +
    'addEventListener("message",function(e){var m=e.data;if(e.source!==hub||e.origin!==at||!m)return;' +
    'if(m.qm==="ping"){post({qm:"pong",n:m.n});return}' +
    'if(m.qm==="press"){if(pads.indexOf(m.key)>=0)press(m.key);return}' +
    'if(m.qm!=="call"||typeof m.fn!=="string")return;' +
    'var f=window[m.fn];if(typeof f==="function")f.apply(window,Array.isArray(m.args)?m.args:[])});' +
    'addEventListener("keydown",function(e){var k=e.key;if(pressing||e.isComposing||e.altKey||e.ctrlKey||e.metaKey)return;' +
    'if(mine.indexOf(k)>=0)e.preventDefault();if(mine.indexOf(k)>=0||told.indexOf(k)>=0)post({qm:"key",key:k,shift:e.shiftKey})},true);' +
    '})();</script>';
}

// An ad page's report channel, the one the desktop's ad views have.
function adChannel(hub) {
  return '<script>window.__qm_ad=true;window.webkit={messageHandlers:{qmad:{postMessage:function(m){' +
    'parent.postMessage({qm:"ad",text:String(m)},' + literal(hub) + ')}}}};</script>';
}

const here = (path) => new URL(path, self.location.origin).href;
// Under which address a data-folder path is kept (its parts encoded as the hub page's frames name them).
const fileAddress = (path) => here('/web/files' + path.split('/').map(encodeURIComponent).join('/'));

// Each as the server has it now; one that cannot be had is kept when next fetched.
async function keepHostFiles() {
  const cache = await caches.open(hostCache);
  await Promise.all(hostFiles.map(async (path) => {
    try {
      const response = await fetch(new Request(path, { cache: 'no-cache' }));
      if (response.ok) await cache.put(here(path), response);
    } catch (e) {
      // offline while installing
    }
  }));
}

// From the server while it answers (a new build's host page at once), else the kept copy.
async function hostFile(request, path) {
  const cache = await caches.open(hostCache);
  try {
    const response = await fetch(request, { cache: 'no-cache' });
    if (response.ok) await cache.put(here(path), response.clone());
    return response;
  } catch (e) {
    return (await cache.match(here(path))) || notFound();
  }
}

self.addEventListener('install', (event) => event.waitUntil(keepHostFiles().then(() => self.skipWaiting())));
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// A hand-over from the host page: {kind: 'files', files: [[path, bytes]...]} or {kind: 'ad', id, html, base},
// with `hub`, the origin that sent it.
async function take(m) {
  if (typeof m.hub !== 'string') throw new Error('no hub origin');
  if (m.kind === 'files' && Array.isArray(m.files)) {
    await caches.delete(filesCache);
    const cache = await caches.open(filesCache);
    await cache.put(here('/web/files/.hub'), new Response(m.hub));
    for (const [path, bytes] of m.files) {
      if (typeof path !== 'string' || path.charAt(0) !== '/') continue;
      await cache.put(fileAddress(path), new Response(bytes, { headers: headersFor(path) }));
    }
    return;
  }
  if (m.kind === 'ad' && typeof m.id === 'string' && typeof m.html === 'string') {
    const cache = await caches.open(adsCache);
    const kept = await cache.keys();
    for (const old of kept.slice(0, Math.max(0, kept.length - adsKept + 1))) await cache.delete(old);
    const base = '<base href="' + String(m.base).replace(/[&"<>]/g, (c) => '&#' + c.charCodeAt(0) + ';') + '">';
    await cache.put(here('/web/ad/' + encodeURIComponent(m.id)),
                    new Response(adChannel(m.hub) + base + m.html, { headers: headersFor('ad.html') }));
    return;
  }
  throw new Error('nothing to keep');
}

self.addEventListener('message', (event) => {
  const port = event.ports && event.ports[0];
  if (!port || !event.data) return;
  event.waitUntil(take(event.data).then(() => port.postMessage({ ok: true }),
                                        (e) => port.postMessage({ ok: false, why: String(e && e.message || e) })));
});

async function hubOrigin() {
  const kept = await (await caches.open(filesCache)).match(here('/web/files/.hub'));
  return kept ? kept.text() : null;
}

async function withScript(response, script) {
  if (!response.ok || !(response.headers.get('Content-Type') || '').startsWith('text/html')) return response;
  const text = await response.text();
  const headers = new Headers(response.headers);
  headers.delete('Content-Length');
  headers.delete('Content-Encoding');
  return new Response(script + text, { status: response.status, statusText: response.statusText, headers });
}

async function withBridge(response) {
  const hub = await hubOrigin();
  return hub ? withScript(response, bridge(hub)) : response;
}

const notFound = () => new Response('not found', { status: 404, headers: headersFor('x.txt') });

async function keptFile(request) {
  const kept = await (await caches.open(filesCache)).match(request.url, { ignoreSearch: true });
  return kept || notFound();
}

async function keptAd(url) {
  const kept = await (await caches.open(adsCache)).match(here(url.pathname));
  return kept || notFound();
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const frame = event.request.destination === 'iframe';
  if (url.pathname.startsWith('/web/files/') && url.pathname !== '/web/files/.hub') {
    event.respondWith(keptFile(event.request).then((r) => (frame ? withBridge(r) : r)));
  } else if (url.pathname.startsWith('/web/site/')) {
    // A page of this origin's server, and what it asks for relative to itself.
    const asked = fetch(url.origin + url.pathname.slice('/web/site'.length) + url.search);
    event.respondWith(frame ? asked.then(withBridge) : asked);
  } else if (url.pathname.startsWith('/web/ad/')) {
    event.respondWith(keptAd(url));
  } else if (hostFiles.includes(url.pathname) && !url.search && event.request.method === 'GET') {
    event.respondWith(hostFile(event.request, url.pathname));
  }
});
