'use strict';
// The scan page: starting each kind of scan, progress, stop, update, counters and the watched list.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const STARTED = h.fill(en['ev.scan_started'], { target: en['target.full'] });
const SCAN_BUTTONS = ['scan-full', 'scan-downloads', 'scan-mail', 'scan-file', 'scan-folder', 'd-scan'];

async function openScan(answers) {
  const p = await h.openPage(env, { answers });
  await p.page.click('[data-page="scan"]');
  await p.settle();
  await p.clearCalls();
  return p;
}

test('each scan button sends its target, then shows the reply and refreshes', async () => {
  const scanStart = (target) => JSON.stringify({ request: { cmd: 'scan_start', target } });
  const cases = [
    { id: 'scan-full', sent: [scanStart({ kind: 'full' })] },
    { id: 'scan-mail', sent: [scanStart({ kind: 'mail' })] },
    { id: 'scan-downloads', sent: ['{}', scanStart({ kind: 'path', path: '/Users/ana/Downloads', label: '@target.downloads' })] },
    { id: 'scan-file', sent: ['{"folder":false}', scanStart({ kind: 'path', path: '/Users/ana/report.pdf' })] },
    { id: 'scan-folder', sent: ['{"folder":true}', scanStart({ kind: 'path', path: '/Users/ana/report.pdf' })] },
    { id: 'd-scan', page: 'dashboard', sent: [scanStart({ kind: 'full' })] },
  ];
  const p = await openScan();
  for (const c of cases) {
    await p.page.evaluate((pg) => showPage(pg), c.page || 'scan');
    await p.settle();
    await p.page.evaluate(() => say(''));
    await p.clearCalls();
    await p.page.click('#' + c.id);
    await p.settle();
    const calls = await p.calls();
    assert.deepEqual(calls.slice(0, c.sent.length).map((x) => x.json), c.sent, c.id);
    assert.equal(calls[c.sent.length].key, 'daemon:status', c.id + ': a refresh follows');
    assert.equal(await p.text('action-msg'), STARTED, c.id);
  }
  await p.close();
});

test('a cancelled dialog sends no scan and leaves the status line, but refreshes', async () => {
  for (const picked of [null, '']) {
    const p = await openScan({ pick_path: { value: picked } });
    await p.page.evaluate(() => say('before'));
    await p.page.click('#scan-folder');
    await p.settle();
    assert.deepEqual((await p.keys()).slice(0, 2), ['pick_path', 'daemon:status']);
    assert.ok(!(await p.keys()).includes('daemon:scan_start'));
    assert.equal(await p.text('action-msg'), 'before');
    await p.close();
  }
});

test('without a Downloads folder the request still goes out, with a null path', async () => {
  const p = await openScan({ downloads_dir: { value: null }, 'daemon:scan_start': { error: 'invalid type: null, expected path string' } });
  await p.page.click('#scan-downloads');
  await p.settle();
  const sent = (await p.calls()).find((c) => c.key === 'daemon:scan_start');
  assert.equal(sent.json, '{"request":{"cmd":"scan_start","target":{"kind":"path","path":null,"label":"@target.downloads"}}}');
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'invalid type: null, expected path string' }));
  await p.close();
});

test('a refused scan shows the error, enables the button and refreshes', async () => {
  const p = await openScan({ 'daemon:scan_start': { error: 'a scan is already running' } });
  await p.page.click('#scan-mail');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'a scan is already running' }));
  assert.equal(await p.page.isDisabled('#scan-mail'), false);
  assert.deepEqual((await p.keys()).slice(0, 2), ['daemon:scan_start', 'daemon:status']);
  await p.close();
});

test('a running scan: text, bar capped at 99, current file, scan buttons disabled', async () => {
  const scan = (o) => Object.assign({ target: '/Users/ana/Projects', total: 200, done: 50, found: 0, current: '/Users/ana/Projects/a.txt', started: N }, o);
  const progress = (target, done, total) => h.fill(en['ui.scan_progress'], { target, done, total });
  const cases = [
    { scan: scan({}), text: progress('/Users/ana/Projects', '50', '200'), bar: 25 },
    { scan: scan({ done: 199 }), text: progress('/Users/ana/Projects', '199', '200'), bar: 99 },
    { scan: scan({ done: 200 }), text: progress('/Users/ana/Projects', '200', '200'), bar: 99 },
    { scan: scan({ done: 1234, total: 5678 }), text: progress('/Users/ana/Projects', '1,234', '5,678'), bar: 21 },
    { scan: scan({ total: 0, done: 0 }), text: h.fill(en['ui.scan_counting'], { target: '/Users/ana/Projects' }), bar: 0 },
    { scan: scan({ target: '@target.downloads', done: 1, total: 3 }), text: progress(en['target.downloads'], '1', '3'), bar: 33 },
  ];
  const p = await openScan();
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus({ scan: c.scan }) });
    await p.tick(2000);
    assert.equal(await p.hidden('scan-section'), false);
    assert.equal(await p.text('scan-text'), c.text);
    assert.equal(await p.page.evaluate(() => document.getElementById('scan-bar').value), c.bar, c.text);
    assert.equal(await p.text('scan-current'), c.scan.current);
    for (const id of SCAN_BUTTONS) assert.equal(await p.page.isDisabled('#' + id), true, id);
    assert.equal(await p.page.isDisabled('.actions .update'), false);
  }
  await p.answer('daemon:status', { value: h.baseStatus() });
  await p.tick(2000);
  assert.equal(await p.hidden('scan-section'), true);
  for (const id of SCAN_BUTTONS) assert.equal(await p.page.isDisabled('#' + id), false, id);
  await p.close();
});

