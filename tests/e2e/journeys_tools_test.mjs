// Whole journeys through the tools and cleaner pages of the real program, clicked as a user
// clicks, against a fixture home and a fixture system root (VOND_SYSTEM_ROOT): the extension list
// shown, a startup item disabled and enabled again (launchctl and codesign are stand-ins laid over
// /usr/bin in a private mount namespace, and launchctl's arguments are checked), an application
// uninstalled to the Trash with its leftovers, a large file moved to the Trash, and the cleaner's
// Analyze then Run over a cache that links to a tree outside the home, which must stay as it was.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import { closeAll, openApp, startDriver, waitFor } from './lib/app.mjs';
import { put, sparse } from './lib/fixture_files.mjs';
import { FAKE_SIGNER, fakeProgramsAvailable, overlayWrap, writeFakePrograms } from './lib/fake_programs.mjs';
import { click, confirmedClick, screenshot, shown, text, textOf, waitRows, waitText } from './lib/journey.mjs';

const HOME = process.env.HOME;
const TMP = process.env.E2E_TMP;
const ROOT = path.join(TMP, 'root');
const library = path.join(HOME, 'Library');
const caches = path.join(library, 'Caches');
const trashFiles = path.join(process.env.XDG_DATA_HOME, 'Trash', 'files');
const uid = String(process.getuid());

