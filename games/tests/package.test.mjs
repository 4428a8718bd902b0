// The packaging tool end to end: what it writes, that the packages match the unpacked pages, that pages only
// refer to files they carry, the configuration documents' shapes, and that two runs give the same bytes.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import zlib from 'node:zlib';
import { promisify } from 'node:util';
import { GAMES_DIR, loadLevels } from '../tools/load.mjs';
import { readZip, readPng } from './helpers/readers.mjs';

const run = promisify(execFile);
const TOOL = path.join(GAMES_DIR, 'tools', 'package.mjs');
const levels = loadLevels();
let tmp, outA, outB, outBase, outSite;
const SITE_BASE = 'https://cdn.example.org/quillmoor';

function listFiles(dir) {
  const out = [];
  const walk = (d, rel) => {
    for (const name of fs.readdirSync(d).sort()) {
      const abs = path.join(d, name);
      const r = rel ? `${rel}/${name}` : name;
      if (fs.statSync(abs).isDirectory()) walk(abs, r);
      else out.push(r);
    }
  };
  walk(dir, '');
  return out;
}

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-package-'));
  outA = path.join(tmp, 'a');
  outB = path.join(tmp, 'b');
  outBase = path.join(tmp, 'based');
  outSite = path.join(tmp, 'site');
  // B starts with leftovers: one stale generated file and one file the tool does not own.
  fs.mkdirSync(path.join(outB, 'packages'), { recursive: true });
  fs.writeFileSync(path.join(outB, 'packages', 'Game99.zip'), 'stale');
  fs.writeFileSync(path.join(outB, 'README.keep'), 'mine');
  await Promise.all([
    run(process.execPath, [TOOL, '--out', outA]),
    run(process.execPath, [TOOL, '--out', outB]),
    run(process.execPath, [TOOL, '--out', outBase, '--base', 'http://127.0.0.1:8123/']),
    run(process.execPath, [TOOL, '--out', outSite, '--site', '--base', `${SITE_BASE}/`]),
  ]);
});

after(() => fs.rmSync(tmp, { recursive: true, force: true }));

test('the tree holds exactly the expected files', () => {
  const files = listFiles(outA);
  const expected = ['remote-config.json', 'offline/Json_Text.json', 'offline/Moregames_Text.json'];
  for (let n = 1; n <= 25; n++) expected.push(`packages/Game${n}.zip`, `pages/Game${n}/index.html`);
  for (let k = 1; k <= 6; k++) expected.push(`icons/app${k}.png`, `apps/app${k}.html`);
  for (const f of expected) assert.ok(files.includes(f), `missing ${f}`);
  const unexpected = files.filter((f) => !expected.includes(f) && !/^pages\/Game\d+\/Build\/[a-z-]+\.(js|css)$/.test(f));
  assert.deepEqual(unexpected, []);
});

test('two runs write the same bytes, and a rebuild replaces only what the tool owns', () => {
  const b = listFiles(outB).filter((f) => f !== 'README.keep');
  assert.deepEqual(b, listFiles(outA));
  for (const f of b) assert.ok(fs.readFileSync(path.join(outA, f)).equals(fs.readFileSync(path.join(outB, f))), f);
  assert.equal(fs.readFileSync(path.join(outB, 'README.keep'), 'utf8'), 'mine');
  assert.equal(fs.existsSync(path.join(outB, 'packages', 'Game99.zip')), false);
});

test('each package holds index.html and Build/, the same files as its unpacked page', () => {
  for (const level of levels) {
    const id = `Game${level.level}`;
    const entries = readZip(fs.readFileSync(path.join(outA, 'packages', `${id}.zip`)));
    const names = entries.map((e) => e.name);
    assert.ok(names.includes('index.html') && names.includes('Build/'), id);
    assert.ok(names.indexOf('Build/') < Math.min(...names.filter((n) => n.startsWith('Build/') && n !== 'Build/').map((n) => names.indexOf(n))), `${id}: Build/ first`);
    for (const n of names) assert.ok(n === 'index.html' || n.startsWith('Build/'), `${id}: stray entry ${n}`);
    const pageDir = path.join(outA, 'pages', id);
    const files = entries.filter((e) => !e.dir);
    assert.deepEqual(files.map((e) => e.name).sort(), listFiles(pageDir));
    for (const e of files) assert.ok(e.data.equals(fs.readFileSync(path.join(pageDir, e.name))), `${id}/${e.name}`);
    const kindFiles = names.filter((n) => /^Build\/[a-z]+(-view)?\.js$/.test(n) && !/runtime|level/.test(n));
    assert.deepEqual(kindFiles.sort(), [`Build/${level.kind}-view.js`, `Build/${level.kind}.js`], `${id}: its own kind only`);
  }
});

