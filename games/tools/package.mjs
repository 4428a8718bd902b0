#!/usr/bin/env node
// Builds the hub's content tree: one ZIP package and one unpacked page folder per level, the promotion icons
// and pages, the remote configuration document and the offline catalogue texts.
//   node games/tools/package.mjs --out DIR [--base URL]
//   node games/tools/package.mjs --out DIR --site --base URL [--web PAGE_DIR]
//   node games/tools/package.mjs --out DIR --wrap GAME_DIR --level N --name TEXT [--page PATH]
// BASE defaults to the placeholder "{{base}}", which the content server fills in when it serves the file.
// --site writes the folder for a static host, an object store or a CDN instead (see cacheRules() and build()): packages
// and pictures named after their content, no mirrors, no offline texts, and "cache-rules.txt" beside the
// configuration. A static host fills nothing in, so it needs the address the folder will be served at.
// --web adds the browser runner's page (the web build's page folder, build/web/page) as "web/", its shell
// told to take its content from BASE, with the compressed copies a static host sends as they are
// (precompress.mjs).
// Output is byte-for-byte the same on every run. Each package's SHA-256 goes beside its version.
// --wrap makes any HTML5 game folder (its index.html at the top) level N's package in the content tree
// already built in DIR: its files at the top level, a "Build/" folder so the hub counts it installed, the
// name shown for the level, and a version one higher than the tree had, so installed hubs update. A game
// whose page lies further down (--page dist/index.html) gets an index.html at the top that goes on to it,
// so that its files keep their places and the page's own addresses stay right.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { GAMES_DIR, loadKinds, loadLevels } from './load.mjs';
import { solveLevel } from './solvers/index.mjs';
import { writeZip } from './zip.mjs';
import { encodePng } from './png.mjs';
import { renderIcon, ICON_SIZE } from './icons.mjs';
import { precompress } from './precompress.mjs';

const CONTENT_DIR = path.resolve(GAMES_DIR, '..', 'content');
export const DEFAULT_BASE = '{{base}}';
export const OFFLINE_BASE = '${content_base_url}';
// Every output the tool owns; a rebuild replaces exactly these and leaves anything else in DIR alone.
const OUTPUTS = ['packages', 'pages', 'icons', 'apps', 'offline', 'remote-config.json'];
const SITE_OUTPUTS = ['packages', 'pages', 'icons', 'apps', 'remote-config.json', 'cache-rules.txt', 'web'];
// Where the page's shell takes the settings that name its content server.
const SETTINGS_MARK = '<!--qm-settings-->';
export const CACHE_RULES = 'cache-rules.txt';
// Characters of the SHA-256 a content-named file carries.
const NAME_DIGEST = 16;
const FOREVER = 'public, max-age=31536000, immutable';
const SHORT = 'public, max-age=60, must-revalidate';

function usage(code) {
  (code ? process.stderr : process.stdout).write('usage: node games/tools/package.mjs --out DIR [--base URL]\n' +
    '       node games/tools/package.mjs --out DIR --site --base URL [--web PAGE_DIR]\n' +
    '       node games/tools/package.mjs --out DIR --wrap GAME_DIR --level N --name TEXT [--page PATH]\n');
  process.exit(code);
}

