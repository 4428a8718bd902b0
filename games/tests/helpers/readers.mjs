// Small, strict readers for what the packager writes. The ZIP reader walks the central directory, checks each
// local header against it, inflates the data and verifies sizes and CRC-32; the PNG reader checks every
// chunk's CRC and returns the chunks.
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { crc32 } from '../../tools/crc32.mjs';

export function readZip(buf) {
  let end = -1;
  for (let i = buf.length - 22; i >= Math.max(0, buf.length - 22 - 0xffff); i--) {
    if (buf.readUInt32LE(i) === 0x06054b50) { end = i; break; }
  }
  if (end < 0) throw new Error('no end-of-central-directory record');
  const count = buf.readUInt16LE(end + 10);
  if (buf.readUInt16LE(end + 8) !== count) throw new Error('entry counts disagree');
  const cdSize = buf.readUInt32LE(end + 12);
  const cdOffset = buf.readUInt32LE(end + 16);
  if (cdOffset + cdSize !== end) throw new Error('central directory does not end at the end record');
  const entries = [];
  let p = cdOffset;
  for (let k = 0; k < count; k++) {
    if (buf.readUInt32LE(p) !== 0x02014b50) throw new Error(`bad central header ${k}`);
    const method = buf.readUInt16LE(p + 10);
    const time = buf.readUInt16LE(p + 12);
    const date = buf.readUInt16LE(p + 14);
    const crc = buf.readUInt32LE(p + 16);
    const csize = buf.readUInt32LE(p + 20);
    const usize = buf.readUInt32LE(p + 24);
    const nlen = buf.readUInt16LE(p + 28);
    const xlen = buf.readUInt16LE(p + 30);
    const clen = buf.readUInt16LE(p + 32);
    const external = buf.readUInt32LE(p + 38);
    const offset = buf.readUInt32LE(p + 42);
    const name = buf.toString('latin1', p + 46, p + 46 + nlen);
    p += 46 + nlen + xlen + clen;

    if (buf.readUInt32LE(offset) !== 0x04034b50) throw new Error(`${name}: bad local header`);
    const lnlen = buf.readUInt16LE(offset + 26);
    const lxlen = buf.readUInt16LE(offset + 28);
    const lname = buf.toString('latin1', offset + 30, offset + 30 + lnlen);
    if (lname !== name) throw new Error(`${name}: local header names ${lname}`);
    for (const [at, want, what] of [[8, method, 'method'], [14, crc, 'crc'], [18, csize, 'compressed size'], [22, usize, 'size']]) {
      const got = at === 8 ? buf.readUInt16LE(offset + at) : buf.readUInt32LE(offset + at);
      if (got !== want) throw new Error(`${name}: local ${what} ${got} != central ${want}`);
    }
    const start = offset + 30 + lnlen + lxlen;
    const raw = buf.subarray(start, start + csize);
    let data;
    if (method === 0) data = Buffer.from(raw);
    else if (method === 8) data = zlib.inflateRawSync(raw);
    else throw new Error(`${name}: unsupported method ${method}`);
    if (data.length !== usize) throw new Error(`${name}: size ${data.length} != ${usize}`);
    if (crc32(data) !== crc) throw new Error(`${name}: CRC mismatch`);
    entries.push({ name, dir: name.endsWith('/'), data, method, time, date, external, offset });
  }
  return entries;
}

export function readPng(buf) {
  assert.ok(buf.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), 'signature');
  const chunks = [];
  for (let p = 8; p < buf.length;) {
    const len = buf.readUInt32BE(p);
    const type = buf.toString('ascii', p + 4, p + 8);
    const data = buf.subarray(p + 8, p + 8 + len);
    assert.equal(buf.readUInt32BE(p + 8 + len), crc32(buf.subarray(p + 4, p + 8 + len)), `${type} CRC`);
    chunks.push({ type, data });
    p += 12 + len;
  }
  return chunks;
}
