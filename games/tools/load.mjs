// Loads the page scripts (classic scripts that register on globalThis.QM) into node, so the packager and the
// tests run exactly the code the browser runs instead of a module-system twin of it.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

export const GAMES_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const KIND_IDS = ['lightsout', 'slide', 'pipes', 'nonogram', 'sokoban'];

const loaded = new Set();

export function loadScript(file) {
  const abs = path.resolve(GAMES_DIR, file);
  if (!loaded.has(abs)) {
    vm.runInThisContext(fs.readFileSync(abs, 'utf8'), { filename: abs });
    loaded.add(abs);
  }
  return globalThis.QM;
}

export function loadKinds() {
  for (const id of KIND_IDS) loadScript(`kinds/${id}.js`);
  return globalThis.QM.kinds;
}

export function loadLevels() {
  const dir = path.join(GAMES_DIR, 'levels');
  const levels = [];
  for (let n = 1; n <= 25; n++) {
    const file = path.join(dir, `level${String(n).padStart(2, '0')}.json`);
    const level = JSON.parse(fs.readFileSync(file, 'utf8'));
    if (level.level !== n) throw new Error(`${file}: holds level ${level.level}`);
    levels.push(level);
  }
  return levels;
}