function parseArgs(argv) {
  const opts = { out: null, base: DEFAULT_BASE, wrap: null, level: null, name: null, page: null, site: false, web: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') usage(0);
    else if (a === '--out' && i + 1 < argv.length) opts.out = argv[++i];
    else if (a === '--base' && i + 1 < argv.length) opts.base = argv[++i];
    else if (a === '--site') opts.site = true;
    else if (a === '--web' && i + 1 < argv.length) opts.web = argv[++i];
    else if (a === '--wrap' && i + 1 < argv.length) opts.wrap = argv[++i];
    else if (a === '--level' && i + 1 < argv.length) opts.level = Number(argv[++i]);
    else if (a === '--name' && i + 1 < argv.length) opts.name = argv[++i];
    else if (a === '--page' && i + 1 < argv.length) opts.page = argv[++i];
    else {
      process.stderr.write(`package: unexpected argument ${a}\n`);
      usage(2);
    }
  }
  if (!opts.out) usage(2);
  if (opts.web !== null && (!opts.site || opts.wrap !== null)) {
    process.stderr.write('package: --web goes with --site (the page of a static-host folder)\n');
    usage(2);
  }
  if (opts.wrap !== null && (!Number.isInteger(opts.level) || opts.level < 1 || !opts.name)) usage(2);
  if (opts.page !== null && opts.wrap === null) usage(2);
  opts.base = opts.base.replace(/\/+$/, '');
  if (opts.site && opts.wrap === null && !/^https?:\/\/[^/\s]+/.test(opts.base)) {
    process.stderr.write('package: --site needs --base with the http(s) address the folder is served at\n');
    usage(2);
  }
  return opts;
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A stable, made-up walkthrough video id per level: 11 characters of [A-Za-z0-9_-].
export function videoId(n) {
  return crypto.createHash('sha256').update(`quillmoor walkthrough ${n}`).digest('base64url').slice(0, 11);
}

function read(rel) {
  return fs.readFileSync(path.join(GAMES_DIR, rel));
}

// Solves the level and replays the solution through the kind's own rules before it is shipped.
function solutionFor(kinds, level) {
  const kind = kinds[level.kind];
  const found = solveLevel(kinds, level);
  if (!found) throw new Error(`level ${level.level} (${level.name}) has no solution`);
  let state = kind.create(level.board);
  for (const m of found.moves) {
    state = kind.apply(state, m);
    if (!state) throw new Error(`level ${level.level}: solver produced an illegal move`);
  }
  if (!kind.solved(state)) throw new Error(`level ${level.level}: solver's moves do not solve it`);
  return { moves: found.moves, optimal: Boolean(found.optimal) };
}

export function pageFiles(level, solution) {
  const kind = level.kind;
  const data = { level: level.level, name: level.name, kind, board: level.board, solution };
  const levelJs =
    `// Level ${level.level}: ${level.name}. Built from games/levels by games/tools/package.mjs.\n` +
    `QM.boot(${JSON.stringify(data)});\n`;
  const html = [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no">',
    `<title>Level ${level.level} · ${escapeHtml(level.name)}</title>`,
    '<link rel="stylesheet" href="Build/runtime.css">',
    '</head>',
    '<body>',
    '<script src="Build/runtime.js"></script>',
    `<script src="Build/${kind}.js"></script>`,
    `<script src="Build/${kind}-view.js"></script>`,
    '<script src="Build/level.js"></script>',
    '</body>',
    '</html>',
    '',
  ].join('\n');
  return [
    { name: 'index.html', data: Buffer.from(html) },
    { name: 'Build/runtime.css', data: read('runtime/runtime.css') },
    { name: 'Build/runtime.js', data: read('runtime/runtime.js') },
    { name: `Build/${kind}.js`, data: read(`kinds/${kind}.js`) },
    { name: `Build/${kind}-view.js`, data: read(`kinds/${kind}-view.js`) },
    { name: 'Build/level.js', data: Buffer.from(levelJs) },
  ];
}

function appPage(app, icon) {
  return [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${escapeHtml(app.name)}</title>`,
    '<style>',
    'body{margin:0;min-height:100vh;display:grid;place-items:center;background:#152230;color:#eaf0f5;',
    'font-family:system-ui,"DejaVu Sans",sans-serif;text-align:center}',
    'img{width:144px;height:144px}h1{font-weight:600;margin:18px 0 8px}p{color:#93a8ba;margin:0}',
    '</style>',
    '</head>',
    '<body>',
    '<main>',
    `<img src="../icons/${icon}" alt="">`,
    `<h1>${escapeHtml(app.name)}</h1>`,
    `<p>${escapeHtml(app.tagline)}</p>`,
    '</main>',
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

export function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// A content-named file: "Game3-v4-<digest>.zip", "app2-<digest>.png". A changed file is a new name, so a
// cache may keep every name for ever.
export function contentName(stem, ext, bytes) {
  return `${stem}-${sha256(bytes).slice(0, NAME_DIGEST)}${ext}`;
}

// `digests`, when given, maps a game id to its package's SHA-256. `site`, when given, names the files of a
// static-host folder: { packages: { Game1: 'Game1-v1-….zip', … }, icons: ['app1-….png', …] }; its second and
// third addresses repeat the first (a host has no mirrors of itself; a cut transfer is resumed at once).
export function catalogue(levels, apps, base, digests = null, site = null) {
  const games = {};
  const first = {};
  const second = {};
  const third = {};
  for (const level of levels) {
    const id = `Game${level.level}`;
    games[id] = { Game_Name: level.name, Icon_Link: videoId(level.level), Game_Link: `${base}/pages/${id}/index.html` };
    const pkg = site ? `${base}/packages/${site.packages[id]}` : `${base}/packages/${id}.zip`;
    first[id] = { Version: 1, Zip_Link: pkg };
    if (digests) first[id].Sha256 = digests[id];
    second[id] = { Zip_Link: site ? pkg : `${base}/mirror2/packages/${id}.zip` };
    third[id] = { Zip_Link: site ? pkg : `${base}/mirror3/packages/${id}.zip` };
  }
  const more = {};
  apps.forEach((app, i) => {
    const k = i + 1;
    const icon = site ? site.icons[i] : `app${k}.png`;
    more[`Game${k}`] = [app.name, `${base}/icons/${icon}`, `${base}/apps/app${k}.html`];
  });
  return { games, first, second, third, more };
}

function writeFile(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

function json(value) {
  return JSON.stringify(value, null, 2) + '\n';
}

// The cache rules of a static-host folder, one "PATH  Cache-Control" a line, the first match winning ("/dir/*"
// a prefix, "*" anything). The content server applies this file; packaging/nginx/quillmoor-site.conf says
// the same for nginx.
export function cacheRules() {
  return [
    '# How to cache this folder on any static host, object store or CDN (written by games/tools/package.mjs).',
    '# Packages and pictures are named after their content: a changed one is a new name, so keep them for ever.',
    '# The configuration names them and changes in place: a short max-age, then revalidate (ETag, 304).',
    '# The house-ad files (/ads/, served by the content server with the push stream) are short-lived too.',
    '# PATH                 Cache-Control',
    `/packages/*            ${FOREVER}`,
    `/icons/*               ${FOREVER}`,
    `/remote-config.json    ${SHORT}`,
    `/ads/*                 ${SHORT}`,
    `*                      ${SHORT}`,
    '',
  ].join('\n');
}

// The settings the page's shell hands the hub, as a script's object literal (no "<" in it, so it cannot end
// the script element): its content where the folder is served (what the content server fills in for its
// own address).
export function pageSettings(base) {
  return JSON.stringify({ content_base_url: base, remote_config_url: `${base}/remote-config.json`,
                          spreadsheet_url: base }).replace(/</g, '\\u003c');
}

// The page folder's shell, refused before anything is written when it is missing or has no place for the
// settings.
function pageShell(from) {
  const shell = path.join(from, 'index.html');
  if (!fs.existsSync(shell)) throw new Error(`${from} holds no page (index.html): build the web preset first`);
  const text = fs.readFileSync(shell, 'utf8');
  if (!text.includes(SETTINGS_MARK)) throw new Error(`${shell} has no ${SETTINGS_MARK} for the settings`);
  return text;
}

// Copies the web build's page folder (`from`) to `to`, its shell (`shell`) with the settings filled in for
// `base`, and writes the compressed copies of its files (taking the build's own where they are current).
function sitePage(from, shell, to, base, log) {
  const copy = (rel) => {
    for (const entry of fs.readdirSync(path.join(from, rel), { withFileTypes: true })) {
      const name = path.join(rel, entry.name);
      // Copies are made again below; hidden files are no part of the page.
      if (entry.name.startsWith('.') || /\.(gz|br)$/.test(entry.name)) continue;
      if (entry.isDirectory()) copy(name);
      else if (entry.isFile()) writeFile(path.join(to, name), fs.readFileSync(path.join(from, name)));
    }
  };
  copy('');
  writeFile(path.join(to, 'index.html'),
            shell.replace(SETTINGS_MARK, () => `<script>Module.qmSettings = ${pageSettings(base)};</script>`));
  return precompress(to, { reuse: (file) => path.join(from, path.relative(to, file)), log });
}

export function build({ out, base = DEFAULT_BASE, site = false, web = null, log = () => {} }) {
  const kinds = loadKinds();
  const levels = loadLevels();
  const apps = JSON.parse(fs.readFileSync(path.join(CONTENT_DIR, 'apps.json'), 'utf8')).apps;
  const shell = site && web ? pageShell(web) : null;
  if (apps.length !== 6) throw new Error('content/apps.json must list six promoted apps');

  fs.mkdirSync(out, { recursive: true });
  for (const name of new Set([...OUTPUTS, ...SITE_OUTPUTS])) fs.rmSync(path.join(out, name), { recursive: true, force: true });

  const digests = {};
  const names = { packages: {}, icons: [] };
  for (const level of levels) {
    const solution = solutionFor(kinds, level);
    const files = pageFiles(level, solution);
    const id = `Game${level.level}`;
    const zip = writeZip(files);
    digests[id] = sha256(zip);
    names.packages[id] = site ? contentName(`${id}-v1`, '.zip', zip) : `${id}.zip`;
    writeFile(path.join(out, 'packages', names.packages[id]), zip);
    for (const f of files) writeFile(path.join(out, 'pages', id, ...f.name.split('/')), f.data);
    log(`${id}: ${level.name} (${level.kind}), solved in ${solution.moves.length}${solution.optimal ? ' (fewest)' : ''}`);
  }

  apps.forEach((app, i) => {
    const k = i + 1;
    const png = encodePng(ICON_SIZE, ICON_SIZE, renderIcon(app.art));
    names.icons.push(site ? contentName(`app${k}`, '.png', png) : `app${k}.png`);
    writeFile(path.join(out, 'icons', names.icons[i]), png);
    writeFile(path.join(out, 'apps', `app${k}.html`), appPage(app, names.icons[i]));
  });

  const online = catalogue(levels, apps, base, digests, site ? names : null);
  const config = {
    Games_Json: online.games,
    Main_RV_Ad: 'neta',
    Main_Bta_Ad: 'neta',
    First_Zip: online.first,
    Second_Zip: online.second,
    Third_Zip: online.third,
    update_version: 0,
    must_update_version: 0,
    Moregames_Json: online.more,
  };
  writeFile(path.join(out, 'remote-config.json'), json(config));
  if (site) {
    writeFile(path.join(out, CACHE_RULES), cacheRules());
    if (web) {
      const page = sitePage(web, shell, path.join(out, 'web'), base, log);
      log(`web: the page, ${page.copies} compressed copies of its ${page.files} files`);
    }
    return { levels: levels.length };
  }

  const offline = catalogue(levels, apps, OFFLINE_BASE);
  writeFile(path.join(out, 'offline', 'Json_Text.json'), json(offline.games));
  writeFile(path.join(out, 'offline', 'Moregames_Text.json'), json(offline.more));
  return { levels: levels.length };
}

// Every file under `dir`, as package entries in name order (so the output does not depend on the disk).
function folderFiles(dir) {
  const files = [];
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const name = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(name);
      else if (entry.isFile()) files.push({ name, data: fs.readFileSync(path.join(dir, name)) });
      // links and the like are no part of a game page
    }
  };
  walk('');
  return files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// The page at the top of a package whose game's page lies below it: it goes on to that page, keeping the
// query and fragment the hub opened it with.
function forwardingPage(page, name) {
  const address = page.split('/').map(encodeURIComponent).join('/');
  return '<!doctype html>\n<html><head><meta charset="utf-8"><title>' + escapeHtml(name) + '</title>\n' +
    '<script>location.replace(' + JSON.stringify(address).replace(/</g, '\\u003c') +
    ' + location.search + location.hash);</script>\n' +
    '</head><body><a href="' + escapeHtml(address) + '">' + escapeHtml(name) + '</a></body></html>\n';
}

// A --page given as the path of a file of the folder, below its top: "dist/index.html".
function pagePath(files, dir, page) {
  const clean = String(page).replace(/\\/g, '/').replace(/^(\.\/)+/, '');
  if (!clean || clean.startsWith('/') || clean.split('/').some((p) => p === '..' || p === '.' || p === ''))
    throw new Error(`--page ${page}: a path inside ${dir}, such as dist/index.html`);
  if (!files.some((f) => f.name === clean)) throw new Error(`${dir} has no ${clean}`);
  return clean;
}

export function wrap({ out, dir, level, name, page = null }) {
  const configFile = path.join(out, 'remote-config.json');
  if (!fs.existsSync(configFile)) throw new Error(`no content tree in ${out}: build it first`);
  const files = folderFiles(dir);
  const top = files.some((f) => f.name === 'index.html');
  const start = page === null ? 'index.html' : pagePath(files, dir, page);
  if (start !== 'index.html') {
    if (top) throw new Error(`${dir} has an index.html at its top already: it is the page the hub opens (leave out --page)`);
    files.push({ name: 'index.html', data: Buffer.from(forwardingPage(start, name)) });
    files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  } else if (!top) {
    throw new Error(`${dir} has no index.html at its top (name the page with --page PATH)`);
  }
  const hasBuild = files.some((f) => f.name.startsWith('Build/'));
  const zip = writeZip(files, { emptyFolders: hasBuild ? [] : ['Build/'] });

  const id = `Game${level}`;
  const config = JSON.parse(fs.readFileSync(configFile, 'utf8'));
  if (!config.Games_Json?.[id] || !config.First_Zip?.[id]) throw new Error(`the content tree has no ${id}`);
  const first = config.First_Zip[id];
  first.Version = (Number(first.Version) || 0) + 1;
  first.Sha256 = sha256(zip);
  // A static-host folder gets a new name for the new package, and its three addresses name it; the old
  // package goes, so the folder holds what the configuration names.
  const site = fs.existsSync(path.join(out, CACHE_RULES));
  if (site) {
    const oldName = String(first.Zip_Link).split('/').pop();
    const newName = contentName(`${id}-v${first.Version}`, '.zip', zip);
    for (const key of ['First_Zip', 'Second_Zip', 'Third_Zip']) {
      const entry = config[key]?.[id];
      if (entry && typeof entry.Zip_Link === 'string' && entry.Zip_Link.endsWith(`/${oldName}`))
        entry.Zip_Link = entry.Zip_Link.slice(0, -oldName.length) + newName;
    }
    writeFile(path.join(out, 'packages', newName), zip);
    if (/^[\w.-]+$/.test(oldName) && oldName !== newName) fs.rmSync(path.join(out, 'packages', oldName), { force: true });
  } else {
    writeFile(path.join(out, 'packages', `${id}.zip`), zip);
  }
  fs.rmSync(path.join(out, 'pages', id), { recursive: true, force: true });
  for (const f of files) writeFile(path.join(out, 'pages', id, ...f.name.split('/')), f.data);

  config.Games_Json[id].Game_Name = name;
  writeFile(configFile, json(config));
  const offlineFile = path.join(out, 'offline', 'Json_Text.json');
  if (fs.existsSync(offlineFile)) {
    const offline = JSON.parse(fs.readFileSync(offlineFile, 'utf8'));
    if (offline[id]) offline[id].Game_Name = name;
    writeFile(offlineFile, json(offline));
  }
  return { id, version: first.Version, files: files.length };
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const opts = parseArgs(process.argv.slice(2));
  try {
    if (opts.wrap !== null) {
      const done = wrap({ out: opts.out, dir: opts.wrap, level: opts.level, name: opts.name, page: opts.page });
      process.stdout.write(`${done.id}: ${opts.name}, ${done.files} files, version ${done.version}\n`);
    } else {
      build({ out: opts.out, base: opts.base, site: opts.site, web: opts.web,
              log: (line) => process.stdout.write(line + '\n') });
    }
  } catch (e) {
    process.stderr.write(`package: ${e.message}\n`);
    process.exit(1);
  }
}
