#!/usr/bin/env node
// Writes the compressed copies of a folder's files that a server sends as they are: "FILE.gz" (Debian's
// gzip -9, no name or time in it) and "FILE.br" (Debian's brotli -q 11) beside every file of a kind that
// compresses (text, the page's code and packed assets), when the copy is worth its keep. nginx's
// gzip_static and brotli_static and the content server send these, so a server compresses nothing while it
// serves, and an encoded answer is a file with its own tag and ranges like any other.
//   node games/tools/precompress.mjs DIR
// The copies are the same bytes on every run. A copy that is not worth it (or cannot be made: no brotli
// tool) is removed, so that no copy of an earlier version of its file is left to be sent.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

// What compresses: documents, code and the page's packed assets (not ZIPs, pictures or other copies).
const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.json', '.webmanifest', '.svg', '.txt', '.wasm',
                              '.data']);
// A copy is kept only when it saves at least this share of the file: a request for it costs a look-up, and
// nearly incompressible bytes would come out larger.
const WORTH = 0.9;
const CODINGS = [
  { ext: '.gz', tool: 'gzip', args: ['-9', '-n', '-c'] },
  { ext: '.br', tool: 'brotli', args: ['-q', '11', '-c'] },
];

function toolThere(tool) {
  try {
    execFileSync(tool, ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

export function compressible(name) {
  return COMPRESSIBLE.has(path.extname(name).toLowerCase());
}

// Every regular file under `dir` that compresses, by full path, in name order. Copies whose file is gone
// are removed on the way: a static host would send one for a request of the missing file.
function filesOf(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesOf(full));
    else if (entry.isFile() && compressible(entry.name)) out.push(full);
    else if (CODINGS.some((c) => entry.name.endsWith(c.ext)) && compressible(entry.name.replace(/\.[^.]+$/, '')) &&
             !fs.existsSync(full.replace(/\.[^.]+$/, ''))) fs.rmSync(full, { force: true });
  }
  return out;
}

function newerOrSame(copy, file) {
  try {
    return fs.statSync(copy).mtimeMs >= fs.statSync(file).mtimeMs;
  } catch {
    return false;
  }
}

// Writes the copies of every compressible file under `dir`. `reuse(file)`, when given, may name a folder
// holding a current copy made before (FILE.gz beside the same file elsewhere, at least as new as it): its
// bytes are taken rather than compressed again. `log` is told of a coding left out. Returns
// { files, copies }.
export function precompress(dir, { reuse = null, log = () => {} } = {}) {
  const usable = CODINGS.filter((c) => {
    if (toolThere(c.tool)) return true;
    log(`precompress: ${c.tool} is not installed (scripts/setup installs it): no ${c.ext} copies`);
    return false;
  });
  let copies = 0;
  const files = filesOf(dir);
  for (const file of files) {
    const size = fs.statSync(file).size;
    for (const coding of CODINGS) {
      const target = file + coding.ext;
      let bytes = null;
      if (usable.includes(coding) && size > 0) {
        const earlier = reuse ? reuse(file) : null;
        bytes = earlier && newerOrSame(earlier + coding.ext, earlier) && sameBytes(earlier, file)
          ? fs.readFileSync(earlier + coding.ext)
          : execFileSync(coding.tool, [...coding.args, file], { maxBuffer: 1 << 30 });
      }
      if (bytes && bytes.length <= size * WORTH) {
        fs.writeFileSync(target, bytes);
        copies++;
      } else {
        fs.rmSync(target, { force: true });
      }
    }
  }
  return { files: files.length, copies };
}

function sameBytes(a, b) {
  const sa = fs.statSync(a), sb = fs.statSync(b);
  return sa.size === sb.size && fs.readFileSync(a).equals(fs.readFileSync(b));
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const dir = process.argv[2];
  if (!dir || process.argv.length > 3 || !fs.statSync(dir, { throwIfNoEntry: false })?.isDirectory()) {
    process.stderr.write('usage: node games/tools/precompress.mjs DIR\n');
    process.exit(2);
  }
  const done = precompress(dir, { log: (line) => process.stderr.write(line + '\n') });
  process.stdout.write(`precompress: ${done.copies} copies of ${done.files} files in ${dir}\n`);
}
