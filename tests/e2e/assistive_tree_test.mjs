// The real window as a screen reader reads it: the page's accessibility tree in WebKitGTK, read
// through AT-SPI on the run's accessibility bus. The pause buttons say what they pause, each
// decision on a pending detection and each fix of a score factor is described by its file or its
// check, the tiles' chevron is not read, the dashboard's section titles are headings, the lists
// drawn without bullets are lists of items, every button of a row is described by its row's own
// title and path, and each box of a browser or an application in the cleaner stands in a group
// named by that browser or application.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { appPid, closeAll, invoke, openApp, simOrder, startDriver, waitFor } from './lib/app.mjs';
import { put, sparse } from './lib/fixture_files.mjs';
import { click, shown, text, waitRows } from './lib/journey.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');
const support = path.join(HOME, 'Library', 'Application Support');
// Two browsers, so that the cleaner shows a "Cache" box for each.
put(path.join(support, 'Google', 'Chrome', 'Default', 'Preferences'), '{}');
put(path.join(support, 'Firefox', 'Profiles', 'abcd.default-release', 'prefs.js'), '');
// A row with buttons in each tools list that has any: a job of the user's, an application, a
// large file.
const job = 'org.example.agent';
put(path.join(HOME, 'Library', 'LaunchAgents', `${job}.plist`), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Label</key><string>${job}</string><key>Program</key><string>/bin/true</string></dict></plist>
`);
put(path.join(ROOT, 'Applications', 'Fixture Tool.app', 'Contents', 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.fixturetool</string></dict></plist>
`);
const large = path.join(HOME, 'Movies', 'holiday.mov');
sparse(large, 60_000_000);
process.env.VOND_SYSTEM_ROOT = ROOT;

const detection = { threat: 'EICAR-Test-File', original_path: path.join(HOME, 'Downloads', 'eicar.com') };
const quarantined = { threat: 'Adware.Fixture', original_path: path.join(HOME, 'Downloads', 'setup.dmg') };

let service;
let driver;
let pid;
before(async () => {
  simOrder({ order: 'clear', what: ['pending', 'quarantine', 'alerts'] });
  // No full scan yet: with the detection waiting, two factors offer a fix.
  simOrder({ order: 'status_set', set: { last_scan: 0 } });
  simOrder({ order: 'pending_add', ...detection });
  simOrder({ order: 'quarantine_add', ...quarantined, quarantined_at: Math.floor(Date.now() / 1000) - 60 });
  simOrder({ order: 'alert_add', threat: 'Trojan.Downloader', client: 'Mail',
    mail: { from: 'billing@invoices.example', subject: 'Your invoice', attachment: 'invoice.zip' } });
  service = await startDriver();
  driver = await openApp(service);
  pid = appPid(service.pid);
  await waitRows(driver, '#pending > li', 'the pending row', (r) => r.length === 1 && r[0].visible);
});
after(() => closeAll(driver, service));

