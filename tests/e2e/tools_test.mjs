// The tool commands end to end: the real program reads a fixture system root (VOND_SYSTEM_ROOT)
// and a fixture home, and its answers through the page's bridge are checked against the files.
// launchctl and codesign are absent here, so the startup tool takes its "cannot run" paths.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { appForTests, invoke } from './lib/app.mjs';
import { put } from './lib/fixture_files.mjs';

const HOME = process.env.HOME;
const TMP = process.env.E2E_TMP;
const ROOT = path.join(TMP, 'root');
const library = path.join(HOME, 'Library');
const bundle = path.join(ROOT, 'Applications', 'Fixture Tool.app');
const cacheLeftover = path.join(library, 'Caches', 'org.example.fixturetool');
const supportLeftover = path.join(library, 'Application Support', 'Fixture Tool');
const agent = path.join(library, 'LaunchAgents', 'org.example.agent.plist');
const systemAgent = path.join(ROOT, 'Library', 'LaunchAgents', 'org.example.systemagent.plist');
const sentinel = path.join(TMP, 'sentinel.txt');
const trashFiles = path.join(process.env.XDG_DATA_HOME, 'Trash', 'files');
const extensionId = 'abcdefghijklmnopabcdefghijklmnop';

const infoPlist = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.fixturetool</string>
  <key>CFBundleShortVersionString</key><string>1.2</string>
</dict>
</plist>
`;
const launchPlist = (label) => `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>Label</key><string>${label}</string>
  <key>ProgramArguments</key><array><string>/bin/true</string><string>--fixture</string></array>
</dict>
</plist>
`;

function buildFixture() {
  put(path.join(bundle, 'Contents', 'Info.plist'), infoPlist);
  put(path.join(cacheLeftover, 'x'), 'cache bytes');
  put(path.join(supportLeftover, 'y'), 'support');
  put(agent, launchPlist('org.example.agent'));
  put(systemAgent, launchPlist('org.example.systemagent'));
  put(path.join(library, 'Application Support', 'Google', 'Chrome', 'Default', 'Extensions', extensionId, '1.0_0',
    'manifest.json'), JSON.stringify({ name: 'Fixture Extension', version: '1.0', permissions: ['storage'] }));
  put(sentinel, 'keep me');
}

// The program inherits the driver's environment.
buildFixture();
process.env.VOND_SYSTEM_ROOT = ROOT;

const app = appForTests();
const call = app.call;

describe('applications', () => {
  test('apps_list lists the fixture bundle with its identifier and version', async () => {
    const apps = await call('apps_list');
    assert.deepEqual(apps, [
      { name: 'Fixture Tool', path: bundle, bundle_id: 'org.example.fixturetool', version: '1.2', protected: false },
    ]);
  });

  test('app_details answers the bundle size and the leftovers with their size', async () => {
    const details = await call('app_details', { path: bundle });
    assert.deepEqual(details, {
      bytes: Buffer.byteLength(infoPlist),
      leftovers: [supportLeftover, cacheLeftover],
      leftover_bytes: 'cache bytes'.length + 'support'.length,
    });
  });

  test('app_details refuses a folder outside the Applications folders', async () => {
    const elsewhere = path.join(TMP, 'Elsewhere.app');
    mkdirSync(elsewhere, { recursive: true });
    const r = await invoke(app.driver, 'app_details', { path: elsewhere });
    assert.deepEqual(r, { ok: false, error: 'only apps from Applications folders' });
  });

  test('app_uninstall moves the bundle and its leftovers to the Trash and nothing else', async () => {
    const reply = await call('app_uninstall', { path: bundle });
    assert.deepEqual(reply.failed, []);
    assert.deepEqual([...reply.trashed].sort(), [bundle, supportLeftover, cacheLeftover].sort());
    for (const gone of [bundle, cacheLeftover, supportLeftover]) assert.ok(!existsSync(gone), `${gone} is still there`);
    assert.deepEqual(readdirSync(trashFiles).sort(), ['Fixture Tool', 'Fixture Tool.app', 'org.example.fixturetool']);
    assert.equal(readFileSync(path.join(trashFiles, 'Fixture Tool.app', 'Contents', 'Info.plist'), 'utf8'), infoPlist);
    assert.equal(readFileSync(path.join(trashFiles, 'org.example.fixturetool', 'x'), 'utf8'), 'cache bytes');
    assert.equal(readFileSync(path.join(trashFiles, 'Fixture Tool', 'y'), 'utf8'), 'support');
    assert.equal(readFileSync(sentinel, 'utf8'), 'keep me');
    assert.deepEqual(await call('apps_list'), []);
  });
});

describe('startup items', () => {
  test('startup_list lists the user agent and the system agent, unsigned without codesign', async () => {
    const items = await call('startup_list');
    const row = (label, source, scope) => ({
      label, source, program: '/bin/true --fixture', scope, enabled: true, signer: null,
      suspicious: ['unsigned'], can_toggle: scope === 'user',
    });
    assert.deepEqual(items, [
      row('org.example.agent', agent, 'user'),
      row('org.example.systemagent', systemAgent, 'agent'),
    ]);
  });

  test('startup_toggle refuses a job outside the user LaunchAgents folder', async () => {
    for (const source of [systemAgent, path.join(TMP, 'org.example.agent.plist'), '/']) {
      const r = await invoke(app.driver, 'startup_toggle', { source, enable: false });
      assert.deepEqual(r, { ok: false, error: 'only user LaunchAgents can be changed' }, source);
    }
  });

  test('startup_toggle on a user agent reports why launchctl could not run', async () => {
    const off = await invoke(app.driver, 'startup_toggle', { source: agent, enable: false });
    assert.deepEqual(off, { ok: false, error: 'launchctl disable: No such file or directory (os error 2)' });
    const on = await invoke(app.driver, 'startup_toggle', { source: agent, enable: true });
    assert.deepEqual(on, { ok: false, error: 'launchctl enable: No such file or directory (os error 2)' });
  });
});

describe('browser extensions', () => {
  test('extensions_list answers an array holding the fixture extension', async () => {
    const list = await call('extensions_list');
    assert.ok(Array.isArray(list));
    const found = list.filter((e) => e.id === extensionId);
    assert.equal(found.length, 1, JSON.stringify(list));
    assert.equal(found[0].name, 'Fixture Extension');
    assert.equal(found[0].version, '1.0');
    assert.equal(found[0].profile, 'Default');
  });
});