const plist = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
${body}
</dict>
</plist>
`;
const launchPlist = (label, program) => plist(`  <key>Label</key><string>${label}</string>
  <key>ProgramArguments</key><array><string>${program}</string><string>--fixture</string></array>`);

// ---- the fixture

// Applications: one to uninstall with two leftovers, one that must stay.
const app = path.join(ROOT, 'Applications', 'Fixture Tool.app');
const appPlist = plist(`  <key>CFBundleIdentifier</key><string>org.example.fixturetool</string>
  <key>CFBundleShortVersionString</key><string>1.2</string>`);
const otherApp = path.join(ROOT, 'Applications', 'Other Tool.app');
const leftovers = [path.join(library, 'Application Support', 'Fixture Tool'), path.join(caches, 'org.example.fixturetool')];
put(path.join(app, 'Contents', 'Info.plist'), appPlist);
put(path.join(app, 'Contents', 'MacOS', 'fixturetool'), 'binary');
put(path.join(otherApp, 'Contents', 'Info.plist'), plist('  <key>CFBundleIdentifier</key><string>org.example.other</string>'));
put(path.join(leftovers[0], 'settings.json'), '{"x":1}');
put(path.join(leftovers[1], 'cache.db'), 'cached');

// Startup items: the user's own agent, a system-wide agent, and a suspicious one whose program is
// missing from a hidden folder.
const agent = path.join(library, 'LaunchAgents', 'org.example.agent.plist');
const sneaky = path.join(library, 'LaunchAgents', 'org.example.sneaky.plist');
const systemAgent = path.join(ROOT, 'Library', 'LaunchAgents', 'org.example.systemagent.plist');
put(agent, launchPlist('org.example.agent', '/bin/true'));
put(sneaky, launchPlist('org.example.sneaky', '/Users/Shared/.hidden/updater'));
put(systemAgent, launchPlist('org.example.systemagent', '/bin/true'));

// Extensions: one reading every site in two profiles, one harmless.
const chrome = path.join(library, 'Application Support', 'Google', 'Chrome');
const riskyId = 'abcdefghijklmnopabcdefghijklmnop';
const calmId = 'ponmlkjihgfedcbaponmlkjihgfedcba';
for (const profile of ['Default', 'Profile 1']) {
  put(path.join(chrome, profile, 'Extensions', riskyId, '2.0_0', 'manifest.json'),
    JSON.stringify({ name: 'Page Reader', version: '2.0', permissions: ['storage', 'tabs', '<all_urls>'] }));
}
put(path.join(chrome, 'Default', 'Extensions', calmId, '1.0_0', 'manifest.json'),
  JSON.stringify({ name: 'Calm Notes', version: '1.0', permissions: ['storage'] }));

// Large files: a marker at the start shows the bytes moved whole.
const movie = path.join(HOME, 'Movies', 'holiday.mov');
const image = path.join(HOME, 'Documents', 'disk image.iso');
sparse(movie, 80_000_000, 'holiday-marker');
sparse(image, 60_000_000, 'image-marker');
put(path.join(HOME, 'Documents', 'notes.txt'), 'small');

// The cleaner's cache, with links that lead out of the home into a tree that must stay whole.
const outside = path.join(TMP, 'outside');
put(path.join(outside, 'keep.txt'), 'outside the home');
put(path.join(outside, 'deep', 'keep.bin'), Buffer.from([0, 1, 2, 3, 255]));
const cache = path.join(caches, 'com.example.cachy');
put(path.join(cache, 'a.bin'), Buffer.alloc(1000, 7));
put(path.join(cache, 'sub', 'b.bin'), Buffer.alloc(2500, 9));
symlinkSync(outside, path.join(cache, 'outside-folder'));
symlinkSync(path.join(outside, 'keep.txt'), path.join(cache, 'sub', 'outside-file'));
const log = path.join(library, 'Logs', 'tool.log');
put(log, 'a log the selection leaves alone');

// Everything below a folder, links as their target text, never followed.
function treeDigest(dir) {
  const h = createHash('sha256');
  const walk = (d, rel) => {
    for (const name of readdirSync(d).sort()) {
      const full = path.join(d, name);
      const st = lstatSync(full);
      if (st.isSymbolicLink()) h.update(`L ${rel}${name} ${readlinkSync(full)}\n`);
      else if (st.isDirectory()) { h.update(`D ${rel}${name}\n`); walk(full, `${rel}${name}/`); }
      else h.update(`F ${rel}${name} ${st.mode} `).update(readFileSync(full)).update('\n');
    }
  };
  walk(dir, '');
  return h.digest('hex');
}
const outsideBefore = treeDigest(outside);

// The program inherits the driver's environment: the fixture root, and a temporary folder of
// its own so that the cleaner's temporary-files item could never reach the machine's /tmp.
process.env.VOND_SYSTEM_ROOT = ROOT;
process.env.TMPDIR = path.join(TMP, 'tmpdir');
mkdirSync(process.env.TMPDIR, { recursive: true });

// The page's size text in English, as fmtBytes writes it.
function enBytes(n) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = n;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) { value /= 1000; unit += 1; }
  return new Intl.NumberFormat('en', { maximumFractionDigits: value < 10 && unit > 0 ? 1 : 0 }).format(value)
    + ' ' + units[unit];
}

const namespace = fakeProgramsAvailable();
const fakes = writeFakePrograms(path.join(TMP, 'fakes'));
let service;
let driver;
before(async () => {
  if (!namespace.ok) console.log(`# no mount namespace (${namespace.why}): launchctl and codesign stay missing`);
  service = await startDriver(namespace.ok ? overlayWrap(fakes.bin) : []);
  driver = await openApp(service);
  await click(driver, '.side button[data-page="tools"]');
});
after(() => closeAll(driver, service));

describe('the extension list', () => {
  test('shows each extension once with its profiles, the risky permissions and the risk', async () => {
    await click(driver, '#page-tools button[data-tool="ext"]');
    const rows = await waitRows(driver, '#ext-list > li', 'two extensions', (r) => r.length === 2 && r[0].visible);
    const risky = `Page Reader 2.0Google Chrome · Default, Profile 1 · ${riskyId}`
      + `${text('en', 'ext.all_sites')}tabs${text('en', 'ext.risk.high')}`;
    const calm = `Calm Notes 1.0Google Chrome · Default · ${calmId}${text('en', 'ext.risk.low')}`;
    assert.deepEqual(rows.map((r) => r.text), [risky, calm]);
    assert.deepEqual(await driver.executeScript(
      `return Array.from(document.querySelectorAll('#ext-list > li > .badge'), (b) => b.className)`),
    ['badge high', 'badge low']);
    await screenshot(driver, 'tools-extensions');
  });
});

