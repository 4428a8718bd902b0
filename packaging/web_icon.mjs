// Draws the hub's icon for the browser runner's web app manifest, where the build has no cairo: the same
// picture as make_icon.cpp (the level screen's logo, a dark star on a teal disc, the star drawn as the
// scene's "star" shape: its outline filled and stroked 1.2 wide in a 24-unit box), as a square PNG.
//   node web_icon.mjs SIZE FILE
import fs from 'node:fs';
import zlib from 'node:zlib';

const size = Number(process.argv[2]);
const file = process.argv[3];
if (!(size >= 16 && size <= 1024) || !file) {
  console.error('usage: node web_icon.mjs SIZE FILE (SIZE from 16 to 1024)');
  process.exit(2);
}

const r = size * 0.46, starSide = r * 2 * 50 / 80, unit = starSide / 24;
const left = size / 2 - starSide / 2, top = size / 2 - starSide / 2;
// The shape's ten corners in its box (y down, its point up), in pixels.
const corners = [];
for (let i = 0; i < 10; i++) {
  const radius = i % 2 === 0 ? 10.5 : 4.4, a = (-90 + i * 36) * Math.PI / 180;
  corners.push([left + (12 + radius * Math.cos(a)) * unit, top + (12.8 + radius * Math.sin(a)) * unit]);
}
function inStar(x, y) {
  let inside = false;
  for (let i = 0, j = corners.length - 1; i < corners.length; j = i++) {
    const [xi, yi] = corners[i], [xj, yj] = corners[j];
    if ((yi > y) !== (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    // Within half the stroke of an edge.
    const dx = xj - xi, dy = yj - yi, t = Math.max(0, Math.min(1, ((x - xi) * dx + (y - yi) * dy) / (dx * dx + dy * dy)));
    if (Math.hypot(x - xi - t * dx, y - yi - t * dy) <= 0.6 * unit) return true;
  }
  return inside;
}

const disc = [0x2e, 0xc4, 0xb6], star = [0x0b, 0x1d, 0x2c], samples = 4;
const rows = Buffer.alloc(size * (size * 4 + 1));
for (let y = 0; y < size; y++) {
  rows[y * (size * 4 + 1)] = 0;  // no filter
  for (let x = 0; x < size; x++) {
    let inDisc = 0, onStar = 0;
    for (let sy = 0; sy < samples; sy++)
      for (let sx = 0; sx < samples; sx++) {
        const px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
        if (Math.hypot(px - size / 2, py - size / 2) > r) continue;
        inDisc++;
        if (inStar(px, py)) onStar++;
      }
    const all = samples * samples, at = y * (size * 4 + 1) + 1 + x * 4;
    for (let c = 0; c < 3; c++)
      rows[at + c] = inDisc ? Math.round((disc[c] * (inDisc - onStar) + star[c] * onStar) / inDisc) : 0;
    rows[at + 3] = Math.round(255 * inDisc / all);
  }
}

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, sum]);
}
const header = Buffer.alloc(13);
header.writeUInt32BE(size, 0);
header.writeUInt32BE(size, 4);
header[8] = 8;  // bits per channel
header[9] = 6;  // RGBA
fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
