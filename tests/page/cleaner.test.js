'use strict';
// The cleaner page: the item list by group with the remembered choice, Analyze and the confirmed
// Run Cleaner item by item, the result table and summary, failures, the ways in, language changes,
// and how the view fits and looks.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { cleanerBoxes } = require('./measures');

const env = h.suite({ before, after });
const en = h.catalog('en');
const FDA_URL = 'x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles';
const EVIL = '<img src=x onerror="window.__owned=1">Tool';

// In the reply's order, which is not the page's: groups are drawn system, browser, apps.
const ITEMS = [
  { id: 'tool.cache', group: 'apps', app: EVIL, what: 'user_caches', default_on: false },
  { id: 'chrome.cache', group: 'browser', app: 'Google Chrome', what: 'cache', default_on: true },
  { id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true },
  { id: 'chrome.history', group: 'browser', app: 'Google Chrome', what: 'history', default_on: false },
  { id: 'firefox.cache', group: 'browser', app: 'Firefox', what: 'cache', default_on: true },
  { id: 'odd.thing', group: 'elsewhere', app: 'Odd', what: 'cache', default_on: true },
  { id: 'system.logs', group: 'system', app: '@clean.app.system', what: 'logs', default_on: true },
  { id: 'firefox.cookies', group: 'browser', app: 'Firefox', what: 'cookies', default_on: false },
  { id: 'chrome.cookies', group: 'browser', app: 'Google Chrome', what: 'cookies', default_on: false },
];
// Ticked by default, in page order.
const DEFAULT_IDS = ['system.caches', 'system.logs', 'chrome.cache', 'firefox.cache'];

const plural = (strings, key, n) => h.fill(strings[key + '.' + new Intl.PluralRules('en').select(n)] || strings[key + '.other'], { n });
const report = (id, fields = {}) => Object.assign({ id, status: 'ok', bytes: 0, files: 0, errors: 0 }, fields);

// clean_item answers by the id it is asked for: window.__reports[id] ({value}, {error} or
// {hang: true}), else an empty "ok" report.
function installReports(table) {
  window.__reports = table;
  Object.defineProperty(window.__stub.answers, 'clean_item', {
    configurable: true,
    enumerable: true,
    get() {
      const c = window.__stub.calls[window.__stub.calls.length - 1];
      const found = window.__reports[c.args.id];
      return found || { value: { id: c.args.id, status: 'ok', bytes: 0, files: 0, errors: 0 } };
    },
  });
}

// Opens the page with the cleaner's commands answered; `stored` (a text) is put under
// "cleaner.checked" first; `show` opens the cleaner page.
async function openCleaner(options = {}) {
  const p = await h.openPage(env, {
    viewport: options.viewport,
    colorScheme: options.colorScheme,
    answers: Object.assign({ clean_items: { value: ITEMS } }, options.answers || {}),
  });
  await p.page.evaluate(installReports, options.reports || {});
  if (options.stored !== undefined) {
    await p.page.evaluate((s) => (s === null ? localStorage.removeItem('cleaner.checked') : localStorage.setItem('cleaner.checked', s)), options.stored);
  }
  if (options.show !== false) await showCleaner(p);
  return p;
}

async function showCleaner(p) {
  await p.page.click('.side [data-page="cleaner"]');
  await p.until(() => document.querySelector('#cl-list label, #cl-list .empty') != null, null, 'the item list');
}

// The item card as rows: groups with their box state, sub-headings, items with their box (an
// application's sub-heading and items stand in a group of their own).
function listShape() {
  const state = (box) => (box.checked ? 'on' : box.indeterminate ? 'mixed' : 'off');
  return [...document.querySelectorAll('#cl-list > :not([role="group"]), #cl-list > [role="group"] > *')].map((el) => {
    const box = el.querySelector('input');
    if (el.classList.contains('cl-group')) return ['group', box.dataset.clgroup, el.textContent, state(box)];
    if (el.classList.contains('cl-sub')) return ['sub', el.textContent];
    if (el.classList.contains('cl-item')) return ['item', box.dataset.cl, el.textContent, box.checked];
    return [el.className, el.textContent];
  });
}

const ticked = (p) => p.page.evaluate(() => [...document.querySelectorAll('#cl-list [data-cl]')].filter((b) => b.checked).map((b) => b.dataset.cl));
const stored = (p) => p.page.evaluate(() => localStorage.getItem('cleaner.checked'));
const tableRows = (p) => p.page.evaluate(() => [...document.querySelectorAll('#cl-table tr')].map((tr) => [...tr.cells].map((td) => td.textContent)));
const count = async (p, key) => (await p.keys()).filter((k) => k === key).length;
const cleanCalls = async (p) => (await p.calls()).filter((c) => c.key === 'clean_item').map((c) => c.json);
const runEnded = (p) => p.until(() => !document.getElementById('cl-analyze').disabled && document.querySelector('#cl-summary .okmark') != null, null, 'the end of the run');
const buttonsDisabled = (p) => p.page.evaluate(() => [document.getElementById('cl-analyze').disabled, document.getElementById('cl-run').disabled]);