test('stop sends scan_cancel and shows nothing', async () => {
  const p = await openScan({ 'daemon:status': { value: h.baseStatus({ scan: { target: '@target.full', total: 10, done: 2, found: 0, current: '/a', started: N } }) } });
  await p.page.evaluate(() => say('before'));
  await p.page.click('#scan-stop');
  await p.settle();
  const calls = await p.calls();
  assert.equal(calls[0].json, '{"request":{"cmd":"scan_cancel"}}');
  assert.equal(calls[1].key, 'daemon:status');
  assert.equal(await p.text('action-msg'), 'before');
  await p.close();
});

test('update: disabled while asking, then the reply; an error enables it again', async () => {
  const p = await openScan({ 'daemon:update_now': { hang: true } });
  await p.page.click('.actions .update');
  await p.settle();
  assert.equal(await p.page.isDisabled('.actions .update'), true);
  assert.equal(await p.text('action-msg'), en['ui.checking_updates']);
  assert.equal((await p.calls())[0].json, '{"request":{"cmd":"update_now"}}');
  await p.close();

  const q = await openScan();
  await q.page.click('.actions .update');
  await q.settle();
  assert.equal(await q.page.isDisabled('.actions .update'), false);
  assert.equal(await q.text('action-msg'), en['ev.up_to_date'] + ', definitions 20260310');
  assert.equal((await q.keys())[1], 'daemon:status');

  await q.answer('daemon:update_now', { value: null });
  await q.page.click('.actions .update');
  await q.settle();
  assert.equal(await q.text('action-msg'), '', 'an empty answer empties the status line');

  await q.answer('daemon:update_now', { error: 'an update is already running' });
  await q.page.click('.actions .update');
  await q.settle();
  assert.equal(await q.text('action-msg'), h.fill(en['ui.error'], { error: 'an update is already running' }));
  assert.equal(await q.page.isDisabled('.actions .update'), false);
  await q.close();
});

test('statistics and the watched list follow the status', async () => {
  const defsSub = h.fill(en['ui.defs_sub'], { hashes: 125000, rules: 340 });
  const cases = [
    {
      status: {},
      values: ['20260310', defsSub, '1,234,567', '3', '2', 'Vond 1.4.2'],
      watched: ['/Users/ana/Downloads', '/Users/ana/Desktop', '/Applications'],
    },
    {
      status: { definitions_version: 0, last_update_error: 'timeout', files_scanned: 0, threats_found: 12345, quarantined: 1000, watched: [] },
      values: ['—', en['ui.update_failed'], '0', '12345', '1000', 'Vond 1.4.2'],
      watched: null,
    },
    {
      status: { definitions_version: undefined, last_update_error: '', watched: undefined, mail: undefined },
      values: ['—', defsSub, '1,234,567', '3', '2', 'Vond 1.4.2'],
      watched: null,
    },
  ];
  const p = await openScan();
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus(c.status) });
    await p.tick(2000);
    const values = [];
    for (const id of ['s-defs', 's-defs-sub', 's-files', 's-threats', 's-quar', 's-ver']) values.push(await p.text(id));
    assert.deepEqual(values, c.values);
    const rows = await p.page.evaluate(() => [...document.querySelectorAll('#protected li')].map((li) => [li.className, li.textContent, li.querySelector('.path') != null]));
    if (c.watched) assert.deepEqual(rows, c.watched.map((w) => ['', w, true]));
    else assert.deepEqual(rows, [['empty', en['ui.no_watched'], false]]);
  }
  assert.equal(await p.text('action-msg'), '');
  await p.close();
});

test('before any status the counters read a dash', async () => {
  const p = await openScan({ 'daemon:status': { hang: true } });
  for (const id of ['s-defs', 's-files', 's-threats', 's-quar']) assert.equal(await p.text(id), '—');
  assert.equal(await p.text('s-defs-sub'), '');
  assert.equal(await p.text('s-ver'), '');
  assert.equal(await p.hidden('scan-section'), true);
  await p.close();
});
