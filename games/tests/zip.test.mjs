// The ZIP writer, read back by our own strict reader (and by unzip -t where the machine has it), and the
// PNG writer, decoded chunk by chunk.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { writeZip } from '../tools/zip.mjs';
import { encodePng } from '../tools/png.mjs';
import { crc32 } from '../tools/crc32.mjs';
import { readZip, readPng } from './helpers/readers.mjs';

const sample = [
  { name: 'index.html', data: Buffer.from('<!doctype html>\n'.repeat(40)) },
  { name: 'Build/runtime.js', data: Buffer.from('console.log(1);\n'.repeat(100)) },
  { name: 'Build/tiny.txt', data: Buffer.from('x') },
  { name: 'Build/empty.txt', data: Buffer.alloc(0) },
  { name: 'Build/deep/noise.bin', data: Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 7919) % 251)) },
  { name: 'other/a.txt', data: Buffer.from('a') },
];

test('crc32 matches the published check value', () => {
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926);
  assert.equal(crc32(Buffer.alloc(0)), 0);
});

test('zip: every entry reads back with its data, size and CRC intact', () => {
  const entries = readZip(writeZip(sample));
  const files = entries.filter((e) => !e.dir);
  assert.deepEqual(files.map((e) => e.name), sample.map((f) => f.name));
  files.forEach((e, i) => assert.ok(e.data.equals(sample[i].data), e.name));
  assert.ok(files.some((e) => e.method === 8), 'compressible files are deflated');
  assert.equal(files.find((e) => e.name === 'Build/tiny.txt').method, 0, 'stored when deflate would grow it');
});

test('zip: each folder has its own entry, before anything inside it', () => {
  const entries = readZip(writeZip(sample));
  const folders = entries.filter((e) => e.dir).map((e) => e.name);
  assert.deepEqual(folders.sort(), ['Build/', 'Build/deep/', 'other/']);
  entries.forEach((e, i) => {
    const parts = e.name.replace(/\/$/, '').split('/');
    for (let k = 1; k < parts.length; k++) {
      const parent = parts.slice(0, k).join('/') + '/';
      const at = entries.findIndex((x) => x.name === parent);
      assert.ok(at >= 0 && at < i, `${parent} must come before ${e.name}`);
    }
  });
  const dir = entries.find((e) => e.name === 'Build/');
  assert.equal(dir.data.length, 0);
  assert.equal(dir.external >>> 16 & 0o170000, 0o040000, 'folder entries carry the folder mode');
  assert.equal(dir.external & 0x10, 0x10, 'and the DOS folder attribute');
});

test('zip: same input, same bytes; one fixed timestamp', () => {
  const a = writeZip(sample), b = writeZip(sample);
  assert.ok(a.equals(b));
  const dates = new Set(readZip(a).map((e) => `${e.date}:${e.time}`));
  assert.equal(dates.size, 1);
});

test('zip: names that could escape the unpack folder are refused', () => {
  for (const name of ['/etc/passwd', '../up.txt', 'a/../../b', 'a\\b', './x', '', 'ok/', 'caf\u00e9.txt']) {
    assert.throws(() => writeZip([{ name, data: Buffer.from('x') }]), /zip:/, JSON.stringify(name));
  }
  assert.throws(() => writeZip([{ name: 'a', data: Buffer.from('1') }, { name: 'a', data: Buffer.from('2') }]), /duplicate/);
});

test('zip: unzip -t accepts the archive when unzip is installed', (t) => {
  const probe = spawnSync('unzip', ['-v'], { encoding: 'utf8' });
  if (probe.error) {
    t.skip('unzip is not installed');
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-zip-'));
  const file = path.join(dir, 'sample.zip');
  fs.writeFileSync(file, writeZip(sample));
  const run = spawnSync('unzip', ['-t', file], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /No errors detected/);
});

test('png: chunks carry valid CRCs and the pixels come back unchanged', () => {
  const w = 3, h = 2;
  const rgba = Buffer.from([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0]);
  const chunks = readPng(encodePng(w, h, rgba));
  assert.deepEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
  const ihdr = chunks[0].data;
  assert.deepEqual([ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9]], [w, h, 8, 6]);
  const raw = zlib.inflateSync(chunks[1].data);
  assert.equal(raw.length, h * (1 + w * 4));
  for (let y = 0; y < h; y++) {
    assert.equal(raw[y * (1 + w * 4)], 0, 'filter byte');
    assert.ok(raw.subarray(y * (1 + w * 4) + 1, (y + 1) * (1 + w * 4)).equals(rgba.subarray(y * w * 4, (y + 1) * w * 4)));
  }
  assert.throws(() => encodePng(2, 2, Buffer.alloc(3)), /does not match/);
});