test('pages refer only to files they carry, by relative path, and never to the network', () => {
  for (const level of levels) {
    const dir = path.join(outA, 'pages', `Game${level.level}`);
    const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
    const refs = [...html.matchAll(/\b(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
    assert.ok(refs.length >= 5, 'stylesheet and scripts are referenced');
    for (const ref of refs) {
      assert.match(ref, /^Build\/[a-z-]+\.(js|css)$/, `Game${level.level}: ${ref}`);
      assert.ok(fs.existsSync(path.join(dir, ref)), `Game${level.level}: ${ref} missing`);
    }
    for (const f of listFiles(dir)) {
      const text = fs.readFileSync(path.join(dir, f), 'utf8').replaceAll('http://www.w3.org/2000/svg', '');
      assert.doesNotMatch(text, /https?:\/\/|\bfetch\(|XMLHttpRequest|WebSocket|\/\/[a-z0-9.-]+\.[a-z]{2,}\//i, `Game${level.level}/${f}`);
    }
    assert.ok(html.includes(`<title>Level ${level.level} · ${level.name.replace(/'/g, '&#39;')}</title>`));
  }
});

test('remote configuration: the keys in order, with the catalogue shapes the hub reads', () => {
  const config = JSON.parse(fs.readFileSync(path.join(outA, 'remote-config.json'), 'utf8'));
  assert.deepEqual(Object.keys(config), [
    'Games_Json', 'Main_RV_Ad', 'Main_Bta_Ad', 'First_Zip', 'Second_Zip', 'Third_Zip',
    'update_version', 'must_update_version', 'Moregames_Json',
  ]);
  const ids = levels.map((l) => `Game${l.level}`);
  assert.deepEqual(Object.keys(config.Games_Json), ids);
  const videos = new Set();
  for (const level of levels) {
    const id = `Game${level.level}`;
    const g = config.Games_Json[id];
    assert.deepEqual(Object.keys(g), ['Game_Name', 'Icon_Link', 'Game_Link']);
    assert.equal(g.Game_Name, level.name);
    assert.match(g.Icon_Link, /^[A-Za-z0-9_-]{11}$/);
    videos.add(g.Icon_Link);
    assert.equal(g.Game_Link, `{{base}}/pages/${id}/index.html`);
    const zip = fs.readFileSync(path.join(outA, 'packages', `${id}.zip`));
    assert.deepEqual(config.First_Zip[id], {
      Version: 1,
      Zip_Link: `{{base}}/packages/${id}.zip`,
      Sha256: crypto.createHash('sha256').update(zip).digest('hex'),
    });
    assert.deepEqual(config.Second_Zip[id], { Zip_Link: `{{base}}/mirror2/packages/${id}.zip` });
    assert.deepEqual(config.Third_Zip[id], { Zip_Link: `{{base}}/mirror3/packages/${id}.zip` });
  }
  assert.equal(videos.size, 25, 'every level has its own walkthrough id');
  assert.equal(config.Main_RV_Ad, 'neta');
  assert.equal(config.Main_Bta_Ad, 'neta');
  assert.equal(config.update_version, 0);
  assert.equal(config.must_update_version, 0);
  assert.deepEqual(Object.keys(config.Moregames_Json), ['Game1', 'Game2', 'Game3', 'Game4', 'Game5', 'Game6']);
  Object.values(config.Moregames_Json).forEach((row, i) => {
    assert.equal(row.length, 3);
    assert.ok(row.every((v) => typeof v === 'string' && v.length > 0));
    assert.equal(row[1], `{{base}}/icons/app${i + 1}.png`);
    assert.equal(row[2], `{{base}}/apps/app${i + 1}.html`);
  });
});

test('--base is written into every address, without a doubled slash', () => {
  const config = JSON.parse(fs.readFileSync(path.join(outBase, 'remote-config.json'), 'utf8'));
  assert.equal(config.Games_Json.Game7.Game_Link, 'http://127.0.0.1:8123/pages/Game7/index.html');
  assert.equal(config.First_Zip.Game25.Zip_Link, 'http://127.0.0.1:8123/packages/Game25.zip');
  assert.equal(config.Moregames_Json.Game2[1], 'http://127.0.0.1:8123/icons/app2.png');
  assert.ok(!JSON.stringify(config).includes('{{base}}'));
  const pkg = (d) => fs.readFileSync(path.join(d, 'packages', 'Game3.zip'));
  assert.ok(pkg(outBase).equals(pkg(outA)), 'packages do not depend on the base');
});

test('offline catalogue texts are the same objects with the settings placeholder as base', () => {
  const config = JSON.parse(fs.readFileSync(path.join(outA, 'remote-config.json'), 'utf8'));
  const swap = (v) => JSON.parse(JSON.stringify(v).replaceAll('{{base}}', '${content_base_url}'));
  const games = JSON.parse(fs.readFileSync(path.join(outA, 'offline', 'Json_Text.json'), 'utf8'));
  const more = JSON.parse(fs.readFileSync(path.join(outA, 'offline', 'Moregames_Text.json'), 'utf8'));
  assert.deepEqual(games, swap(config.Games_Json));
  assert.deepEqual(more, swap(config.Moregames_Json));
  assert.equal(games.Game1.Game_Link, '${content_base_url}/pages/Game1/index.html');
});

test('promotion icons are distinct 192x192 RGBA images; app pages show them', () => {
  const seen = new Set();
  for (let k = 1; k <= 6; k++) {
    const buf = fs.readFileSync(path.join(outA, 'icons', `app${k}.png`));
    const chunks = readPng(buf);
    const ihdr = chunks[0].data;
    assert.deepEqual([ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9]], [192, 192, 8, 6]);
    seen.add(buf.toString('base64'));
    const page = fs.readFileSync(path.join(outA, 'apps', `app${k}.html`), 'utf8');
    assert.ok(page.includes(`src="../icons/app${k}.png"`));
  }
  assert.equal(seen.size, 6);
});

test('the tool refuses a command line without --out or with unknown arguments', async () => {
  for (const args of [[], ['--out'], ['--out', path.join(tmp, 'x'), '--colour', 'red'],
    ['--out', path.join(tmp, 'x'), '--site'], ['--out', path.join(tmp, 'x'), '--site', '--base', 'cdn.example.org']]) {
    await assert.rejects(run(process.execPath, [TOOL, ...args]), (e) => e.code === 2, args.join(' '));
  }
});

test('--wrap makes any game folder a level\'s package, raising its version each time', async () => {
  const out = path.join(tmp, 'wrapped');
  fs.cpSync(outA, out, { recursive: true });
  const game = path.join(tmp, 'third-party');
  fs.mkdirSync(path.join(game, 'js'), { recursive: true });
  fs.writeFileSync(path.join(game, 'index.html'), '<html><script src="js/app.js"></script></html>');
  fs.writeFileSync(path.join(game, 'js', 'app.js'), 'play()');
  fs.writeFileSync(path.join(game, 'favicon.ico'), Buffer.from([0, 1, 2]));

  await run(process.execPath, [TOOL, '--out', out, '--wrap', game, '--level', '3', '--name', 'Tiles']);
  const zip = fs.readFileSync(path.join(out, 'packages', 'Game3.zip'));
  const names = readZip(zip).map((e) => e.name);
  assert.deepEqual(names, ['Build/', 'favicon.ico', 'index.html', 'js/', 'js/app.js']);
  let config = JSON.parse(fs.readFileSync(path.join(out, 'remote-config.json'), 'utf8'));
  assert.equal(config.Games_Json.Game3.Game_Name, 'Tiles');
  assert.equal(config.First_Zip.Game3.Version, 2);
  assert.equal(config.First_Zip.Game3.Sha256, crypto.createHash('sha256').update(zip).digest('hex'));
  assert.equal(fs.readFileSync(path.join(out, 'pages', 'Game3', 'js', 'app.js'), 'utf8'), 'play()');
  assert.ok(!fs.existsSync(path.join(out, 'pages', 'Game3', 'Build', 'level.js')), 'the old page is gone');
  assert.equal(JSON.parse(fs.readFileSync(path.join(out, 'offline', 'Json_Text.json'), 'utf8')).Game3.Game_Name, 'Tiles');
  assert.deepEqual(config.First_Zip.Game4, JSON.parse(fs.readFileSync(path.join(outA, 'remote-config.json'), 'utf8')).First_Zip.Game4);

  await run(process.execPath, [TOOL, '--out', out, '--wrap', game, '--level', '3', '--name', 'Tiles']);
  config = JSON.parse(fs.readFileSync(path.join(out, 'remote-config.json'), 'utf8'));
  assert.equal(config.First_Zip.Game3.Version, 3);

  fs.rmSync(path.join(game, 'index.html'));
  await assert.rejects(run(process.execPath, [TOOL, '--out', out, '--wrap', game, '--level', '3', '--name', 'x']),
    /has no index.html.*--page/);
});

test('--wrap --page: a game whose page lies below the folder\'s top gets a page at the top that goes on to it', async () => {
  const out = path.join(tmp, 'wrapped-below');
  fs.cpSync(outA, out, { recursive: true });
  const game = path.join(tmp, 'npm-game');
  fs.mkdirSync(path.join(game, 'dist', 'assets'), { recursive: true });
  fs.writeFileSync(path.join(game, 'dist', 'index.html'), '<html><script src="assets/app.js"></script></html>');
  fs.writeFileSync(path.join(game, 'dist', 'assets', 'app.js'), 'play()');
  fs.writeFileSync(path.join(game, 'package.json'), '{}');
  const wrap = (page, level = '5') =>
    run(process.execPath, [TOOL, '--out', out, '--wrap', game, '--level', level, '--name', 'Ducks & <Drakes>', '--page', page]);

  await wrap('./dist/index.html');
  const names = readZip(fs.readFileSync(path.join(out, 'packages', 'Game5.zip'))).map((e) => e.name);
  assert.deepEqual(names, ['Build/', 'dist/', 'dist/assets/', 'dist/assets/app.js', 'dist/index.html', 'index.html', 'package.json']);
  const top = fs.readFileSync(path.join(out, 'pages', 'Game5', 'index.html'), 'utf8');
  assert.match(top, /location\.replace\("dist\/index\.html" \+ location\.search \+ location\.hash\)/);
  assert.match(top, /<title>Ducks &amp; &lt;Drakes&gt;<\/title>/, 'the name is text, not markup');
  assert.equal(fs.readFileSync(path.join(out, 'pages', 'Game5', 'dist', 'assets', 'app.js'), 'utf8'), 'play()');

  const refused = [
    ['../npm-game/dist/index.html', /a path inside/],
    ['/dist/index.html', /a path inside/],
    ['dist/missing.html', /has no dist\/missing.html/],
  ];
  for (const [page, why] of refused) await assert.rejects(wrap(page), why, page);
  fs.writeFileSync(path.join(game, 'index.html'), '<html>top</html>');
  await assert.rejects(wrap('dist/index.html'), /has an index.html at its top already/);
  await assert.rejects(run(process.execPath, [TOOL, '--out', out, '--page', 'dist/index.html']), (e) => e.code === 2,
    '--page belongs to --wrap');
});

const digestOf = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

test('--site: packages and pictures are named after their content, and the configuration names them', () => {
  const files = listFiles(outSite);
  assert.ok(!files.some((f) => f.startsWith('offline/') || f.startsWith('mirror')), 'no offline texts, no mirrors');
  const config = JSON.parse(fs.readFileSync(path.join(outSite, 'remote-config.json'), 'utf8'));
  const packages = files.filter((f) => f.startsWith('packages/'));
  assert.equal(packages.length, 25);
  for (const level of levels) {
    const id = `Game${level.level}`;
    const link = config.First_Zip[id].Zip_Link;
    const m = link.match(new RegExp(`^${SITE_BASE}/packages/(${id}-v1-([0-9a-f]{16})\\.zip)$`));
    assert.ok(m, link);
    const zip = fs.readFileSync(path.join(outSite, 'packages', m[1]));
    assert.ok(zip.equals(fs.readFileSync(path.join(outA, 'packages', `${id}.zip`))), 'the same package as the tree');
    assert.equal(config.First_Zip[id].Sha256, digestOf(zip));
    assert.ok(digestOf(zip).startsWith(m[2]));
    assert.deepEqual(config.Second_Zip[id], { Zip_Link: link }, 'a host is its own mirror');
    assert.deepEqual(config.Third_Zip[id], { Zip_Link: link });
    assert.equal(config.Games_Json[id].Game_Link, `${SITE_BASE}/pages/${id}/index.html`);
  }
  Object.values(config.Moregames_Json).forEach((row, i) => {
    const m = row[1].match(new RegExp(`^${SITE_BASE}/icons/(app${i + 1}-([0-9a-f]{16})\\.png)$`));
    assert.ok(m, row[1]);
    const png = fs.readFileSync(path.join(outSite, 'icons', m[1]));
    assert.ok(digestOf(png).startsWith(m[2]));
    assert.ok(fs.readFileSync(path.join(outSite, 'apps', `app${i + 1}.html`), 'utf8').includes(`src="../icons/${m[1]}"`));
  });
  assert.equal(files.filter((f) => f.startsWith('icons/')).length, 6);
});

test('--site: the cache rules beside the configuration, first match winning', () => {
  const rules = fs.readFileSync(path.join(outSite, 'cache-rules.txt'), 'utf8').split('\n')
    .filter((l) => l && !l.startsWith('#')).map((l) => l.split(/\s+(.*)/).slice(0, 2));
  assert.deepEqual(rules, [
    ['/packages/*', 'public, max-age=31536000, immutable'],
    ['/icons/*', 'public, max-age=31536000, immutable'],
    ['/remote-config.json', 'public, max-age=60, must-revalidate'],
    ['/ads/*', 'public, max-age=60, must-revalidate'],
    ['*', 'public, max-age=60, must-revalidate'],
  ]);
});

test('--wrap on a site: a new name for the new package in all three addresses, the old one gone', async () => {
  const out = path.join(tmp, 'site-wrapped');
  fs.cpSync(outSite, out, { recursive: true });
  const game = path.join(tmp, 'site-game');
  fs.mkdirSync(game, { recursive: true });
  fs.writeFileSync(path.join(game, 'index.html'), '<html>v2</html>');
  const before = JSON.parse(fs.readFileSync(path.join(out, 'remote-config.json'), 'utf8'));
  await run(process.execPath, [TOOL, '--out', out, '--wrap', game, '--level', '4', '--name', 'Four']);
  const config = JSON.parse(fs.readFileSync(path.join(out, 'remote-config.json'), 'utf8'));
  const link = config.First_Zip.Game4.Zip_Link;
  const name = link.split('/').pop();
  const zip = fs.readFileSync(path.join(out, 'packages', name));
  assert.equal(name, `Game4-v2-${digestOf(zip).slice(0, 16)}.zip`);
  assert.equal(config.First_Zip.Game4.Sha256, digestOf(zip));
  assert.equal(config.Second_Zip.Game4.Zip_Link, link);
  assert.equal(config.Third_Zip.Game4.Zip_Link, link);
  assert.ok(!fs.existsSync(path.join(out, 'packages', before.First_Zip.Game4.Zip_Link.split('/').pop())));
  assert.equal(listFiles(path.join(out, 'packages')).length, 25);
  assert.deepEqual(config.First_Zip.Game5, before.First_Zip.Game5);
});

// A stand-in for the web build's page folder: the shell with its settings mark, code that compresses, a
// picture that does not, a hidden file, and (with `stale`) a copy of an earlier build beside the code.
function fakePage(dir, { stale = false } = {}) {
  fs.mkdirSync(path.join(dir, 'icons'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><html><body><script>var Module = { qmSettings: {} };' +
    '</script>\n<!--qm-settings-->\n<script src="quillmoor-web.js"></script></body></html>\n');
  fs.writeFileSync(path.join(dir, 'quillmoor-web.js'),
                   Array.from({ length: 4000 }, (_, i) => `function step${i % 40}(){return ${i};}`).join('\n'));
  fs.writeFileSync(path.join(dir, 'quillmoor-web.wasm'), Buffer.alloc(64 * 1024, 'wasm bytes '));
  fs.writeFileSync(path.join(dir, 'manifest.webmanifest'), '{}');
  fs.writeFileSync(path.join(dir, 'icons', '192.png'), crypto.randomBytes(4096));
  fs.writeFileSync(path.join(dir, '.stamp'), '');
  if (stale) {
    fs.writeFileSync(path.join(dir, 'quillmoor-web.js.gz'), zlib.gzipSync('an earlier build'));
    const old = new Date(Date.now() - 60000);
    fs.utimesSync(path.join(dir, 'quillmoor-web.js.gz'), old, old);
  }
}

test('--site --web: the page under web/, its shell told where the content is, with copies that decode to its files', async () => {
  const page = path.join(tmp, 'page');
  fakePage(page, { stale: true });
  const [first, second] = [path.join(tmp, 'site-web'), path.join(tmp, 'site-web-again')];
  for (const out of [first, second])
    await run(process.execPath, [TOOL, '--out', out, '--site', '--base', SITE_BASE, '--web', page]);
  const web = path.join(first, 'web');
  assert.deepEqual(listFiles(web), ['icons/192.png', 'index.html', 'index.html.br', 'index.html.gz',
    'manifest.webmanifest', 'quillmoor-web.js', 'quillmoor-web.js.br', 'quillmoor-web.js.gz', 'quillmoor-web.wasm',
    'quillmoor-web.wasm.br', 'quillmoor-web.wasm.gz'], 'no copy of a picture, of a file too small to gain, nor of the hidden one');
  const shell = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  assert.ok(!shell.includes('<!--qm-settings-->'));
  const settings = JSON.parse(shell.match(/Module\.qmSettings = (\{.*?\});<\/script>/)[1]);
  assert.deepEqual(settings, { content_base_url: SITE_BASE, remote_config_url: `${SITE_BASE}/remote-config.json`,
                               spreadsheet_url: SITE_BASE });
  for (const name of ['quillmoor-web.js', 'quillmoor-web.wasm', 'manifest.webmanifest', 'icons/192.png'])
    assert.ok(fs.readFileSync(path.join(web, name)).equals(fs.readFileSync(path.join(page, name))), name);
  for (const name of ['index.html', 'quillmoor-web.js', 'quillmoor-web.wasm']) {
    const plain = fs.readFileSync(path.join(web, name));
    assert.ok(zlib.gunzipSync(fs.readFileSync(path.join(web, name + '.gz'))).equals(plain), name + '.gz');
    assert.ok(zlib.brotliDecompressSync(fs.readFileSync(path.join(web, name + '.br'))).equals(plain), name + '.br');
  }
  for (const f of listFiles(web))
    assert.ok(fs.readFileSync(path.join(web, f)).equals(fs.readFileSync(path.join(second, 'web', f))), `${f}: the same bytes again`);

  // A page folder with no shell, or a shell with nowhere to put the settings, is refused; --web goes with --site.
  const bare = path.join(tmp, 'page-bare');
  fs.mkdirSync(bare, { recursive: true });
  await assert.rejects(run(process.execPath, [TOOL, '--out', path.join(tmp, 'x'), '--site', '--base', SITE_BASE,
                                              '--web', bare]), /holds no page/);
  fs.writeFileSync(path.join(bare, 'index.html'), '<html></html>');
  await assert.rejects(run(process.execPath, [TOOL, '--out', path.join(tmp, 'x'), '--site', '--base', SITE_BASE,
                                              '--web', bare]), /has no <!--qm-settings-->/);
  await assert.rejects(run(process.execPath, [TOOL, '--out', path.join(tmp, 'x'), '--web', page]), (e) => e.code === 2);
});

test('precompress: copies no older than their files, none left of a file that is gone or that no longer gains', async () => {
  const dir = path.join(tmp, 'compressed');
  fakePage(dir, { stale: true });
  fs.writeFileSync(path.join(dir, 'gone.js.br'), 'a copy of a removed file');
  fs.writeFileSync(path.join(dir, 'manifest.webmanifest.gz'), 'a copy from when it was larger');
  const tool = path.join(GAMES_DIR, 'tools', 'precompress.mjs');
  const { stdout } = await run(process.execPath, [tool, dir]);
  assert.match(stdout, /copies of 4 files/);
  for (const name of ['quillmoor-web.js', 'quillmoor-web.wasm'])
    for (const ext of ['.gz', '.br']) assert.ok(fs.existsSync(path.join(dir, name + ext)), name + ext);
  assert.ok(!fs.existsSync(path.join(dir, 'gone.js.br')));
  assert.ok(!fs.existsSync(path.join(dir, 'manifest.webmanifest.gz')));
  const code = fs.readFileSync(path.join(dir, 'quillmoor-web.js'));
  assert.ok(zlib.gunzipSync(fs.readFileSync(path.join(dir, 'quillmoor-web.js.gz'))).equals(code), 'the earlier copy replaced');
  for (const ext of ['.gz', '.br'])
    assert.ok(fs.statSync(path.join(dir, 'quillmoor-web.js' + ext)).mtimeMs >= fs.statSync(path.join(dir, 'quillmoor-web.js')).mtimeMs);
  await assert.rejects(run(process.execPath, [tool]), (e) => e.code === 2);
});
