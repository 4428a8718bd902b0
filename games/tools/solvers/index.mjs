// One solver per puzzle kind, each returning { moves, optimal, ... } or null when the level has no solution.
import * as lightsout from './lightsout.mjs';
import * as slide from './slide.mjs';
import * as pipes from './pipes.mjs';
import * as nonogram from './nonogram.mjs';
import * as sokoban from './sokoban.mjs';

export const solvers = { lightsout, slide, pipes, nonogram, sokoban };

export function solveLevel(kinds, level) {
  const kind = kinds[level.kind];
  if (!kind) throw new Error(`level ${level.level}: unknown kind ${level.kind}`);
  return solvers[level.kind].solve(kind, kind.create(level.board));
}
