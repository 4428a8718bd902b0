// A small client of the W3C WebDriver protocol (HTTP and JSON), for the WebKitGTK driver that Debian ships
// (webkit2gtk-driver: WebKitWebDriver, which starts the MiniBrowser in automation mode). Only what the page
// tests use: a session, an address, scripts (their results and thrown errors) in the page or one of its
// frames, a click, a screenshot and the viewport's size.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const miniBrowser = ['/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser', '/usr/libexec/webkitgtk-6.0/MiniBrowser']
  .find((p) => fs.existsSync(p));

async function freePort() {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// A script given as a function, called with `args`; a promise it returns is waited for. What it throws
// comes back as an error of the call.
const wrap = (fn) => `const done = arguments[arguments.length - 1];
  const args = Array.prototype.slice.call(arguments, 0, -1);
  Promise.resolve().then(() => (${fn.toString()}).apply(null, args))
    .then((value) => done({ value: value === undefined ? null : value }), (e) => done({ error: String(e && e.stack || e) }));`;

export async function startWebKit() {
  if (!miniBrowser) throw new Error('no MiniBrowser of WebKitGTK found (package webkit2gtk-driver)');
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', ['--port=' + port], { stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((r) => driver.once('exit', r));
  const base = 'http://127.0.0.1:' + port;
  async function call(method, where, body) {
    const r = await fetch(base + where, { method, headers: { 'content-type': 'application/json' },
                                          body: body === undefined ? undefined : JSON.stringify(body) });
    const answer = await r.json();
    if (!r.ok) throw new Error('WebDriver ' + where + ': ' + JSON.stringify(answer.value).slice(0, 500));
    return answer.value;
  }
  let up = false;
  for (let i = 0; i < 200 && !up; i++) {
    up = await fetch(base + '/status').then((r) => r.ok, () => false);
    if (!up) await new Promise((r) => setTimeout(r, 50));
  }
  if (!up) throw new Error('WebKitWebDriver did not answer');
  return {
    async newSession() {
      const s = await call('POST', '/session', { capabilities: { alwaysMatch: {
        'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } } });
      const at = '/session/' + s.sessionId;
      const session = {
        goto: (url) => call('POST', at + '/url', { url }),
        url: () => call('GET', at + '/url'),
        back: () => call('POST', at + '/back', {}),
        refresh: () => call('POST', at + '/refresh', {}),
        async evaluate(fn, ...args) {
          const answer = await call('POST', at + '/execute/async', { script: wrap(fn), args });
          if (answer && answer.error !== undefined) throw new Error(answer.error);
          return answer ? answer.value : null;
        },
        // `fn` in the first of the page's frames whose address has `part` in it (the driver's frames are the
        // page's iframe elements, whatever their origin), then back in the page.
        async inFrame(part, fn, ...args) {
          for (const frame of await call('POST', at + '/elements', { using: 'css selector', value: 'iframe' })) {
            // A frame that went or is loading meanwhile has no address here.
            const href = await call('POST', at + '/frame', { id: frame })
              .then(() => session.evaluate(() => location.href)).catch(() => '');
            try {
              if (href.includes(part)) return await session.evaluate(fn, ...args);
            } finally {
              await call('POST', at + '/frame/parent', {}).catch(() => {});
            }
          }
          throw new Error('no frame at ' + part);
        },
        // The window's outer size such that the page's own viewport is `size`.
        async setViewport(size) {
          const inner = await session.evaluate(() => [innerWidth, innerHeight]);
          const rect = await call('GET', at + '/window/rect');
          await call('POST', at + '/window/rect', { width: rect.width + size.width - inner[0],
                                                    height: rect.height + size.height - inner[1] });
        },
        // WebKitGTK's driver answers input actions (and element clicks) with "unsupported operation" in this
        // build, so a click is the pointer events the page listens for, dispatched where the point lies: a
        // press and a release of the mouse's pointer (id 1, which the page may capture).
        click: (x, y) => session.evaluate((x, y) => {
          const at = { pointerId: 1, pointerType: 'mouse', isPrimary: true, clientX: x, clientY: y, bubbles: true,
                       cancelable: true, composed: true, button: 0 };
          const target = document.elementFromPoint(x, y);
          if (!target) return false;
          target.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1 }));
          target.dispatchEvent(new PointerEvent('pointerup', { ...at, buttons: 0 }));
          target.dispatchEvent(new MouseEvent('click', at));
          return true;
        }, x, y),
        async screenshot(file) { fs.writeFileSync(file, Buffer.from(await call('GET', at + '/screenshot'), 'base64')); },
        close: () => call('DELETE', at),
      };
      return session;
    },
    async close() {
      driver.kill();
      await exited;
    },
  };
}
