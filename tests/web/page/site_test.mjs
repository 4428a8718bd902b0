// The browser runner's page from a static host: the packaging tool's site folder (--site --web) served by
// Debian's nginx with the project's rules (packaging/nginx/quillmoor-site.conf, which sends the page's
// compressed copies and no isolation headers, and quillmoor-frames.conf on the games' and ads' origins),
// started here. The level screen is drawn, level 1 is
// installed from nginx and played to its end, and the page's code came compressed.
//
//   node site_test.mjs CONTENT_SERVER PAGE_DIR WORK_DIR NGINX BROTLI_STATIC_MODULE
// (the content server, the harness's first argument, is not used: nothing here goes through it)
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { check, drawn, finish, freshWork, launch, pageDir, restingBox, root, until, work } from './harness.mjs';

const [nginxPath, brotliModule] = process.argv.slice(5);

const freePort = () => new Promise((resolve) => {
  const probe = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});
const accepts = (port) => new Promise((resolve) => {
  const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
  socket.on('error', () => resolve(false));
});

// nginx in the foreground on `port`, serving `site`, and the games' and ads' origins (the page's defaults: the
// next two ports) from the same folder, every path of its own in work/nginx; null when it does not take
// connections (one of the ports taken meanwhile, say).
async function startNginx(port, site) {
  const dir = path.join(work, 'nginx');
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  // The hosting tests' configuration, with the frames' origins' server blocks closing its http block.
  const conf = fs.readFileSync(path.join(root, 'tests/hosting/nginx.conf.in'), 'utf8')
    .replaceAll('@DIR@', dir).replaceAll('@PORT@', String(port)).replaceAll('@ROOT@', site)
    .replaceAll('@SOURCE@', root).replaceAll('@BROTLI_STATIC_MODULE@', brotliModule)
    .replace(/\}\s*$/, [port + 1, port + 2].map((p) => `    server {\n        listen 127.0.0.1:${p};\n        root ${site};\n` +
      `        include ${root}/packaging/nginx/quillmoor-frames.conf;\n    }\n`).join('') + '}\n');
  fs.writeFileSync(path.join(dir, 'nginx.conf'), conf);
  const log = fs.openSync(path.join(dir, 'stderr.log'), 'a');
  const child = spawn(nginxPath, ['-p', dir, '-e', path.join(dir, 'error.log'), '-c', path.join(dir, 'nginx.conf')],
                      { stdio: ['ignore', log, log] });
  let exited = false;
  child.once('exit', () => { exited = true; });
  const all = async () => await accepts(port) && await accepts(port + 1) && await accepts(port + 2);
  if (await until(async () => exited || await all(), 10000) && !exited) return child;
  child.kill('SIGKILL');
  return null;
}

freshWork();
const site = path.join(work, 'site');
let nginx = null, base = '';
for (let attempt = 0; attempt < 5 && !nginx; attempt++) {
  const port = await freePort();
  base = 'http://127.0.0.1:' + port;
  execFileSync('node', [path.join(root, 'games/tools/package.mjs'), '--out', site, '--site', '--base', base,
                        '--web', pageDir]);
  nginx = await startNginx(port, site);
}
check(nginx !== null, 'nginx serves the site folder');

// How many colours the canvas shows (a blank one shows one).
const colours = (page) => page.evaluate(() => {
  const canvas = document.getElementById('hub');
  const copy = document.createElement('canvas');
  copy.width = canvas.width;
  copy.height = canvas.height;
  copy.getContext('2d').drawImage(canvas, 0, 0);
  const d = copy.getContext('2d').getImageData(0, 0, copy.width, copy.height).data;
  const seen = new Set();
  for (let i = 0; i < d.length; i += 4 * 7) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
  return seen.size;
});

const browser = nginx && await launch();
try {
  if (browser) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 576 } });
    page.on('pageerror', (e) => console.log('page error: ' + e.message));
    const codings = {};
    page.on('response', (r) => {
      const name = new URL(r.url()).pathname;
      if (name.startsWith('/web/quillmoor-web.')) codings[name] = r.headers()['content-encoding'] || 'none';
    });
    await page.goto(base + '/web/');
    await drawn(page);
    const n = await colours(page);
    check(n > 20, 'the page from nginx draws the level screen (' + n + ' colours)');
    const code = ['/web/quillmoor-web.wasm', '/web/quillmoor-web.js'].map((f) => f + ': ' + codings[f]);
    check(code.every((c) => /: (gzip|br)$/.test(c)), 'its code came compressed (' + code.join(', ') + ')');

    // Level 1 installed from nginx, then played from storage to its end.
    const installed = await page.waitForFunction(() => FS.analyzePath('/data/Game1/Build').exists, null,
                                                 { timeout: 120000 }).then(() => true, () => false);
    check(installed, 'level 1\'s package is installed from nginx');
    // A click that came before the level screen took input goes again.
    let game = null;
    for (let i = 0; i < 6 && !game; i++) {
      const level = await restingBox(page, 'Canvas/Levels/Strip/Viewport/Content/Game1');
      if (level) await page.mouse.click(level[0] + level[2] / 2, level[1] + level[3] / 2);
      await until(async () => {
        const frame = page.frames().find((f) => f.url().includes('/web/files/data/Game1/'));
        if (frame && await frame.evaluate(() => typeof window.__qm_solve === 'function').catch(() => false)) game = frame;
        return game !== null;
      }, 5000);
    }
    check(game !== null, 'level 1 opens from storage in a frame');
    if (game) {
      // Its frame is on the games' origin, where nginx serves the frames' host files and not the hub's page.
      const hubPage = await game.evaluate(() => fetch('/web/index.html').then((r) => r.status, () => 'refused'));
      const origin = new URL(game.url()).origin;
      check(origin === 'http://127.0.0.1:' + (Number(new URL(base).port) + 1) && hubPage === 404,
            'the game plays on the games\' origin, which does not serve the hub\'s page (' + origin + ': ' + hubPage + ')');
      await game.evaluate(() => window.__qm_solve(20));
      check(await restingBox(page, 'Canvas/Game_Complete_Menu/Next_Level') !== null,
            'level 1 played to its end: the completion dialog offers the next level');
    }
  }
} finally {
  if (browser) await browser.close();
  if (nginx) nginx.kill();
}
if (nginx === null) console.log(fs.readFileSync(path.join(work, 'nginx', 'error.log'), 'utf8'));
finish();