// Answers the oldest waiting clean_item with `answer` ({value} or {error}).
async function answerNext(p, answer) {
  await p.until(() => window.__stub.waiting.some((w) => w.key === 'clean_item'), null, 'a waiting clean_item');
  await p.page.evaluate((a) => {
    const i = window.__stub.waiting.findIndex((w) => w.key === 'clean_item');
    const [w] = window.__stub.waiting.splice(i, 1);
    if ('error' in a) w.reject(a.error);
    else w.resolve(a.value);
  }, answer);
  await p.settle();
}

// ---------------------------------------------------------------------------------------------
// The list

test('items are drawn by group in a fixed order, with one sub-heading per run of one application', async () => {
  const p = await openCleaner({ stored: null });
  assert.deepEqual(await p.page.evaluate(listShape), [
    ['group', 'system', en['clean.group.system'], 'on'],
    ['item', 'system.caches', en['clean.what.user_caches'], true],
    ['item', 'system.logs', en['clean.what.logs'], true],
    ['group', 'browser', en['clean.group.browser'], 'mixed'],
    ['sub', 'Google Chrome'],
    ['item', 'chrome.cache', en['clean.what.cache'], true],
    ['item', 'chrome.history', en['clean.what.history'], false],
    ['sub', 'Firefox'],
    ['item', 'firefox.cache', en['clean.what.cache'], true],
    ['item', 'firefox.cookies', en['clean.what.cookies'], false],
    // Chrome again after Firefox: a sub-heading of its own.
    ['sub', 'Google Chrome'],
    ['item', 'chrome.cookies', en['clean.what.cookies'], false],
    ['group', 'apps', en['clean.group.apps'], 'off'],
    ['sub', EVIL],
    ['item', 'tool.cache', en['clean.what.user_caches'], false],
  ]);
  assert.equal(await p.page.evaluate(() => window.__owned), undefined);
  assert.equal(await p.page.evaluate(() => document.querySelector('#cl-list img')), null);
  // Nothing is stored until a box changes.
  assert.equal(await stored(p), null);
  await p.close();
});

test('the list is asked for once: entries while it loads share the request, and a shown page reuses it', async () => {
  const p = await openCleaner({ show: false, answers: { clean_items: { hang: true } } });
  await p.page.click('.side [data-page="cleaner"]');
  await p.emit('show-tab', 'cleaner');
  await p.page.click('.side [data-page="dashboard"]');
  await p.page.click('.tile[data-goto="cleaner"]');
  await p.settle();
  assert.equal(await count(p, 'clean_items'), 1);
  await p.release('clean_items', { value: ITEMS });
  await p.until(() => document.querySelectorAll('#cl-list [data-cl]').length === 8, null, 'the list');
  // The tile's analysis waited for the list and then ran.
  await runEnded(p);
  await p.page.click('.side [data-page="scan"]');
  await p.page.click('.side [data-page="cleaner"]');
  await p.settle();
  assert.equal(await count(p, 'clean_items'), 1);
  await p.close();
});

test('a list with nothing to show says so instead of leaving the card blank', async () => {
  for (const items of [[], [{ id: 'x', group: 'other', app: 'X', what: 'cache', default_on: true }]]) {
    const p = await openCleaner({ answers: { clean_items: { value: items } } });
    assert.deepEqual(await p.page.evaluate(listShape), [['empty', en['tools.empty']]]);
    await p.close();
  }
});

// ---------------------------------------------------------------------------------------------
// The remembered choice

test('the choice is stored on every change and rules the next start; new items start unticked', async () => {
  const p = await openCleaner({ stored: null });
  assert.deepEqual(await ticked(p), DEFAULT_IDS);
  await p.page.check('[data-cl="chrome.history"]');
  // The whole choice, in page order.
  assert.equal(await stored(p), JSON.stringify(['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache']));

  // Next start: a browser installed since brings an item that is on by default, yet unticked.
  await p.page.reload();
  await p.until(() => Object.keys(L.strings).length > 0, null, 'start after reload');
  await p.answer('clean_items', { value: ITEMS.concat([{ id: 'brave.cache', group: 'browser', app: 'Brave', what: 'cache', default_on: true }]) });
  await showCleaner(p);
  assert.deepEqual(await ticked(p), ['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache']);
  assert.equal(await p.page.isChecked('[data-cl="brave.cache"]'), false);
  await p.close();
});

