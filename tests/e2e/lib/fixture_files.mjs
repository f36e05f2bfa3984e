// Files the end-to-end tests lay out in the test's home and system root before the program starts.
import { closeSync, mkdirSync, openSync, truncateSync, writeFileSync, writeSync } from 'node:fs';
import path from 'node:path';

// Writes `content` to `file`, making its folders.
export function put(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

// A sparse file of `bytes`, so that it costs no disk; `marker` at its start shows that the bytes
// moved whole.
export function sparse(file, bytes, marker = 'x') {
  mkdirSync(path.dirname(file), { recursive: true });
  const fd = openSync(file, 'w');
  writeSync(fd, marker);
  closeSync(fd);
  truncateSync(file, bytes);
}
