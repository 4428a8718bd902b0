// Draws the hub's icon for the browser runner's web app manifest, where the build has no cairo: the same
// picture as make_icon.cpp (the level screen's logo, a dark star on a teal disc, the star drawn as the
// scene's "star" shape: its outline filled and stroked 1.2 wide in a 24-unit box), as a square PNG.
//   node web_icon.mjs SIZE FILE
import fs from 'node:fs';

import { encodePng } from '../games/tools/png.mjs';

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
const pixels = Buffer.alloc(size * size * 4);
for (let y = 0; y < size; y++) {
  for (let x = 0; x < size; x++) {
    let inDisc = 0, onStar = 0;
    for (let sy = 0; sy < samples; sy++)
      for (let sx = 0; sx < samples; sx++) {
        const px = x + (sx + 0.5) / samples, py = y + (sy + 0.5) / samples;
        if (Math.hypot(px - size / 2, py - size / 2) > r) continue;
        inDisc++;
        if (inStar(px, py)) onStar++;
      }
    const all = samples * samples, at = (y * size + x) * 4;
    for (let c = 0; c < 3; c++)
      pixels[at + c] = inDisc ? Math.round((disc[c] * (inDisc - onStar) + star[c] * onStar) / inDisc) : 0;
    pixels[at + 3] = Math.round(255 * inDisc / all);
  }
}
fs.writeFileSync(file, encodePng(size, size, pixels));