test('unticking everything stores an empty list, and the next start has every box unticked', async () => {
  const p = await openCleaner({ stored: null });
  // The mixed browser box ticks its group on the first click and clears it on the second.
  await p.page.uncheck('[data-clgroup="system"]');
  await p.page.click('[data-clgroup="browser"]');
  await p.page.click('[data-clgroup="browser"]');
  assert.equal(await stored(p), '[]');
  await p.page.reload();
  await p.until(() => Object.keys(L.strings).length > 0, null, 'start after reload');
  await showCleaner(p);
  assert.deepEqual(await ticked(p), []);
  const groups = (await p.page.evaluate(listShape)).filter((r) => r[0] === 'group').map((r) => r[3]);
  assert.deepEqual(groups, ['off', 'off', 'off']);
  await p.close();
});

test('group boxes follow their items, and a group box sets all of its items', async () => {
  const p = await openCleaner({ stored: null });
  const groupState = async (g) => (await p.page.evaluate(listShape)).find((r) => r[0] === 'group' && r[1] === g)[3];
  await p.page.check('[data-clgroup="browser"]');
  assert.equal(await groupState('browser'), 'on');
  assert.deepEqual(await ticked(p), ['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache', 'firefox.cookies', 'chrome.cookies']);
  await p.page.uncheck('[data-cl="system.logs"]');
  assert.equal(await groupState('system'), 'mixed');
  await p.page.uncheck('[data-cl="system.caches"]');
  assert.equal(await groupState('system'), 'off');
  // A mixed group box, clicked, ticks the whole group.
  await p.page.check('[data-cl="system.logs"]');
  await p.page.click('[data-clgroup="system"]');
  assert.equal(await groupState('system'), 'on');
  await p.page.check('[data-clgroup="apps"]');
  assert.equal(await stored(p), JSON.stringify(['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache', 'firefox.cookies', 'chrome.cookies', 'tool.cache']));
  // Clicking the group's words works like its box.
  await p.page.click('.cl-group:has([data-clgroup="apps"])');
  assert.equal(await p.page.isChecked('[data-cl="tool.cache"]'), false);
  await p.close();
});

test('a stored choice that cannot be read counts as none; one that is a list of ids rules', async () => {
  const cases = [
    { stored: '{not json', ids: DEFAULT_IDS },
    { stored: 'null', ids: DEFAULT_IDS },
    { stored: '{"system.logs":true}', ids: DEFAULT_IDS },
    { stored: '"system.logs"', ids: DEFAULT_IDS },
    { stored: '["system.logs", 7, null, "gone.item", "tool.cache"]', ids: ['system.logs', 'tool.cache'] },
  ];
  for (const c of cases) {
    const p = await openCleaner({ stored: c.stored });
    assert.deepEqual(await ticked(p), c.ids, c.stored);
    await p.close();
  }
});

