'use strict';
// Keyboard journeys: each action done with Tab, the arrow keys and Enter alone, and where focus
// stands after it. A control that its action disables, hides or takes out of its list hands focus
// to a neighbour (the next row's first button, the tab of its panel, the control that shows the
// work's progress, the page's heading), never to the page itself, so that the next Tab goes on
// from there; it takes focus back when the work ends.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { focusOn } = require('./focus_ring');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

async function focusIs(p, selector, what) {
  const got = await p.page.evaluate(focusOn, selector);
  assert.ok(got.on, `${what}: focus is on ${got.name}, not on ${selector}`);
}

// Presses Tab until focus is on the element `selector` matches; how many presses that took.
async function tabTo(p, selector) {
  for (let presses = 1; presses <= 40; presses++) {
    await p.page.keyboard.press('Tab');
    if (await p.page.evaluate((s) => document.activeElement.matches(s), selector)) return presses;
  }
  return assert.fail(`Tab never reached ${selector}`);
}

async function press(p, key) {
  await p.page.keyboard.press(key);
  await p.settle();
}

// From the page as opened: Tab into the side bar and the arrow keys down to the page.
async function openByKeys(p, name) {
  await tabTo(p, '.nav [data-page="dashboard"]');
  const pages = await p.page.$$eval('.nav [data-page]', (tabs) => tabs.map((t) => t.dataset.page));
  for (let i = 0; i < pages.indexOf(name); i++) await press(p, 'ArrowDown');
}

const SCAN = { target: '@target.full', total: 4800, done: 120, found: 0, current: '/Users/ana/a.txt', started: N - 5 };

test('a scan started from the dashboard: focus waits on the scanner\'s line, and comes back to Scan when it ends', async () => {
  const p = await h.openPage(env);
  // Tab to Scan and Enter: six presses.
  assert.equal(await tabTo(p, '#d-scan'), 5);
  await p.answer('daemon:status', { value: h.baseStatus({ scan: SCAN }) });
  await press(p, 'Enter');
  await p.until(() => document.getElementById('d-scan').disabled, null, 'the scan button disabled');
  await focusIs(p, '#d-lastscan', 'while the scan runs');
  // Which tells what the scan does.
  assert.equal(await p.text('d-lastscan'), h.fill(en['ui.scan_counting'], { target: en['target.full'] }));
  await p.answer('daemon:status', { value: h.baseStatus() });
  await p.tick(2000);
  await focusIs(p, '#d-scan', 'once the scan has ended');
  await p.close();
});

test('a scan started from the scan page: focus goes to Stop, and back to the scan button once stopped', async () => {
  const p = await h.openPage(env);
  await openByKeys(p, 'scan');
  assert.equal(await tabTo(p, '#scan-full'), 1);
  await p.answer('daemon:status', { value: h.baseStatus({ scan: SCAN }) });
  await press(p, 'Enter');
  await p.until(() => document.getElementById('scan-full').disabled, null, 'the scan buttons disabled');
  await focusIs(p, '#scan-stop', 'while the scan runs');
  await p.answer('daemon:status', { value: h.baseStatus() });
  await press(p, 'Enter');
  await p.until(() => !document.getElementById('scan-full').disabled, null, 'the scan buttons enabled');
  await focusIs(p, '#scan-full', 'once the scan has stopped');
  await p.close();
});

const ITEMS = [
  { id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true },
  { id: 'chrome.cache', group: 'browser', app: 'Google Chrome', what: 'cache', default_on: true },
];

test('Analyze and Run Cleaner: focus waits on the progress bar while the run goes, and comes back to the button', async () => {
  const p = await h.openPage(env, { answers: { clean_items: { value: ITEMS }, clean_item: { hang: true } } });
  await openByKeys(p, 'cleaner');
  await p.until(() => document.querySelector('#cl-list [data-cl]') != null, null, 'the items');
  await tabTo(p, '#cl-analyze');
  await press(p, 'Enter');
  assert.equal(await p.page.evaluate(() => document.getElementById('cl-analyze').disabled), true);
  await focusIs(p, '#cl-bar', 'while the analysis runs');
  await p.release('clean_item', { value: { id: 'system.caches', status: 'ok', bytes: 1000, files: 1, errors: 0 } });
  await p.until(() => !document.getElementById('cl-analyze').disabled, null, 'the analysis to end');
  await focusIs(p, '#cl-analyze', 'once the analysis has ended');

  await p.answer('clean_item', { hang: true });
  await press(p, 'Tab');
  await focusIs(p, '#cl-run', 'the next Tab');
  await press(p, 'Enter');
  assert.equal(await p.text('cl-run'), en['clean.confirm']);
  await press(p, 'Enter');
  await focusIs(p, '#cl-bar', 'while the cleaning runs');
  await p.release('clean_item', { value: { id: 'system.caches', status: 'ok', bytes: 1000, files: 1, errors: 0 } });
  await p.until(() => !document.getElementById('cl-run').disabled, null, 'the cleaning to end');
  await focusIs(p, '#cl-run', 'once the cleaning has ended');
  await p.close();
});

