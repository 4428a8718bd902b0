// Minimal ZIP writer: deflated (or stored, when deflate does not help) files, folder entries ending in "/",
// one fixed timestamp so the same input always gives the same bytes. Every folder gets its own entry, placed
// before the first entry inside it, because unpackers that create folders as they meet them need that order.
import zlib from 'node:zlib';
import { crc32 } from './crc32.mjs';

// 2025-01-01 00:00:00 in MS-DOS form.
const DOS_DATE = ((2025 - 1980) << 9) | (1 << 5) | 1;
const DOS_TIME = 0;
const UNIX_DIR = 0o040755;
const UNIX_FILE = 0o100644;
const DOS_DIR_ATTR = 0x10;

function checkName(name) {
  if (!name || name.startsWith('/') || name.includes('\\') || name.split('/').some((p) => p === '..' || p === '.')) {
    throw new Error(`zip: refusing entry name ${JSON.stringify(name)}`);
  }
  if (!/^[\x20-\x7e]+$/.test(name)) throw new Error(`zip: entry names are kept to printable ASCII: ${name}`);
}

// files: [{ name: "Build/runtime.js", data: Buffer }] in the order they should appear. Every folder on a
// file's path gets its entry before the file; `emptyFolders` (names ending in "/") come first, for folders
// that hold no file.
export function writeZip(files, { emptyFolders = [] } = {}) {
  const entries = [];
  const folders = new Set();
  const seen = new Set();
  for (const dir of emptyFolders) {
    checkName(dir.replace(/\/$/, ''));
    if (!dir.endsWith('/') || dir.slice(0, -1).includes('/')) throw new Error(`zip: not a top-level folder: ${dir}`);
    folders.add(dir);
    entries.push({ name: dir, dir: true, data: Buffer.alloc(0) });
  }
  for (const f of files) {
    checkName(f.name);
    if (f.name.endsWith('/')) throw new Error('zip: folders are added from the file paths, not given');
    if (seen.has(f.name)) throw new Error(`zip: duplicate entry ${f.name}`);
    seen.add(f.name);
    const parts = f.name.split('/');
    for (let i = 1; i < parts.length; i++) {
      const dir = parts.slice(0, i).join('/') + '/';
      if (!folders.has(dir)) {
        folders.add(dir);
        entries.push({ name: dir, dir: true, data: Buffer.alloc(0) });
      }
    }
    entries.push({ name: f.name, dir: false, data: Buffer.from(f.data) });
  }

  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name, 'ascii');
    const crc = e.dir ? 0 : crc32(e.data);
    let method = 0;
    let body = e.data;
    if (!e.dir && e.data.length) {
      const packed = zlib.deflateRawSync(e.data, { level: 9 });
      if (packed.length < e.data.length) {
        method = 8;
        body = packed;
      }
    }
    const needed = method === 8 ? 20 : 10;

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(needed, 4);
    local.writeUInt16LE(0, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt16LE(DOS_TIME, 10);
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(e.data.length, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, name, body);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE((3 << 8) | 20, 4);
    central.writeUInt16LE(needed, 6);
    central.writeUInt16LE(0, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt16LE(DOS_TIME, 12);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(e.data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(0, 30);
    central.writeUInt16LE(0, 32);
    central.writeUInt16LE(0, 34);
    central.writeUInt16LE(0, 36);
    central.writeUInt32LE((((e.dir ? UNIX_DIR : UNIX_FILE) << 16) | (e.dir ? DOS_DIR_ATTR : 0)) >>> 0, 38);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);

    offset += local.length + name.length + body.length;
  }
  if (entries.length > 0xffff || offset > 0xffffffff) throw new Error('zip: too large for the classic format');
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(0, 4);
  end.writeUInt16LE(0, 6);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  end.writeUInt16LE(0, 20);
  return Buffer.concat([...locals, cd, end]);
}
