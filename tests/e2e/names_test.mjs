// Names that the HTML parser would change, through the real program's page in WebKitGTK: each row
// acts on exactly its own name. Two large files and two applications whose names differ only in
// CR against LF, two pending detections whose ids do: a click on the CR row moves or decides the
// CR one, and the LF one stays.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { closeAll, openApp, simOrder, simRequests, startDriver, waitFor } from './lib/app.mjs';
import { put, sparse } from './lib/fixture_files.mjs';
import { By, click, shown, text, waitRows, waitText } from './lib/journey.mjs';

const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');
const trashFiles = path.join(process.env.XDG_DATA_HOME, 'Trash', 'files');

const crFile = path.join(HOME, 'Downloads', 'big\rfile.iso');
const lfFile = path.join(HOME, 'Downloads', 'big\nfile.iso');
sparse(crFile, 60_000_000);
sparse(lfFile, 60_000_000);
const crApp = path.join(ROOT, 'Applications', 'cr\r.app');
const lfApp = path.join(ROOT, 'Applications', 'cr\n.app');
for (const [app, id] of [[crApp, 'org.example.cr'], [lfApp, 'org.example.lf']]) {
  put(path.join(app, 'Contents', 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>${id}</string></dict></plist>
`);
}
process.env.VOND_SYSTEM_ROOT = ROOT;

let service;
let driver;
before(async () => {
  service = await startDriver();
  driver = await openApp(service);
});
after(() => closeAll(driver, service));

// Clicks the button `button` of the row in `list` whose text holds `marker`, twice for a
// confirmed action (the second within the page's 4 s).
async function clickRow(list, marker, button, confirm) {
  const rows = await waitRows(driver, `#${list} > li`, `the row of ${marker}`, (r) => r.some((x) => x.text.includes(marker) && x.visible));
  const index = rows.findIndex((x) => x.text.includes(marker)) + 1;
  const css = `#${list} > li:nth-child(${index}) ${button}`;
  await click(driver, css);
  if (confirm) {
    await waitText(driver, css, confirm);
    await driver.findElement(By.css(css)).click();
  }
}

test('Move to Trash on the row of big\\rfile.iso moves that file and leaves big\\nfile.iso', async () => {
  await click(driver, '.side button[data-page="tools"]');
  await click(driver, '#page-tools button[data-tool="large"]');
  // Each name shows its control character as its picture.
  await clickRow('large-list', 'big\u240dfile.iso', '[data-trash]', text('en', 'tools.confirm_trash'));
  await waitFor('the file in the Trash', () => !existsSync(crFile));
  assert.ok(existsSync(lfFile), 'the other file was moved');
  assert.deepEqual(readdirSync(trashFiles), ['big\rfile.iso']);
});

test('Uninstall on the row of cr\\r.app moves that bundle and leaves cr\\n.app', async () => {
  await click(driver, '#page-tools button[data-tool="apps"]');
  await clickRow('app-list', 'org.example.cr', '[data-uninstall]', text('en', 'tools.confirm_uninstall'));
  await waitFor('the bundle in the Trash', () => !existsSync(crApp));
  assert.ok(existsSync(path.join(lfApp, 'Contents', 'Info.plist')), 'the other bundle was moved');
});

test('Keep on the pending id p2\\r decides p2\\r', async () => {
  simOrder({ order: 'pending_add', id: 'p2\r', threat: 'Threat.CR', original_path: '/x/cr' });
  simOrder({ order: 'pending_add', id: 'p2\n', threat: 'Threat.LF', original_path: '/x/lf' });
  await click(driver, '.side button[data-page="dashboard"]');
  await clickRow('pending', 'Threat.CR', '[data-decide="keep"]');
  await waitFor('the decision', () => simRequests().some((l) => l.includes('"decide"')));
  assert.deepEqual(simRequests().filter((l) => l.includes('"decide"')).map((l) => JSON.parse(l)),
    [{ cmd: 'decide', id: 'p2\r', decision: 'keep' }]);
  assert.ok((await shown(driver, '#pending > li')).length >= 1);
});
