// Asked to end by SIGTERM, SIGINT or SIGHUP in the middle of an uninstall, the real program ends
// only once the uninstall has finished: the bundle and every leftover in the Trash, each with its
// record, never a record without its item nor leftovers left behind. The uninstall is stopped at a
// known moment without any timing: a library preloaded into the program (lib/hold_rename.c) holds
// the move of the second leftover, after its record was written, until the signal has made the
// program leave its event loop.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { appPid, closeAll, openApp, SIM, startDriver, waitFor } from './lib/app.mjs';
import { put } from './lib/fixture_files.mjs';

const HOME = process.env.HOME;
const TMP = process.env.E2E_TMP;
const library = path.join(HOME, 'Library');
const trash = path.join(process.env.XDG_DATA_HOME, 'Trash');
const holdLibrary = path.resolve(path.dirname(SIM), '..', 'e2e', 'libvond_e2e_hold_rename.so');

const id = 'org.example.slow';
const bundle = path.join(HOME, 'Applications', 'Slow Tool.app');
// Every leftover the uninstaller looks for, by identifier and by name.
const leftovers = [
  ['Application Support', id], ['Caches', id], ['Logs', id], ['HTTPStorages', id], ['WebKit', id],
  ['Preferences', `${id}.plist`], ['Saved Application State', `${id}.savedState`], ['Cookies', `${id}.binarycookies`],
  ['Application Support', 'Slow Tool'], ['Caches', 'Slow Tool'], ['Logs', 'Slow Tool'],
].map(([folder, name]) => path.join(library, folder, name));

function buildFixture() {
  rmSync(trash, { recursive: true, force: true });
  put(path.join(bundle, 'Contents', 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>${id}</string>
</dict>
</plist>
`);
  for (const leftover of leftovers) {
    if (/\.(plist|binarycookies)$/.test(leftover)) put(leftover, 'settings');
    else put(path.join(leftover, 'data'), 'data');
  }
}

const gone = (pid) => {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
};

const sessions = [];
after(async () => {
  for (const s of sessions) await closeAll(s.driver, s.service);
});

describe('a signal during an uninstall', () => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    test(`${signal}: the program ends once the bundle and every leftover are in the Trash`, async () => {
      assert.ok(existsSync(holdLibrary), `${holdLibrary} is not built`);
      buildFixture();
      const hold = path.join(TMP, `hold-${signal}`);
      rmSync(hold, { recursive: true, force: true });
      mkdirSync(hold);
      const session = {};
      sessions.push(session);
      session.service = await startDriver(['env', `LD_PRELOAD=${holdLibrary}`, `E2E_HOLD_DIR=${hold}`,
        `E2E_HOLD_NAME=${id}`]);
      session.driver = await openApp(session.service);
      const pid = appPid(session.service.pid);
      assert.ok(pid, 'the program runs');

      // Started from the page, not waited for: the program ends before it could answer.
      await session.driver.executeScript('window.vond.invoke("app_uninstall", {path: arguments[0]}); return true;',
        bundle);
      await waitFor('the move of a leftover held after its record', () => existsSync(path.join(hold, 'held')));
      process.kill(pid, signal);
      await waitFor('the program to leave its event loop, or to end',
        () => existsSync(path.join(hold, 'quitting')) || gone(pid));
      writeFileSync(path.join(hold, 'go'), '');
      await waitFor('the program to end', () => gone(pid), 30000);

      const stayed = [bundle, ...leftovers].filter((p) => existsSync(p));
      assert.deepEqual(stayed, [], 'nothing of the application stays where it was');
      const files = readdirSync(path.join(trash, 'files')).sort();
      const records = readdirSync(path.join(trash, 'info')).sort();
      assert.equal(files.length, 1 + leftovers.length, `in the Trash: ${files.join(', ')}`);
      assert.deepEqual(records, files.map((f) => `${f}.trashinfo`).sort(), 'one record for each item, and no other');
      assert.ok(existsSync(path.join(hold, 'quitting')), 'the program left its event loop before it ended');
    });
  }
});
