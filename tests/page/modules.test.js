'use strict';
// The page modules as written: each view keeps its names to itself and reaches the others only
// through what core.js registers and exports.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const DIR = path.join(__dirname, '..', '..', 'frontend', 'js');

// What a module puts at the top level of the joined script: its code lines at column 0.
function topLines(name) {
  return fs.readFileSync(path.join(DIR, name), 'utf8').split('\n')
    .map((line, i) => ({ at: name + ':' + (i + 1), line }))
    .filter(({ line }) => /^\S/.test(line) && !line.startsWith('//'));
}

test('every page module but core is one function scope, so its names stay inside', () => {
  const loose = [];
  for (const name of fs.readdirSync(DIR).filter((f) => f.endsWith('.js') && f !== 'core.js')) {
    const top = topLines(name);
    const first = top[0];
    const last = top[top.length - 1];
    if (top.length < 2 || !/^\(function \w+\(\) \{$/.test(first.line) || last.line !== '})();') {
      loose.push(name + ': not wrapped in (function <name>() { … })();');
      continue;
    }
    top.slice(1, -1).forEach(({ at, line }) => loose.push(at + ': ' + line));
  }
  assert.deepEqual(loose, []);
});