describe('a startup item disabled and enabled again', () => {
  const agentRow = `#st-list > li:has(button[data-toggle="${agent}"])`;
  const toggle = `#st-list button[data-toggle="${agent}"]`;

  test('the list shows the suspicious item first and the signer of the others', async (t) => {
    if (!namespace.ok) t.skip('launchctl cannot be stood in for here');
    await click(driver, '#page-tools button[data-tool="startup"]');
    const rows = await waitRows(driver, '#st-list > li', 'three startup items', (r) => r.length === 3 && r[0].visible);
    const signer = FAKE_SIGNER.replace('Developer ID Application: ', '');
    assert.deepEqual(rows.map((r) => r.text.replace(/\s+/g, ' ')), [
      `org.example.sneaky/Users/Shared/.hidden/updater --fixture${text('en', 'startup.scope.user')}`
        + `${text('en', 'startup.why.missing')}${text('en', 'startup.why.location')}${text('en', 'startup.disable')}`,
      `org.example.agent/bin/true --fixture${text('en', 'startup.scope.user')}${signer}${text('en', 'startup.disable')}`,
      `org.example.systemagent/bin/true --fixture${text('en', 'startup.scope.agent')}${signer}`,
    ].map((s) => s.replace(/\s+/g, ' ')));
    await click(driver, '#st-sus');
    await waitRows(driver, '#st-list > li', 'the suspicious item alone', (r) => r.length === 1 && r[0].text.startsWith('org.example.sneaky'));
    await click(driver, '#st-sus');
    await waitRows(driver, '#st-list > li', 'all three again', (r) => r.length === 3);
    await screenshot(driver, 'tools-startup');
  });

  test('Disable hands the job to launchctl and the reloaded list shows it disabled', async (t) => {
    if (!namespace.ok) t.skip('launchctl cannot be stood in for here');
    const before = fakes.launchctlCalls().length;
    assert.equal(await textOf(driver, toggle), text('en', 'startup.disable'));
    await click(driver, toggle);
    await waitText(driver, '#action-msg', text('en', 'startup.disabled_msg'));
    await waitText(driver, toggle, text('en', 'startup.enable'));
    const calls = fakes.launchctlCalls().slice(before);
    assert.deepEqual(calls.filter((c) => c[0] !== 'print-disabled'), [
      ['bootout', `gui/${uid}`, agent],
      ['disable', `gui/${uid}/org.example.agent`],
    ]);
    // The list was asked again after the change: launchd's own state is read for both domains.
    assert.deepEqual(calls.filter((c) => c[0] === 'print-disabled'), [['print-disabled', `gui/${uid}`], ['print-disabled', 'system']]);
    const [shownRow] = await shown(driver, agentRow);
    assert.ok(shownRow.text.includes(text('en', 'startup.disabled')), shownRow.text);
    await screenshot(driver, 'tools-startup-disabled');
  });

  test('Enable turns it back on', async (t) => {
    if (!namespace.ok) t.skip('launchctl cannot be stood in for here');
    const before = fakes.launchctlCalls().length;
    await click(driver, toggle);
    await waitText(driver, '#action-msg', text('en', 'startup.enabled_msg'));
    await waitText(driver, toggle, text('en', 'startup.disable'));
    assert.deepEqual(fakes.launchctlCalls().slice(before).filter((c) => c[0] !== 'print-disabled'), [
      ['enable', `gui/${uid}/org.example.agent`],
      ['bootstrap', `gui/${uid}`, agent],
    ]);
    const [shownRow] = await shown(driver, agentRow);
    assert.ok(!shownRow.text.includes(text('en', 'startup.disabled')), shownRow.text);
  });
});