const APPS = [
  { name: 'Alpha', path: '/Applications/Alpha.app', bundle_id: 'org.example.alpha', version: '1.0', protected: false },
  { name: 'Beta', path: '/Applications/Beta.app', bundle_id: 'org.example.beta', version: '2.0', protected: false },
  { name: 'Safari', path: '/Applications/Safari.app', bundle_id: 'com.apple.Safari', version: '17.4', protected: true },
];
const appButton = (path) => `#app-list [data-uninstall="${path}"]`;

// The applications' tab opened by keys, and Alpha's uninstall confirmed: while it is moved, its
// button is disabled and focus is on the next row's.
async function uninstallingAlpha() {
  const p = await h.openPage(env, {
    answers: { apps_list: { value: APPS }, app_details: { error: 'not measured' }, app_uninstall: { hang: true } },
  });
  await openByKeys(p, 'tools');
  await tabTo(p, '[data-tool="startup"]');
  await press(p, 'ArrowRight');
  await p.until(() => document.querySelectorAll('#app-list [data-uninstall]').length === 2, null, 'the applications');
  await tabTo(p, appButton(APPS[0].path));
  await press(p, 'Enter');
  await press(p, 'Enter');
  await focusIs(p, appButton(APPS[1].path), 'while Alpha is uninstalled');
  return p;
}

test('an uninstall: focus goes to the next row\'s button, and to the tab once no row has one', async () => {
  const p = await uninstallingAlpha();
  await p.release('app_uninstall', { value: { trashed: [APPS[0].path] } });
  await p.until(() => document.querySelectorAll('#app-list > li').length === 2, null, 'Alpha gone');
  await focusIs(p, appButton(APPS[1].path), 'once Alpha has gone');

  await p.answer('app_uninstall', { value: { trashed: [APPS[1].path] } });
  await press(p, 'Enter');
  await press(p, 'Enter');
  await p.until(() => document.querySelectorAll('#app-list > li').length === 1, null, 'Beta gone');
  await focusIs(p, '[data-tool="apps"]', 'once no row has a button');
  await p.close();
});

test('an uninstall that fails gives focus back to its button', async () => {
  const p = await uninstallingAlpha();
  await p.release('app_uninstall', { error: 'Alpha is running' });
  await focusIs(p, appButton(APPS[0].path), 'after the failure');
  await p.close();
});

const job = (label, enabled) => ({ label, source: `/Users/ana/Library/LaunchAgents/${label}.plist`, program: `/bin/${label}`,
  scope: 'user', enabled, signer: null, suspicious: [], can_toggle: true });
const switchOf = (item) => `#st-list [data-toggle="${item.source}"]`;

test('a startup item switched: focus waits on the tab while the list reloads, then comes back to the same job\'s switch', async () => {
  const [alpha, beta, first] = [job('org.example.alpha', true), job('org.example.beta', true), job('org.example.aaa', true)];
  const p = await h.openPage(env, { answers: { startup_list: { value: [beta, alpha] }, startup_toggle: { value: null } } });
  await openByKeys(p, 'tools');
  await p.until(() => document.querySelectorAll('#st-list [data-toggle]').length === 2, null, 'the jobs');
  await tabTo(p, switchOf(beta));
  await p.answer('startup_list', { hang: true });
  await press(p, 'Enter');
  assert.equal(await p.text('st-list'), en['tools.loading']);
  await focusIs(p, '[data-tool="startup"]', 'while the list reloads');
  // Meanwhile a job has come that sorts first: focus follows the job, not its place in the list.
  await p.release('startup_list', { value: [first, { ...beta, enabled: false }, alpha] });
  await focusIs(p, switchOf(beta), 'once the list is drawn again');
  assert.equal(await p.page.evaluate((s) => document.querySelector(s).textContent.trim(), switchOf(beta)), en['startup.enable']);

  await p.answer('startup_list', { value: [first, beta, alpha] });
  await press(p, 'Enter');
  await p.until((s) => document.querySelector(s)?.dataset.enable === '0', switchOf(beta), 'beta enabled again');
  await focusIs(p, switchOf(beta), 'once it is enabled again');
  await press(p, 'Shift+Tab');
  await focusIs(p, switchOf(alpha), 'the previous Tab stop');
  await p.close();
});

