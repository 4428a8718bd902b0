// Promotion icons: flat geometric art on a rounded tile, drawn by testing each pixel against simple shapes
// with 4x4 supersampling for smooth edges. No text, so nothing needs a font.
const SIZE = 192;
const NAVY = [22, 36, 52];
const DEEP = [14, 24, 36];
const AMBER = [245, 196, 106];
const TEAL = [92, 195, 180];
const TEAL_DEEP = [47, 143, 133];
const ROSE = [232, 138, 120];
const MIST = [228, 236, 242];

const circle = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const ring = (cx, cy, r0, r1) => (x, y) => {
  const d = (x - cx) ** 2 + (y - cy) ** 2;
  return d >= r0 * r0 && d <= r1 * r1;
};
const box = (x0, y0, x1, y1, rad) => (x, y) => {
  const qx = Math.max(x0 + rad - x, 0, x - (x1 - rad));
  const qy = Math.max(y0 + rad - y, 0, y - (y1 - rad));
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 && qx * qx + qy * qy <= rad * rad;
};
const polygon = (pts) => (x, y) => {
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i], [xj, yj] = pts[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
};
const wave = (base, amp, freq, phase, width) => (x, y) => Math.abs(y - (base + amp * Math.sin(freq * x + phase))) <= width;
const minus = (a, b) => (x, y) => a(x, y) && !b(x, y);

// Each design: a background gradient pair and shapes painted in order (coordinates 0..1).
const DESIGNS = {
  waves: {
    sky: [[28, 52, 74], NAVY],
    shapes: [
      [circle(0.68, 0.34, 0.14), AMBER],
      [wave(0.56, 0.035, 12, 0, 0.035), TEAL],
      [wave(0.68, 0.035, 12, 1.6, 0.035), TEAL_DEEP],
      [wave(0.8, 0.035, 12, 3.2, 0.035), TEAL],
    ],
  },
  embers: {
    sky: [[52, 34, 40], DEEP],
    shapes: [
      [circle(0.5, 0.52, 0.32), ROSE],
      [circle(0.5, 0.56, 0.22), AMBER],
      [circle(0.5, 0.6, 0.11), MIST],
      [circle(0.28, 0.26, 0.05), AMBER],
      [circle(0.75, 0.22, 0.035), ROSE],
    ],
  },
  chevrons: {
    sky: [[30, 58, 70], NAVY],
    shapes: [0, 1, 2].map((k) => {
      const y = 0.3 + k * 0.17;
      return [
        polygon([[0.2, y + 0.2], [0.5, y], [0.8, y + 0.2], [0.8, y + 0.29], [0.5, y + 0.09], [0.2, y + 0.29]]),
        [AMBER, TEAL, TEAL_DEEP][k],
      ];
    }),
  },
  diamonds: {
    sky: [[40, 44, 70], DEEP],
    shapes: [
      [polygon([[0.5, 0.14], [0.86, 0.5], [0.5, 0.86], [0.14, 0.5]]), TEAL_DEEP],
      [polygon([[0.5, 0.26], [0.74, 0.5], [0.5, 0.74], [0.26, 0.5]]), NAVY],
      [polygon([[0.5, 0.34], [0.66, 0.5], [0.5, 0.66], [0.34, 0.5]]), AMBER],
      [circle(0.5, 0.5, 0.05), MIST],
    ],
  },
  grid: {
    sky: [[26, 56, 48], DEEP],
    shapes: [].concat(
      ...[0, 1, 2].map((r) =>
        [0, 1, 2].map((c) => {
          const x = 0.2 + c * 0.21, y = 0.2 + r * 0.21;
          const color = r === c ? AMBER : (r + c) % 2 ? TEAL_DEEP : TEAL;
          return [box(x, y, x + 0.18, y + 0.18, 0.04), color];
        })
      )
    ),
  },
  hills: {
    sky: [[34, 40, 78], NAVY],
    shapes: [
      [minus(circle(0.7, 0.3, 0.12), circle(0.75, 0.26, 0.11)), AMBER],
      [circle(0.3, 0.24, 0.02), MIST],
      [circle(0.44, 0.16, 0.015), MIST],
      [polygon([[0.05, 0.86], [0.36, 0.42], [0.66, 0.86]]), TEAL_DEEP],
      [polygon([[0.34, 0.86], [0.64, 0.52], [0.95, 0.86]]), TEAL],
      [box(0.0, 0.82, 1.0, 1.0, 0), [24, 64, 80]],
    ],
  },
};

export const ICON_SIZE = SIZE;

export function renderIcon(art) {
  const design = DESIGNS[art];
  if (!design) throw new Error(`icons: no design named ${art}`);
  const tile = box(0.02, 0.02, 0.98, 0.98, 0.2);
  const out = Buffer.alloc(SIZE * SIZE * 4);
  const S = 4;
  for (let py = 0; py < SIZE; py++) {
    for (let px = 0; px < SIZE; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < S; sy++) {
        for (let sx = 0; sx < S; sx++) {
          const x = (px + (sx + 0.5) / S) / SIZE;
          const y = (py + (sy + 0.5) / S) / SIZE;
          if (!tile(x, y)) continue;
          const [top, bottom] = design.sky;
          let c = top.map((v, i) => v + (bottom[i] - v) * y);
          for (const [shape, color] of design.shapes) if (shape(x, y)) c = color;
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const o = (py * SIZE + px) * 4;
      // Colour is averaged over covered samples only; alpha carries the coverage.
      out[o] = a ? Math.round(r / a) : 0;
      out[o + 1] = a ? Math.round(g / a) : 0;
      out[o + 2] = a ? Math.round(b / a) : 0;
      out[o + 3] = Math.round((255 * a) / (S * S));
    }
  }
  return out;
}