describe('an application uninstalled from the tools page', () => {
  const uninstall = `#app-list button[data-uninstall="${app}"]`;

  test('the list shows each application with its size and leftovers once measured', async () => {
    await click(driver, '#page-tools button[data-tool="apps"]');
    const bundleBytes = Buffer.byteLength(appPlist) + 'binary'.length;
    const leftoverBytes = '{"x":1}'.length + 'cached'.length;
    const rows = await waitRows(driver, '#app-list > li', 'both applications measured',
      (r) => r.length === 2 && r.every((x) => !x.text.includes('…')));
    assert.deepEqual(rows.map((r) => r.text.replace(/\s+/g, ' ')), [
      `Fixture Tool 1.2org.example.fixturetool · ${text('en', 'tools.leftovers', { n: 2, size: enBytes(leftoverBytes) })}`
        + `${enBytes(bundleBytes + leftoverBytes)}${text('en', 'tools.uninstall_btn')}`,
      `Other Toolorg.example.other${enBytes(lstatSync(path.join(otherApp, 'Contents', 'Info.plist')).size)}`
        + `${text('en', 'tools.uninstall_btn')}`,
    ].map((s) => s.replace(/\s+/g, ' ')));
    await screenshot(driver, 'tools-apps');
  });

  test('the first click only asks; the second moves the bundle and its leftovers to the Trash', async () => {
    await confirmedClick(driver, uninstall, text('en', 'tools.confirm_uninstall'), () => existsSync(app));
    await waitText(driver, '#action-msg', text('en', 'tools.uninstalled', { name: 'Fixture Tool', n: 3 }));
    await waitRows(driver, '#app-list > li', 'the other application alone', (r) => r.length === 1 && r[0].text.startsWith('Other Tool'));
    for (const gone of [app, ...leftovers]) assert.ok(!existsSync(gone), `${gone} is still there`);
    assert.deepEqual(readdirSync(trashFiles).sort(), ['Fixture Tool', 'Fixture Tool.app', 'org.example.fixturetool']);
    assert.equal(readFileSync(path.join(trashFiles, 'Fixture Tool.app', 'Contents', 'Info.plist'), 'utf8'), appPlist);
    assert.equal(readFileSync(path.join(trashFiles, 'org.example.fixturetool', 'cache.db'), 'utf8'), 'cached');
    assert.ok(existsSync(path.join(otherApp, 'Contents', 'Info.plist')));
  });
});

describe('a large file moved to the Trash', () => {
  const trash = `#large-list button[data-trash="${movie}"]`;

  test('the list shows the files of 50 MB and more, largest first', async () => {
    await click(driver, '#page-tools button[data-tool="large"]');
    const rows = await waitRows(driver, '#large-list > li', 'two large files', (r) => r.length === 2 && r[0].visible);
    const want = [[movie, '80 MB'], [image, '60 MB']];
    rows.forEach((r, i) => {
      const [file, size] = want[i];
      assert.ok(r.text.startsWith(`${path.basename(file)}${file} · `), r.text);
      assert.ok(r.text.endsWith(`${size}${text('en', 'tools.reveal')}${text('en', 'tools.trash')}`), r.text);
    });
    await screenshot(driver, 'tools-large');
  });

  test('the first click only asks; the second moves the file whole', async () => {
    await confirmedClick(driver, trash, text('en', 'tools.confirm_trash'), () => existsSync(movie));
    await waitText(driver, '#action-msg', text('en', 'tools.trashed', { name: 'holiday.mov' }));
    await waitRows(driver, '#large-list > li', 'the image alone', (r) => r.length === 1 && r[0].text.startsWith('disk image.iso'));
    assert.ok(!existsSync(movie));
    const moved = path.join(trashFiles, 'holiday.mov');
    assert.equal(lstatSync(moved).size, 80_000_000);
    assert.equal(readFileSync(moved).subarray(0, 14).toString(), 'holiday-marker');
    assert.ok(existsSync(image));
  });
});