const PENDING = [
  { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
  { id: 'p2', threat: 'Trojan.Fixture', original_path: '/Users/ana/Downloads/invoice.pdf.exe' },
  { id: 'p3', threat: 'Adware.Fixture', original_path: '/Users/ana/Downloads/setup.dmg' },
];
const decideButton = (id, decision) => `#pending [data-decide="${decision}"][data-id="${id}"]`;

// Status and pending list of a service that holds these detections.
async function pendingAre(p, list) {
  await p.answer('daemon:status', { value: h.baseStatus({ pending: list.length }) });
  await p.answer('daemon:pending', { value: list });
}

test('pending decisions: once a decided row has left, focus is on the next row\'s first button, then on the heading', async () => {
  const p = await h.openPage(env, {
    answers: { 'daemon:status': { value: h.baseStatus({ pending: 3 }) }, 'daemon:pending': { value: PENDING } },
  });
  await p.until(() => document.querySelectorAll('#pending li').length === 3, null, 'three rows');
  await tabTo(p, decideButton('p1', 'delete'));
  await press(p, 'Enter');
  await pendingAre(p, PENDING.slice(1));
  await press(p, 'Enter');
  // The decided row stays armed for its 4 s, and focus with it.
  await p.tick(2000);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#pending li').length), 3);
  await focusIs(p, decideButton('p1', 'delete'), 'while the decided row stays armed');
  await p.tick(4000);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#pending li').length), 2);
  await focusIs(p, decideButton('p2', 'allow'), 'once the deleted row has left');

  await press(p, 'Tab');
  await pendingAre(p, PENDING.slice(2));
  await press(p, 'Enter');
  await p.until(() => document.querySelectorAll('#pending li').length === 1, null, 'the kept row gone');
  await focusIs(p, decideButton('p3', 'allow'), 'once the kept row has left');

  await press(p, 'Tab');
  await press(p, 'Tab');
  await press(p, 'Enter');
  await pendingAre(p, []);
  await press(p, 'Enter');
  // With nothing pending the card goes at once, though its last row stays armed.
  await p.until(() => document.getElementById('pending-section').hidden, null, 'the card hidden');
  await focusIs(p, '#headline', 'once the card has gone');
  await press(p, 'Tab');
  await focusIs(p, '#pause-30', 'the next Tab');
  await p.close();
});

test('quarantine decisions: focus goes to the next row\'s first button, then to the tab', async () => {
  const Q = [
    { id: 'q1', threat: 'Adware.Fixture', original_path: '/Users/ana/Downloads/setup.dmg', quarantined_at: N - 300 },
    { id: 'q2', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com', quarantined_at: N - 600 },
  ];
  const p = await h.openPage(env, { answers: { 'daemon:quarantine_list': { value: Q } } });
  await openByKeys(p, 'history');
  await tabTo(p, '[data-tab="events"]');
  await press(p, 'ArrowRight');
  await p.until(() => document.querySelectorAll('#quarantine li').length === 2, null, 'two rows');
  // Newest (the list's last) first.
  await tabTo(p, '#quarantine [data-decide="allow"][data-id="q2"]');
  await press(p, 'Enter');
  await p.answer('daemon:quarantine_list', { value: Q.slice(0, 1) });
  await press(p, 'Enter');
  await p.tick(6000);
  await focusIs(p, '#quarantine [data-decide="allow"][data-id="q1"]', 'once the restored row has left');

  await press(p, 'Tab');
  await press(p, 'Enter');
  await p.answer('daemon:quarantine_list', { value: [] });
  await press(p, 'Enter');
  await p.tick(6000);
  assert.equal(await p.text('quarantine'), en['ui.quarantine_empty']);
  await focusIs(p, '[data-tab="quarantine"]', 'once the last row has left');
  await p.close();
});