// The document's tree as AT-SPI gives it, or null while the window shows none.
function atspiTree() {
  const r = spawnSync('/usr/bin/python3', [path.join(here, 'lib', 'atspi_tree.py'), String(pid)], { encoding: 'utf8', timeout: 60000 });
  if (r.status === 3) return null;
  if (r.status !== 0) throw new Error(`atspi_tree.py: ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// Every node with the nodes above it, nearest first.
function* nodes(node, above = []) {
  yield { node, above };
  for (const child of node.children) yield* nodes(child, [node, ...above]);
}

// The tree once `ready(all nodes)` holds for it (the engine builds its tree as it lays the page out).
async function treeWhen(what, ready) {
  return waitFor(`the accessibility tree to show ${what}`, () => {
    const tree = atspiTree();
    const all = tree == null ? [] : [...nodes(tree)];
    return all.length > 0 && ready(all) ? all : null;
  }, 30000);
}

const byId = (all, id) => all.find((n) => n.node.id === id);
const within = (all, id) => all.filter((n) => n.above.some((a) => a.id === id));
const buttons = (all, id) => within(all, id).filter((n) => n.node.role === 'push button').map((n) => n.node);

// A list: its role and the roles of its rows.
function listShape(all, id) {
  const list = byId(all, id);
  return list == null ? null : [list.node.role, [...new Set(list.node.children.map((c) => c.role))]];
}

test('the dashboard: pause with its duration, decisions by their file, fixes by their check, headings, tiles, lists', async () => {
  await click(driver, '#score-details');
  const fixed = await driver.executeScript(`return [...document.querySelectorAll('#factors li')]
    .filter((li) => li.querySelector('[data-fix]')).map((li) => li.querySelector('.name').textContent)`);
  assert.deepEqual(fixed, [text('en', 'factor.threats'), text('en', 'factor.scan')]);
  const all = await treeWhen('the factors', (a) => buttons(a, 'factors').length === fixed.length && buttons(a, 'pending').length === 3);
  const got = {};
  const want = {};

  got.pause = ['pause-30', 'pause-60', 'pause-180'].map((id) => byId(all, id).node.name);
  want.pause = ['ui.pause_30', 'ui.pause_60', 'ui.pause_180'].map((k) => `${text('en', 'ui.pause_label')} ${text('en', k)}`);

  got.decisions = buttons(all, 'pending').map((b) => [b.name, b.description]);
  want.decisions = ['ui.allow', 'ui.keep', 'ui.delete'].map((k) => [text('en', k), `${detection.threat} ${detection.original_path}`]);

  got.fixes = buttons(all, 'factors').map((b) => [b.name, b.description]);
  want.fixes = fixed.map((name) => [text('en', 'factor.fix'), name]);

  // The engine names a heading by its text as drawn, here in capitals.
  got.headings = all.filter((n) => n.node.role === 'heading' && n.node.tag === 'div').map((n) => [n.node.level, n.node.name.toLowerCase()]);
  want.headings = ['dash.security', 'dash.optimize', 'dash.advisor'].map((k) => ['2', text('en', k).toLowerCase()]);

  got.tiles = all.filter((n) => n.node.role === 'push button' && n.node.tag === 'div').map((n) => n.node.name);
  const [history] = await shown(driver, '#d-history');
  want.tiles = [`${text('en', 'dash.history')} ${history.text}`, `${text('en', 'dash.cleaner')} ${text('en', 'dash.cleaner_sub')}`];

  got.lists = ['pending', 'mail-alerts', 'factors'].map((id) => listShape(all, id));
  want.lists = ['pending', 'mail-alerts', 'factors'].map(() => ['list', ['list item']]);
  assert.deepEqual(got, want);
});

// Shows the list `id` (its page, and its tab when it has one) once it has rows, and returns the
// tree once `ready(all nodes)` holds for it.
async function visit(page, tab, id, ready = (a) => byId(a, id) != null) {
  await driver.executeScript('showPage(arguments[0]); if (arguments[1]) document.querySelector(arguments[1]).click();', page, tab);
  await waitFor(`#${id} to have rows`, async () => (await shown(driver, `#${id} > li`)).some((r) => r.visible));
  return treeWhen(`#${id}`, ready);
}

test('every list drawn without bullets is a list of items, on every page', async () => {
  const faults = [];
  const lists = [['scan', null, 'protected'],
    ...[['startup', 'st-list'], ['apps', 'app-list'], ['large', 'large-list'], ['ext', 'ext-list']].map(([tool, id]) => ['tools', `[data-tool="${tool}"]`, id]),
    ['history', '[data-tab="events"]', 'events'], ['history', '[data-tab="quarantine"]', 'quarantine']];
  for (const [page, tab, id] of lists) {
    const shape = listShape(await visit(page, tab, id), id);
    if (JSON.stringify(shape) !== JSON.stringify(['list', ['list item']])) faults.push(`${id}: ${JSON.stringify(shape)}`);
  }
  await driver.executeScript(`showPage('dashboard')`);
  assert.deepEqual(faults, []);
});

// Each list whose rows have buttons, and what names its one item.
const ROW_LISTS = [
  ['dashboard', null, 'pending', detection.original_path],
  ['dashboard', null, 'mail-alerts', 'Trojan.Downloader'],
  ['history', '[data-tab="quarantine"]', 'quarantine', quarantined.original_path],
  ['tools', '[data-tool="startup"]', 'st-list', job],
  ['tools', '[data-tool="apps"]', 'app-list', 'Fixture Tool'],
  ['tools', '[data-tool="large"]', 'large-list', large],
];

test('every button of a row is described by its row\'s title and path, which name its item', async () => {
  const got = {};
  const want = {};
  for (const [page, tab, id, item] of ROW_LISTS) {
    await visit(page, tab, id);
    await waitFor(`#${id} to have buttons`, async () => (await shown(driver, `#${id} button`)).some((b) => b.visible));
    // The rows' buttons as drawn, each with its row's title and path lines as shown.
    const drawn = await driver.executeScript(`return [...document.querySelectorAll('#' + arguments[0] + ' > li')].flatMap((li) =>
      [...li.querySelectorAll('button')].map((b) => [b.textContent.trim(), li.querySelector('.title').textContent + ' ' + li.querySelector('.path').textContent]))`, id);
    assert.ok(drawn.every(([, lines]) => lines.includes(item)), `${id}: ${JSON.stringify(drawn)}`);
    const all = await treeWhen(`the buttons of #${id}`, (a) => buttons(a, id).length === drawn.length);
    got[id] = buttons(all, id).map((b) => [b.name, b.description]);
    want[id] = drawn;
  }
  await driver.executeScript(`showPage('dashboard')`);
  assert.deepEqual(got, want);
});

test('the cleaner: each box of a browser is named in the group of its browser', async () => {
  const items = (await invoke(driver, 'clean_items', {})).value;
  const browsers = items.filter((i) => i.group !== 'system');
  assert.ok(new Set(browsers.map((i) => i.app)).size >= 2, JSON.stringify(browsers.map((i) => i.app)));
  await click(driver, '.side button[data-page="cleaner"]');
  await waitFor('the cleaner items', async () => (await shown(driver, '#cl-list input[data-cl]')).length === items.length);
  const all = await treeWhen('the boxes', (a) => a.filter((n) => n.node.role === 'check box').length >= items.length);
  // Each item box (the only boxes of the page): the group around it (its name, or null) and its own
  // name; the group boxes, first in each group, are left out.
  const boxes = all.filter((n) => n.node.role === 'check box')
    .map((n) => [(n.above.find((a) => a.roles === 'group') || { name: null }).name, n.node.name]);
  const groupBoxes = ['system', 'browser', 'apps'].map((g) => text('en', `clean.group.${g}`));
  const got = boxes.filter(([, name]) => !groupBoxes.includes(name));
  const shownAs = (app) => (app.startsWith('@') ? text('en', app.slice(1)) : app);
  const want = ['system', 'browser', 'apps'].flatMap((g) => items.filter((i) => i.group === g))
    .map((i) => [i.group === 'system' ? null : shownAs(i.app), text('en', `clean.what.${i.what}`)]);
  assert.deepEqual(got, want);
  await click(driver, '.side button[data-page="dashboard"]');
});