describe('the cleaner: Analyze, then Run Cleaner', () => {
  const itemName = `${text('en', 'clean.app.system')} — ${text('en', 'clean.what.user_caches')}`;
  // What the caches item finds: every entry that is no folder, links by their own size.
  let found;

  test('only the caches item is ticked, and Analyze measures without deleting', async () => {
    await click(driver, '.side button[data-page="cleaner"]');
    await waitFor('the cleaner items', async () => (await shown(driver, '#cl-list input[data-cl]')).length > 5);
    const ids = await driver.executeScript(
      `return Array.from(document.querySelectorAll('#cl-list input[data-cl]'), (b) => [b.dataset.cl, b.checked])`);
    for (const [id, checked] of ids) {
      if (checked !== (id === 'system.caches')) await click(driver, `#cl-list input[data-cl="${id}"]`);
    }
    assert.deepEqual(await driver.executeScript(
      `return Array.from(document.querySelectorAll('#cl-list input[data-cl]:checked'), (b) => b.dataset.cl)`), ['system.caches']);

    const entries = ['a.bin', 'sub/b.bin', 'outside-folder', 'sub/outside-file'].map((e) => lstatSync(path.join(cache, e)));
    found = { bytes: entries.reduce((sum, st) => sum + st.size, 0), files: entries.length };
    await click(driver, '#cl-analyze');
    await waitFor('the analysis summary', async () => (await shown(driver, '#cl-summary .okmark')).length === 1
      && !(await shown(driver, '#cl-analyze'))[0].disabled, 60000);
    const summary = await textOf(driver, '#cl-summary');
    assert.match(summary, new RegExp(`^✓${text('en', 'clean.analysis_done', { secs: 'X' }).replace(/[()]/g, '\\$&').replace('X', '[0-9.,]+')}`));
    assert.ok(summary.endsWith(text('en', 'clean.to_remove', { size: enBytes(found.bytes), n: found.files })), summary);
    const rows = await shown(driver, '#cl-table > tr');
    assert.deepEqual(rows.map((r) => r.text), [`${itemName}${enBytes(found.bytes)}${text('en', 'clean.files', { n: found.files })}`]);
    assert.equal(await textOf(driver, '#cl-pct'), '100%');
    assert.ok(existsSync(path.join(cache, 'sub', 'b.bin')));
    await screenshot(driver, 'cleaner-analyzed');
    await click(driver, '.side button[data-page="dashboard"]');
    await waitText(driver, '#d-cleaner', text('en', 'dash.cleaner_found', { size: enBytes(found.bytes) }));
  });

  test('Run Cleaner asks first, then empties the cache and leaves the linked tree whole', async () => {
    await click(driver, '.side button[data-page="cleaner"]');
    await confirmedClick(driver, '#cl-run', text('en', 'clean.confirm'), () => existsSync(path.join(cache, 'a.bin')));
    await waitFor('the cleaning summary', async () => (await textOf(driver, '#cl-summary')).startsWith(
      '✓' + text('en', 'clean.clean_done', { secs: 'X' }).split('X')[0]), 60000);
    assert.equal(await textOf(driver, '#cl-run'), text('en', 'clean.run'));
    const summary = await textOf(driver, '#cl-summary');
    assert.ok(summary.endsWith(text('en', 'clean.removed', { size: enBytes(found.bytes), n: found.files })), summary);
    await screenshot(driver, 'cleaner-cleaned');

    assert.deepEqual(readdirSync(caches), []);
    assert.equal(treeDigest(outside), outsideBefore);
    assert.equal(readFileSync(log, 'utf8'), 'a log the selection leaves alone');
    assert.ok(existsSync(image));
  });
});