test('without working storage the page still runs with the defaults and keeps the choice on screen', async () => {
  const p = await openCleaner({ show: false });
  await p.page.evaluate(() => {
    Storage.prototype.getItem = () => { throw new Error('no storage'); };
    Storage.prototype.setItem = () => { throw new Error('no storage'); };
  });
  await showCleaner(p);
  assert.deepEqual(await ticked(p), DEFAULT_IDS);
  await p.page.uncheck('[data-cl="system.logs"]');
  assert.deepEqual(await ticked(p), ['system.caches', 'chrome.cache', 'firefox.cache']);
  assert.equal(await p.text('action-msg'), '');
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Runs

test('Analyze measures the ticked items one after the other, moving the bar per item', async () => {
  const hang = { hang: true };
  const p = await openCleaner({
    stored: JSON.stringify(['system.caches', 'chrome.cache', 'tool.cache']),
    reports: { 'system.caches': hang, 'chrome.cache': hang, 'tool.cache': hang },
  });
  await p.clearCalls();
  await p.page.click('#cl-analyze');
  await p.settle();
  // One request out, measuring only; the buttons wait; the summary says what is going on; no refresh.
  assert.deepEqual(await cleanCalls(p), ['{"id":"system.caches","run":false}']);
  assert.equal(await count(p, 'daemon:status'), 0);
  assert.deepEqual(await buttonsDisabled(p), [true, true]);
  assert.equal(await p.text('cl-summary'), en['clean.analyzing']);
  assert.equal(await p.text('cl-pct'), '0%');

  const steps = [
    { id: 'system.caches', r: report('system.caches', { bytes: 52428800, files: 120 }), pct: 33 },
    { id: 'chrome.cache', r: report('chrome.cache', { bytes: 1500, files: 1 }), pct: 67 },
    { id: 'tool.cache', r: report('tool.cache'), pct: 100 },
  ];
  const rows = [];
  for (const [i, step] of steps.entries()) {
    await p.tick(400);
    await answerNext(p, { value: step.r });
    if (step.r.bytes > 0) rows.push([step.id, step.r]);
    if (i + 1 < steps.length) {
      await p.until((n) => window.__stub.calls.filter((c) => c.key === 'clean_item').length === n, i + 2, 'the next request');
      assert.equal((await cleanCalls(p))[i + 1], JSON.stringify({ id: steps[i + 1].id, run: false }));
    }
    await p.until((v) => document.getElementById('cl-bar').value === v, step.pct, 'bar at ' + step.pct);
    assert.equal(await p.text('cl-pct'), step.pct + '%');
  }
  await runEnded(p);
  assert.equal((await cleanCalls(p)).length, 3);
  assert.deepEqual(await tableRows(p), [
    [`${en['clean.app.system']} — ${en['clean.what.user_caches']}`, '52 MB', plural(en, 'clean.files', 120)],
    [`Google Chrome — ${en['clean.what.cache']}`, '1.5 KB', plural(en, 'clean.files', 1)],
  ]);
  // 1.2 s measured on the page's clock, at most two decimals in the UI language.
  assert.equal(await p.page.textContent('#cl-summary b'), h.fill(en['clean.analysis_done'], { secs: '1.2' }));
  assert.equal(await p.page.textContent('#cl-summary .muted'), h.fill(plural(en, 'clean.to_remove', 121), { size: '52 MB' }));
  assert.equal(await p.page.textContent('#cl-summary .okmark'), '✓');
  assert.equal(await p.text('d-cleaner'), h.fill(en['dash.cleaner_found'], { size: '52 MB' }));
  assert.deepEqual(await buttonsDisabled(p), [false, false]);
  await p.close();
});

test('the elapsed time is written with at most two decimals in the UI language', async () => {
  const de = h.catalog('de');
  const p = await openCleaner({
    answers: { i18n: h.i18nAnswer('de') },
    stored: JSON.stringify(['system.caches']),
    reports: { 'system.caches': { hang: true } },
  });
  await p.page.click('#cl-analyze');
  await p.tick(1237);
  await answerNext(p, { value: report('system.caches', { bytes: 2000 }) });
  await runEnded(p);
  assert.equal(await p.page.textContent('#cl-summary b'), h.fill(de['clean.analysis_done'], { secs: '1,24' }));
  await p.close();
});

test('Run Cleaner sends nothing on the first click and cleans on the second', async () => {
  const p = await openCleaner({ stored: JSON.stringify(['system.logs']), reports: { 'system.logs': { value: report('system.logs', { bytes: 2500000, files: 3 }) } } });
  await p.clearCalls();
  await p.page.click('#cl-run');
  await p.settle();
  assert.equal(await p.text('cl-run'), en['clean.confirm']);
  assert.deepEqual(await p.keys(), []);

  // Too late: the mark is gone after 4 s and the next click arms again.
  await p.tick(4000);
  assert.equal(await p.text('cl-run'), en['clean.run']);
  await p.page.click('#cl-run');
  await p.settle();
  assert.equal(await p.text('cl-run'), en['clean.confirm']);
  assert.deepEqual(await cleanCalls(p), []);

  await p.clearCalls();
  await p.page.click('#cl-run');
  await p.settle();
  // Its own text back at once, before the run ends.
  assert.equal(await p.text('cl-run'), en['clean.run']);
  assert.equal(await p.page.getAttribute('#cl-run', 'data-armed'), null);
  await runEnded(p);
  assert.deepEqual(await cleanCalls(p), ['{"id":"system.logs","run":true}']);
  assert.equal(await count(p, 'daemon:status'), 0);
  assert.equal(await p.page.textContent('#cl-summary b'), h.fill(en['clean.clean_done'], { secs: '0' }));
  assert.equal(await p.page.textContent('#cl-summary .muted'), h.fill(plural(en, 'clean.removed', 3), { size: '2.5 MB' }));
  // Cleaning leaves the dashboard line alone.
  assert.equal(await p.text('d-cleaner'), en['dash.cleaner_sub']);
  // The old timer puts back the same text.
  await p.tick(4000);
  assert.equal(await p.text('cl-run'), en['clean.run']);
  await p.close();
});

test('the result table shows sizes, skips, denials with one Full Disk Access row, and error badges', async () => {
  const ids = ['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache', 'tool.cache'];
  const p = await openCleaner({
    stored: JSON.stringify(ids),
    reports: {
      'system.caches': { value: report('system.caches', { status: 'denied' }) },
      'system.logs': { value: report('system.logs', { errors: 2 }) },
      'chrome.cache': { value: report('chrome.cache', { status: 'running' }) },
      'chrome.history': { value: report('chrome.history') },
      'firefox.cache': { value: report('firefox.cache', { status: 'denied', bytes: 999, files: 4, errors: 1 }) },
      'tool.cache': { value: report('tool.cache', { bytes: 999999, files: 2 }) },
    },
  });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  const cells = await p.page.evaluate(() => [...document.querySelectorAll('#cl-table tr')].map((tr) => [...tr.cells].map((td) => ({
    text: td.textContent, cls: td.className, span: td.colSpan, badge: td.querySelector('.badge') && td.querySelector('.badge').className,
  }))));
  const name = (app, what) => `${app} — ${en['clean.what.' + what]}`;
  const num = (text) => ({ text, cls: 'num', span: 1, badge: null });
  const warn = (text) => ({ text, cls: 'num warn', span: 2, badge: null });
  assert.deepEqual(cells, [
    [{ text: name(en['clean.app.system'], 'user_caches'), cls: '', span: 1, badge: null }, warn(en['clean.denied'])],
    [{ text: name(en['clean.app.system'], 'logs') + plural(en, 'clean.errors', 2), cls: '', span: 1, badge: 'badge error' }, num('0 B'), num(plural(en, 'clean.files', 0))],
    [{ text: name('Google Chrome', 'cache'), cls: '', span: 1, badge: null }, warn(h.fill(en['clean.running'], { app: 'Google Chrome' }))],
    [{ text: name('Firefox', 'cache') + plural(en, 'clean.errors', 1), cls: '', span: 1, badge: 'badge error' }, warn(en['clean.denied'])],
    [{ text: name(EVIL, 'user_caches'), cls: '', span: 1, badge: null }, num('1,000 KB'), num(plural(en, 'clean.files', 2))],
    [{ text: en['clean.fda_hint'] + en['set.open'], cls: 'muted cl-fda', span: 3, badge: null }],
  ]);
  // Every kept report counts in the summary, the denied one's bytes too.
  assert.equal(await p.page.textContent('#cl-summary .muted'), h.fill(plural(en, 'clean.to_remove', 6), { size: '1 MB' }));
  assert.equal(await p.page.getAttribute('#cl-table [data-settings]', 'data-settings'), FDA_URL);
  assert.equal(await p.page.evaluate(() => document.querySelector('#cl-table img')), null);
  await p.close();
});

test('the Full Disk Access button of the table opens the setting', async () => {
  const p = await openCleaner({ stored: JSON.stringify(['system.caches']), reports: { 'system.caches': { value: report('system.caches', { status: 'denied' }) } } });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  await p.clearCalls();
  await p.page.click('#cl-table [data-settings]');
  await p.settle();
  const calls = await p.calls();
  assert.equal(calls[0].json, JSON.stringify({ url: FDA_URL }));
  assert.equal(calls[0].key, 'open_settings');
  await p.close();
});

test('an analysis that finds nothing shows an empty table, 0 B, and lets the tile analyse again', async () => {
  const p = await openCleaner({ stored: null });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  assert.deepEqual(await tableRows(p), []);
  assert.equal(await p.page.textContent('#cl-summary .muted'), h.fill(plural(en, 'clean.to_remove', 0), { size: '0 B' }));
  assert.equal(await p.text('d-cleaner'), h.fill(en['dash.cleaner_found'], { size: '0 B' }));
  await p.page.click('.side [data-page="dashboard"]');
  await p.clearCalls();
  await p.page.click('.tile[data-goto="cleaner"] .tile-title');
  await runEnded(p);
  assert.equal(await p.page.evaluate(() => document.getElementById('page-cleaner').hidden), false);
  assert.equal((await cleanCalls(p)).length, DEFAULT_IDS.length);
  await p.close();
});

test('the dashboard tile analyses only while the cleaner holds no result', async () => {
  const p = await openCleaner({ show: false, stored: null, reports: { 'system.logs': { value: report('system.logs', { bytes: 10 }) } } });
  await p.page.click('.tile[data-goto="cleaner"]');
  await runEnded(p);
  assert.deepEqual(await cleanCalls(p), DEFAULT_IDS.map((id) => JSON.stringify({ id, run: false })));
  assert.equal(await p.text('d-cleaner'), h.fill(en['dash.cleaner_found'], { size: '10 B' }));
  await p.page.click('.side [data-page="dashboard"]');
  await p.clearCalls();
  await p.page.click('.tile[data-goto="cleaner"]');
  await p.settle();
  assert.equal(await p.page.evaluate(() => document.getElementById('page-cleaner').hidden), false);
  assert.deepEqual(await cleanCalls(p), []);
  // The tile's click starts no refresh beyond the page switch's own.
  assert.equal(await count(p, 'daemon:status'), 1);
  await p.close();
});

test('the tray opens the page with "cleaner", and analyses with "cleaner:" and any text', async () => {
  const cases = [
    { payload: 'cleaner', runs: 0 },
    { payload: 'cleaner:', runs: 0 },
    { payload: 'cleaner:analyze', runs: 1 },
    { payload: 'cleaner:x:y', runs: 1 },
  ];
  for (const c of cases) {
    const p = await openCleaner({ show: false, stored: JSON.stringify(['system.logs']), reports: { 'system.logs': { value: report('system.logs', { bytes: 10 }) } } });
    await p.emit('show-tab', c.payload);
    await p.until(() => document.querySelector('#cl-list label') != null, null, 'the list');
    if (c.runs) await runEnded(p);
    assert.equal(await p.page.evaluate(() => document.getElementById('page-cleaner').hidden), false, c.payload);
    assert.equal((await cleanCalls(p)).length, c.runs, c.payload);
    if (c.runs) {
      // Also when a result exists already.
      await p.emit('show-tab', c.payload);
      await p.until(() => window.__stub.calls.filter((x) => x.key === 'clean_item').length === 2, null, 'a second analysis');
      await runEnded(p);
    }
    await p.close();
  }
});

test('a run under way ignores Analyze, the tile and the tray until it ends', async () => {
  const p = await openCleaner({ stored: JSON.stringify(['system.logs']), reports: { 'system.logs': { hang: true } } });
  await p.page.click('#cl-analyze');
  await p.settle();
  await p.page.click('#cl-analyze', { force: true });
  // Clicks that get past the disabled buttons: Analyze, and Run Cleaner armed and confirmed.
  await p.page.evaluate(() => {
    for (const id of ['cl-analyze', 'cl-run', 'cl-run']) {
      const button = document.getElementById(id);
      button.disabled = false;
      button.click();
      button.disabled = true;
    }
  });
  await p.emit('show-tab', 'cleaner:again');
  await p.page.click('.side [data-page="dashboard"]');
  await p.page.click('.tile[data-goto="cleaner"]');
  await p.settle();
  assert.deepEqual(await cleanCalls(p), ['{"id":"system.logs","run":false}']);
  await answerNext(p, { value: report('system.logs') });
  await runEnded(p);
  assert.equal(await p.text('action-msg'), '');
  await p.page.evaluate(() => { delete window.__reports['system.logs']; });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  assert.equal((await cleanCalls(p)).length, 2);
  await p.close();
});

test('Analyze with nothing ticked says so and sends nothing', async () => {
  const p = await openCleaner({ stored: '[]' });
  await p.clearCalls();
  await p.page.click('#cl-analyze');
  await p.settle();
  assert.equal(await p.text('action-msg'), en['clean.nothing_selected']);
  assert.deepEqual(await p.keys(), []);
  assert.deepEqual(await buttonsDisabled(p), [false, false]);
  assert.equal(await p.page.textContent('#cl-summary'), en['clean.intro']);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Failures

test('an item that fails is reported and left out, and the run goes on', async () => {
  const p = await openCleaner({
    stored: JSON.stringify(['system.caches', 'system.logs', 'chrome.cache']),
    reports: {
      'system.caches': { value: report('system.caches', { bytes: 3000, files: 2 }) },
      'system.logs': { error: 'unknown cleaner item: system.logs' },
      'chrome.cache': { value: report('chrome.cache', { bytes: 4000, files: 1 }) },
    },
  });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  assert.deepEqual((await cleanCalls(p)).length, 3);
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'unknown cleaner item: system.logs' }));
  assert.deepEqual((await tableRows(p)).map((r) => r[1]), ['3 KB', '4 KB']);
  assert.equal(await p.page.textContent('#cl-summary .muted'), h.fill(plural(en, 'clean.to_remove', 3), { size: '7 KB' }));
  assert.equal(await p.text('cl-pct'), '100%');
  await p.close();
});

test('a list that cannot be loaded is reported, and the next entry tries again', async () => {
  const p = await openCleaner({ answers: { clean_items: { error: 'no home folder' } } });
  const failed = h.fill(en['ui.error'], { error: 'no home folder' });
  assert.equal(await p.text('action-msg'), failed);
  assert.deepEqual(await p.page.evaluate(listShape), [['empty', failed]]);
  // A run loads again first; failing again, it finds no box.
  await p.page.click('#cl-analyze');
  await p.settle();
  assert.equal(await count(p, 'clean_items'), 2);
  assert.equal(await p.text('action-msg'), en['clean.nothing_selected']);
  assert.deepEqual(await cleanCalls(p), []);
  // Shown again, the page asks again and this time draws the list.
  await p.answer('clean_items', { value: ITEMS });
  await p.page.click('.side [data-page="scan"]');
  await showCleaner(p);
  await p.until(() => document.querySelectorAll('#cl-list [data-cl]').length === 8, null, 'the list');
  assert.equal(await count(p, 'clean_items'), 3);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Language changes

async function switchTo(p, lang) {
  await p.answer('i18n', h.i18nAnswer(lang, lang));
  await p.emit('lang-changed', lang);
  await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
  await p.settle();
}

test('a language change reloads the list and renames the rows, keeping the choice and the summary', async () => {
  const de = h.catalog('de');
  const p = await openCleaner({ stored: JSON.stringify(['system.logs', 'chrome.history']), reports: { 'system.logs': { value: report('system.logs', { bytes: 5000, files: 5 }) } } });
  // Before the first run the intro follows the language.
  await switchTo(p, 'de');
  assert.equal(await p.text('cl-summary'), de['clean.intro']);
  assert.equal(await count(p, 'clean_items'), 2);
  await switchTo(p, 'en');
  await p.page.click('#cl-analyze');
  await runEnded(p);
  const summary = await p.text('cl-summary');
  assert.notEqual(await p.text('d-cleaner'), en['dash.cleaner_sub']);

  await p.clearCalls();
  await switchTo(p, 'de');
  await p.until((text) => document.querySelector('.cl-group:has([data-clgroup="browser"])').textContent === text, de['clean.group.browser'], 'the list in German');
  assert.equal(await count(p, 'clean_items'), 1);
  assert.deepEqual(await ticked(p), ['system.logs', 'chrome.history']);
  assert.deepEqual(await tableRows(p), [[`${de['clean.app.system']} — ${de['clean.what.logs']}`, '5 KB', plural(de, 'clean.files', 5)]]);
  assert.equal(await p.text('cl-summary'), summary);
  assert.equal(await p.text('d-cleaner'), de['dash.cleaner_sub']);
  assert.equal(await p.text('cl-analyze'), de['clean.analyze']);
  await p.close();
});

test('a language change before the list was ever loaded asks for nothing', async () => {
  const p = await openCleaner({ show: false });
  await p.clearCalls();
  await switchTo(p, 'de');
  assert.equal(await count(p, 'clean_items'), 0);
  await p.close();
});

test('a run that a language change crosses still names its rows and releases its buttons', async () => {
  const de = h.catalog('de');
  const p = await openCleaner({
    stored: JSON.stringify(['system.caches', 'system.logs']),
    reports: { 'system.caches': { hang: true }, 'system.logs': { hang: true } },
  });
  await p.page.click('#cl-analyze');
  await answerNext(p, { value: report('system.caches', { bytes: 2000, files: 1 }) });
  // The new list is slow to come: rows keep a name meanwhile.
  await p.answer('clean_items', { hang: true });
  await p.answer('i18n', h.i18nAnswer('de', 'de'));
  await p.emit('lang-changed', 'de');
  await answerNext(p, { value: report('system.logs', { bytes: 3000, files: 1 }) });
  await runEnded(p);
  assert.deepEqual((await tableRows(p)).map((r) => r[0]), [
    `${de['clean.app.system']} — ${de['clean.what.user_caches']}`,
    `${de['clean.app.system']} — ${de['clean.what.logs']}`,
  ]);
  assert.deepEqual(await buttonsDisabled(p), [false, false]);
  await p.release('clean_items', { value: ITEMS });
  await p.until(() => document.querySelectorAll('#cl-list [data-cl]').length === 8, null, 'the reloaded list');
  assert.deepEqual(await ticked(p), ['system.caches', 'system.logs']);
  await p.close();
});

test('an armed Run Cleaner shows its confirmation in the new language and cleans on the next click', async () => {
  const de = h.catalog('de');
  const p = await openCleaner({ stored: JSON.stringify(['system.logs']) });
  await p.page.click('#cl-run');
  await p.settle();
  await switchTo(p, 'de');
  // loadLang writes the key's text; the mark stays, so the next click confirms.
  assert.equal(await p.text('cl-run'), de['clean.run']);
  await p.page.click('#cl-run');
  await runEnded(p);
  assert.deepEqual(await cleanCalls(p), ['{"id":"system.logs","run":true}']);
  assert.equal(await p.text('cl-run'), de['clean.run']);
  await p.tick(4000);
  assert.equal(await p.text('cl-run'), de['clean.run']);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Fit and look

const FULL_REPORTS = {
  'system.caches': { value: report('system.caches', { bytes: 734003200, files: 18234 }) },
  'system.logs': { value: report('system.logs', { bytes: 52428800, files: 96, errors: 12 }) },
  'chrome.cache': { value: report('chrome.cache', { status: 'running' }) },
  'chrome.history': { value: report('chrome.history', { status: 'denied' }) },
  'firefox.cache': { value: report('firefox.cache', { bytes: 1500000, files: 320 }) },
  'tool.cache': { value: report('tool.cache', { bytes: 4200000000, files: 7 }) },
};
const FULL_IDS = ['system.caches', 'system.logs', 'chrome.cache', 'chrome.history', 'firefox.cache', 'tool.cache'];

// The view's boxes against their holders: nothing sideways, buttons and the summary inside their
// cards, the table inside its card, item labels inside the list, nothing cut.
const CLEANER_FIT = {
  sideways: '.content',
  rules: [
    { sel: '#page-cleaner button', in: '.cl-buttons, td, #page-cleaner' },
    { sel: '#page-cleaner table.cl-table, #cl-summary', in: '.cl-result', cut: false },
    { sel: '#cl-summary b, #cl-summary .muted', in: '#cl-summary', cut: false },
    { sel: '#cl-list label, #cl-list .cl-sub', in: '#cl-list' },
    { sel: '#cl-table td.num, #cl-table td.cl-fda' },
    { sel: '#cl-table .badge', in: 'td', box: 'border', cut: false },
  ],
};

// The two buttons at the two ends of their row, and the bar clear of its percentage.
function cleanerRowFaults() {
  const faults = [];
  const row = document.querySelector('#page-cleaner .cl-buttons').getBoundingClientRect();
  const run = document.getElementById('cl-run').getBoundingClientRect();
  const analyze = document.getElementById('cl-analyze').getBoundingClientRect();
  if (Math.abs(run.right - row.right) > 1 || Math.abs(analyze.left - row.left) > 1) faults.push('the two buttons are not at the two ends of their row');
  const bar = document.getElementById('cl-bar').getBoundingClientRect();
  const pct = document.getElementById('cl-pct').getBoundingClientRect();
  if (bar.right > pct.left + 0.5) faults.push('the bar runs into its percentage');
  return faults;
}

async function fullView(p, armedRun) {
  await p.stopTransitions();
  await p.page.addStyleTag({ content: 'progress::-webkit-progress-value { transition: none !important; }' });
  await p.page.click('#cl-analyze');
  await runEnded(p);
  if (armedRun) {
    await p.page.click('#cl-run');
    await p.settle();
  }
}

test('the cleaner view fits at 640, 860 and 1280 px in English, German and Russian, with long rows and an armed button', async () => {
  const faults = [];
  for (const width of [640, 860, 1280]) {
    for (const lang of ['en', 'de', 'ru']) {
      const p = await openCleaner({
        viewport: { width, height: 760 },
        answers: { i18n: h.i18nAnswer(lang, lang) },
        stored: JSON.stringify(FULL_IDS),
        reports: FULL_REPORTS,
      });
      await fullView(p, true);
      const where = `${width} px ${lang}`;
      faults.push(...(await p.layoutFaults(CLEANER_FIT, where)));
      faults.push(...(await p.page.evaluate(cleanerRowFaults)).map((f) => `${where}: ${f}`));
      await p.close();
    }
  }
  assert.deepEqual(faults, []);
});

test('every box of the item list stands at least 24 px from the next, each in a row at least 24 px high', async () => {
  const faults = [];
  const p = await openCleaner({ viewport: { width: 640, height: 760 } });
  for (const lang of ['en', 'de', 'ru', 'hu']) {
    await switchTo(p, lang);
    for (const width of [640, 900, 1280]) {
      await p.page.setViewportSize({ width, height: 760 });
      const boxes = await p.page.evaluate(cleanerBoxes);
      assert.equal(boxes.length, 11);
      for (const b of boxes) {
        if (b.apart !== null && b.apart < 24) faults.push(`${lang} ${width} px: ${b.name} ${b.apart} px from the next box`);
        if (b.row < 24) faults.push(`${lang} ${width} px: ${b.name} in a row ${b.row} px high`);
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

test('the Full Disk Access button stays in view at the foot of the result card while the rows above it scroll', async () => {
  const faults = [];
  let scrolled = 0;
  const p = await openCleaner({ viewport: { width: 900, height: 660 }, stored: JSON.stringify(FULL_IDS), reports: FULL_REPORTS });
  await fullView(p, false);
  for (const [lang] of h.LANGS) {
    await switchTo(p, lang);
    for (const width of [640, 900, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const top of ['start', 'end']) {
        const got = await p.page.evaluate((at) => {
          const card = document.querySelector('.cl-result');
          card.scrollTop = at === 'start' ? 0 : card.scrollHeight;
          const c = card.getBoundingClientRect();
          const b = document.querySelector('#cl-table [data-settings]').getBoundingClientRect();
          return { scrolls: card.scrollHeight > card.clientHeight, inside: b.top >= c.top + card.clientTop && b.bottom <= c.top + card.clientTop + card.clientHeight };
        }, top);
        if (got.scrolls) scrolled += 1;
        if (!got.inside) faults.push(`${lang} ${width} px, card scrolled to its ${top}: the button is out of view`);
      }
    }
  }
  assert.deepEqual(faults, []);
  assert.ok(scrolled > 0, 'the card scrolled in no case');
  await p.close();
});

test('pictures of the cleaner view', h.PICTURES_ONLY, async () => {
  const p = await openCleaner({
    viewport: { width: 900, height: 660 },
    answers: { clean_items: { value: ITEMS.map((i) => (i.app === EVIL ? Object.assign({}, i, { app: 'Slack' }) : i)) } },
    stored: JSON.stringify(FULL_IDS),
    reports: FULL_REPORTS,
  });
  // The summary in the language of the run: analysed again after each change of language.
  await h.pictureMatrix(p, 'cleaner', async () => {
    await p.page.evaluate(() => { document.getElementById('cl-summary').textContent = ''; });
    await fullView(p, false);
  });
  await p.close();
});
