'use strict';
// The history page: its two tabs and the tray's way into them, the event log, the quarantine with
// its confirming second click, what each refresh asks for it and when it draws; the dashboard's
// cards where their rules meet these lists.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const QUARANTINE = [
  { id: 'q1', threat: 'EICAR-Test', original_path: '/Users/ana/Downloads/eicar.com', quarantined_at: N - 7200 },
  { id: 'q2', threat: 'Trojan.X', original_path: 'C:\\Users\\ana\\x.pkg', quarantined_at: N - 60 },
];

async function openHistory(options = {}, tabName = 'events') {
  const p = await h.openPage(env, options);
  await p.page.click('.side [data-page="history"]');
  await p.settle();
  if (tabName !== 'events') {
    await p.page.click(`[data-tab="${tabName}"]`);
    await p.settle();
  }
  return p;
}

async function tabs(p) {
  return p.page.evaluate(() => ({
    page: [...document.querySelectorAll('.page')].filter((s) => !s.hidden).map((s) => s.id),
    active: [...document.querySelectorAll('[data-tab]')].filter((b) => b.classList.contains('active')).map((b) => b.dataset.tab),
    panels: [...document.querySelectorAll('#page-history .tab-panel')].filter((s) => !s.hidden).map((s) => s.id),
  }));
}

// Each row of a list as [class, texts of its parts].
async function rowsOf(p, id) {
  return p.page.evaluate((listId) => [...document.getElementById(listId).children].map((li) => ({
    cls: li.className,
    text: li.textContent,
    parts: [...li.querySelectorAll('.time, .badge, .main, .title, .path')].map((el) => [el.className, el.textContent]),
    tip: (li.querySelector('.path') || {}).title,
    buttons: [...li.querySelectorAll('button')].map((b) => [b.dataset.decide, b.dataset.id, b.textContent, b.className]),
  })), id);
}

// ---------------------------------------------------------------------------------------------
// Tabs

test('a tab click shows its panel alone, marks its tab and fetches its list at once', async () => {
  const p = await openHistory({ answers: { 'daemon:quarantine_list': { value: QUARANTINE } } });
  assert.deepEqual(await tabs(p), { page: ['page-history'], active: ['events'], panels: ['tab-events'] });

  await p.clearCalls();
  await p.page.click('[data-tab="quarantine"]');
  await p.settle();
  assert.deepEqual(await tabs(p), { page: ['page-history'], active: ['quarantine'], panels: ['tab-quarantine'] });
  assert.deepEqual(await p.keys(), ['daemon:status', 'daemon:pending', 'daemon:events', 'daemon:quarantine_list']);
  assert.equal((await rowsOf(p, 'quarantine')).length, 2);

  await p.clearCalls();
  await p.page.click('[data-tab="events"]');
  await p.settle();
  assert.deepEqual(await tabs(p), { page: ['page-history'], active: ['events'], panels: ['tab-events'] });
  assert.deepEqual(await p.keys(), ['daemon:status', 'daemon:pending', 'daemon:events']);
  assert.equal(await p.text('action-msg'), '');
  await p.close();
});

test('show-tab opens the history page on the tab its payload names', async () => {
  const cases = [
    { payload: 'quarantine', active: ['quarantine'], panels: ['tab-quarantine'], asks: true },
    { payload: 'events', active: ['events'], panels: ['tab-events'], asks: false },
    // Neither tab: both panels hidden, none marked.
    { payload: 'journal', active: [], panels: [], asks: false },
    { payload: 'quarantine:x', active: [], panels: [], asks: false },
  ];
  const p = await h.openPage(env, { answers: { 'daemon:quarantine_list': { value: QUARANTINE } } });
  for (const c of cases) {
    await p.page.click('.side [data-page="dashboard"]');
    await p.settle();
    await p.clearCalls();
    await p.emit('show-tab', c.payload);
    await p.settle();
    assert.deepEqual(await tabs(p), { page: ['page-history'], active: c.active, panels: c.panels }, c.payload);
    const keys = await p.keys();
    assert.ok(keys.includes('daemon:events'), c.payload);
    assert.equal(keys.includes('daemon:quarantine_list'), c.asks, c.payload);
  }
  // The quarantine from the tray: the service's last entry first.
  await p.emit('show-tab', 'quarantine');
  await p.settle();
  assert.deepEqual((await rowsOf(p, 'quarantine')).map((r) => r.buttons[0][1]), ['q2', 'q1']);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Event log

test('the event log: time, kind badge and the text from the code, its arguments or the message', async () => {
  const events = [
    { id: 9, time: N - 120, kind: 'detection', source: 'fs', message: 'ignored when a code is given', code: 'ev.deleted', args: { path: '/Users/ana/x.exe' } },
    { id: 8, time: N - 130, kind: 'info', message: 'm', code: 'ev.paused', args: { n: '1' } },
    { id: 7, time: N - 140, kind: 'info', message: 'm', code: 'ev.paused', args: { n: '30' } },
    { id: 6, time: N - 150, kind: 'scan', message: 'm', code: 'ev.scan_started', args: { target: '@target.full' } },
    { id: 5, time: N - 160, kind: 'update', message: 'm', code: 'ev.up_to_date' },
    { id: 4, time: N - 170, kind: 'update', message: 'definitions 20260310 loaded' },
    { id: 3, time: N - 180, kind: 'error', message: 'an empty code falls back', code: '' },
    { id: 2, time: N - 190, kind: 'quake', message: 'an odd kind', code: null },
  ];
  const p = await openHistory({ answers: { 'daemon:events': { value: events } } });
  const want = [
    ['03/10, 11:58:00 AM', 'detection', en['kind.detection'], h.fill(en['ev.deleted'], { path: '/Users/ana/x.exe' })],
    ['03/10, 11:57:50 AM', 'info', en['kind.info'], h.fill(en['ev.paused.one'], { n: 1 })],
    ['03/10, 11:57:40 AM', 'info', en['kind.info'], h.fill(en['ev.paused.other'], { n: 30 })],
    ['03/10, 11:57:30 AM', 'scan', en['kind.scan'], h.fill(en['ev.scan_started'], { target: en['target.full'] })],
    ['03/10, 11:57:20 AM', 'update', en['kind.update'], en['ev.up_to_date']],
    ['03/10, 11:57:10 AM', 'update', en['kind.update'], 'definitions 20260310 loaded'],
    ['03/10, 11:57:00 AM', 'error', en['kind.error'], 'an empty code falls back'],
    // A kind without a text shows its key, on a plain badge.
    ['03/10, 11:56:50 AM', null, 'kind.quake', 'an odd kind'],
  ];
  assert.deepEqual(await rowsOf(p, 'events'), want.map(([time, kind, badge, text]) => ({
    cls: '',
    text: time + badge + text,
    parts: [['time', time], [kind == null ? 'badge' : 'badge ' + kind, badge], ['main', text]],
    tip: undefined,
    buttons: [],
  })));

  // Rebuilt whole by each refresh; an empty log says so.
  await p.answer('daemon:events', { value: [] });
  await p.tick(2000);
  assert.deepEqual(await rowsOf(p, 'events'), [{ cls: 'empty', text: en['ui.no_events'], parts: [], tip: undefined, buttons: [] }]);
  await p.close();
});

test('an event\'s plural follows the UI language', async () => {
  const ru = h.catalog('ru');
  const events = [1, 3, 5, 21].map((n, i) => ({ id: i, time: N, kind: 'info', message: 'm', code: 'ev.paused', args: { n: String(n) } }));
  const p = await openHistory({ answers: { i18n: h.i18nAnswer('ru'), 'daemon:events': { value: events } } });
  const texts = (await rowsOf(p, 'events')).map((r) => r.parts[2][1]);
  assert.deepEqual(texts, [
    h.fill(ru['ev.paused.one'], { n: 1 }),
    h.fill(ru['ev.paused.few'], { n: 3 }),
    h.fill(ru['ev.paused.many'], { n: 5 }),
    h.fill(ru['ev.paused.one'], { n: 21 }),
  ]);
  await p.close();
});

test('service texts in the event log and the quarantine are shown as text', async () => {
  const evil = '<img src=x onerror="window.__owned=1">&"\'';
  const p = await openHistory({
    answers: {
      'daemon:events': { value: [{ id: 1, time: N, kind: 'x"><b>k</b', message: evil, code: null }, { id: 2, time: N, kind: 'info', message: 'm', code: 'ev.deleted', args: { path: evil } }] },
      'daemon:quarantine_list': { value: [{ id: '"><i>q</i>', threat: evil, original_path: '/tmp/' + evil, quarantined_at: N }] },
    },
  }, 'quarantine');
  await p.page.click('[data-tab="events"]');
  await p.settle();
  const got = await p.page.evaluate(() => ({
    markup: document.querySelectorAll('#page-history img, #page-history b, #page-history i').length,
    owned: window.__owned,
    events: [...document.querySelectorAll('#events .main')].map((el) => el.textContent),
    title: document.querySelector('#quarantine .title').textContent,
    tip: document.querySelector('#quarantine .path').title,
    id: document.querySelector('#quarantine button').dataset.id,
  }));
  assert.deepEqual(got, {
    markup: 0,
    owned: undefined,
    events: [evil, h.fill(en['ev.deleted'], { path: evil })],
    title: evil + ' — ' + evil,
    tip: '/tmp/' + evil,
    id: '"><i>q</i>',
  });
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// What a refresh asks for and when it draws

test('the event log and the quarantine are asked only while the history page shows', async () => {
  const p = await h.openPage(env);
  const cases = [
    { where: 'dashboard, events tab', go: async () => {}, want: ['daemon:status', 'daemon:pending'] },
    { where: 'history, events tab', go: () => p.page.click('.side [data-page="history"]'), want: ['daemon:status', 'daemon:pending', 'daemon:events'] },
    { where: 'history, quarantine tab', go: () => p.page.click('[data-tab="quarantine"]'), want: ['daemon:status', 'daemon:pending', 'daemon:events', 'daemon:quarantine_list'] },
    // The quarantine tab stays chosen; away from the page neither list is asked.
    { where: 'settings, quarantine tab', go: () => p.page.click('.side [data-page="settings"]'), want: ['daemon:status', 'daemon:pending'] },
  ];
  for (const c of cases) {
    await c.go();
    await p.settle();
    await p.clearCalls();
    await p.tick(2000);
    assert.deepEqual(await p.keys(), c.want, c.where);
  }
  const q = (await p.calls()).find((c) => c.key === 'daemon:pending');
  assert.equal(q.json, '{"request":{"cmd":"pending"}}');
  await p.close();
});

test('pending, the event log and the quarantine are sent together and drawn when all three answered', async () => {
  const pending = [{ id: 'p1', threat: 'Worm.Y', original_path: '/Users/ana/y' }];
  const events = [{ id: 1, time: N, kind: 'info', message: 'first', code: null }];
  const p = await openHistory({}, 'quarantine');
  for (const key of ['daemon:pending', 'daemon:events', 'daemon:quarantine_list']) {
    await p.answer('daemon:pending', { hang: true });
    await p.answer('daemon:events', { hang: true });
    await p.answer('daemon:quarantine_list', { hang: true });
    await p.clearCalls();
    await p.page.evaluate(() => { refresh(); });
    await p.settle();
    // All three are out before any answer.
    assert.deepEqual(await p.keys(), ['daemon:status', 'daemon:pending', 'daemon:events', 'daemon:quarantine_list'], key);
    const answers = { 'daemon:pending': { value: pending }, 'daemon:events': { value: events }, 'daemon:quarantine_list': { value: QUARANTINE } };
    for (const other of Object.keys(answers).filter((k) => k !== key)) await p.release(other, answers[other]);
    assert.equal(await p.hidden('pending-section'), true, key);
    assert.equal((await rowsOf(p, 'events'))[0].cls, 'empty', key);
    assert.equal((await rowsOf(p, 'quarantine'))[0].cls, 'empty', key);
    await p.release(key, answers[key]);
    assert.equal(await p.hidden('pending-section'), false, key);
    assert.equal((await rowsOf(p, 'events'))[0].text.endsWith('first'), true, key);
    assert.equal((await rowsOf(p, 'quarantine')).length, 2, key);
    // Back to the empty state for the next case.
    await p.answer('daemon:pending', { value: [] });
    await p.answer('daemon:events', { value: [] });
    await p.answer('daemon:quarantine_list', { value: [] });
    await p.page.evaluate(() => refresh());
    await p.settle();
  }
  await p.close();
});

test('a failed pending, event log or quarantine request leaves all three lists as they were', async () => {
  const pending = [{ id: 'p1', threat: 'Worm.Y', original_path: '/Users/ana/y' }];
  const events = [{ id: 1, time: N, kind: 'info', message: 'first', code: null }];
  for (const key of ['daemon:pending', 'daemon:events', 'daemon:quarantine_list']) {
    const p = await openHistory({
      answers: {
        'daemon:status': { value: h.baseStatus({ pending: 1 }) },
        'daemon:pending': { value: pending },
        'daemon:events': { value: events },
        'daemon:quarantine_list': { value: QUARANTINE },
      },
    }, 'quarantine');
    const before = { pending: await rowsOf(p, 'pending'), events: await rowsOf(p, 'events'), quarantine: await rowsOf(p, 'quarantine') };
    await p.answer('daemon:pending', { value: [] });
    await p.answer('daemon:events', { value: [] });
    await p.answer('daemon:quarantine_list', { value: [] });
    await p.answer(key, { error: 'connection reset by peer' });
    await p.tick(2000);
    assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'connection reset by peer' }), key);
    assert.equal(await p.hidden('pending-section'), false, key);
    assert.deepEqual({ pending: await rowsOf(p, 'pending'), events: await rowsOf(p, 'events'), quarantine: await rowsOf(p, 'quarantine') }, before, key);
    await p.close();
  }
});

test('while the service does not answer, the lists keep what they showed and nothing more is asked', async () => {
  const events = [{ id: 1, time: N, kind: 'info', message: 'kept', code: null }];
  const p = await openHistory({
    answers: { 'daemon:events': { value: events }, 'daemon:quarantine_list': { value: QUARANTINE } },
  }, 'quarantine');
  const before = { events: await rowsOf(p, 'events'), quarantine: await rowsOf(p, 'quarantine') };
  await p.answer('daemon:status', { error: 'err.daemon_down' });
  await p.clearCalls();
  await p.tick(2000);
  assert.deepEqual(await p.keys(), ['daemon:status']);
  assert.deepEqual({ events: await rowsOf(p, 'events'), quarantine: await rowsOf(p, 'quarantine') }, before);
  assert.equal(await p.text('action-msg'), '');
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Quarantine

test('the quarantine lists the last entry first, with restore and delete and no keep', async () => {
  const p = await openHistory({ answers: { 'daemon:quarantine_list': { value: QUARANTINE } } }, 'quarantine');
  const row = (name, q, time) => {
    const title = name + ' — ' + q.threat;
    const path = q.original_path + ' · ' + time;
    return {
      cls: '',
      text: title + path + en['ui.restore'] + en['ui.delete'],
      parts: [['main', title + path], ['title', title], ['path', path]],
      tip: q.original_path,
      buttons: [['allow', q.id, en['ui.restore'], ''], ['delete', q.id, en['ui.delete'], 'danger']],
    };
  };
  // The file name is what follows the last slash; a backslash is part of a name.
  assert.deepEqual(await rowsOf(p, 'quarantine'), [
    row('C:\\Users\\ana\\x.pkg', QUARANTINE[1], '03/10, 11:59:00 AM'),
    row('eicar.com', QUARANTINE[0], '03/10, 10:00:00 AM'),
  ]);

  await p.answer('daemon:quarantine_list', { value: [] });
  await p.tick(2000);
  assert.deepEqual((await rowsOf(p, 'quarantine')).map((r) => [r.cls, r.text]), [['empty', en['ui.quarantine_empty']]]);
  await p.close();
});

test('restore and delete in the quarantine need a second click within 4 s', async () => {
  for (const [decision, confirm] of [['allow', 'ui.confirm_allow'], ['delete', 'ui.confirm_delete']]) {
    const p = await openHistory({ answers: { 'daemon:quarantine_list': { value: QUARANTINE } } }, 'quarantine');
    const sel = `#quarantine [data-decide="${decision}"][data-id="q1"]`;
    const original = await p.page.textContent(sel);
    await p.clearCalls();
    await p.page.click(sel);
    await p.settle();
    assert.equal(await p.page.textContent(sel), en[confirm], decision);
    assert.deepEqual(await p.keys(), [], 'the first click sends nothing and starts no refresh');

    // Unconfirmed, the text falls back after 4 s and the next click only arms again.
    await p.tick(4000);
    assert.equal(await p.page.textContent(sel), original, decision);
    await p.page.click(sel);
    await p.tick(3999);
    assert.equal((await p.keys()).includes('daemon:decide'), false, decision);
    await p.page.click(sel);
    await p.settle();
    const calls = await p.calls();
    const i = calls.findIndex((c) => c.key === 'daemon:decide');
    assert.equal(calls[i].json, `{"request":{"cmd":"decide","id":"q1","decision":"${decision}"}}`);
    assert.equal(calls[i + 1].key, 'daemon:status', 'a refresh follows the confirmed decision');
    assert.equal(await p.text('action-msg'), h.fill(en['ev.deleted'], { path: '/Users/ana/Downloads/x.exe' }));
    await p.close();
  }
});

test('an armed quarantine list is not rebuilt until its mark falls', async () => {
  const p = await openHistory({ answers: { 'daemon:quarantine_list': { value: QUARANTINE } } }, 'quarantine');
  await p.tick(500); // the mark falls at 4.5 s, between two refreshes
  await p.page.click('#quarantine [data-decide="delete"][data-id="q2"]');
  await p.page.click('#quarantine [data-decide="delete"][data-id="q2"]');
  await p.settle();
  // The service no longer holds q2, and the answered refreshes leave the row and its text alone.
  await p.answer('daemon:quarantine_list', { value: QUARANTINE.slice(0, 1) });
  await p.tick(3000);
  assert.deepEqual((await rowsOf(p, 'quarantine')).map((r) => r.buttons[1][1]), ['q2', 'q1']);
  assert.equal(await p.page.textContent('#quarantine [data-decide="delete"][data-id="q2"]'), en['ui.confirm_delete']);
  // The event log beside it holds no armed button and keeps following the service.
  await p.answer('daemon:events', { value: [{ id: 1, time: N, kind: 'info', message: 'fresh', code: null }] });
  await p.page.click('[data-tab="events"]');
  await p.settle();
  assert.equal((await rowsOf(p, 'events'))[0].parts[2][1], 'fresh');
  await p.page.click('[data-tab="quarantine"]');
  await p.settle();
  assert.deepEqual((await rowsOf(p, 'quarantine')).map((r) => r.buttons[1][1]), ['q2', 'q1']);
  // The mark falls at 4.5 s; the refresh at 6 s rebuilds the list.
  await p.tick(2500);
  assert.deepEqual((await rowsOf(p, 'quarantine')).map((r) => r.buttons[1][1]), ['q1']);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// The dashboard's cards where they meet these rules

test('the navigation dot follows the status counter, the pending card its list', async () => {
  const pending = [{ id: 'p1', threat: 'Worm.Y', original_path: '/Users/ana/y' }];
  const cases = [
    { counter: 0, list: [], dot: false, card: false },
    { counter: 0, list: pending, dot: false, card: true },
    { counter: 2, list: [], dot: true, card: false },
    { counter: 1, list: pending, dot: true, card: true },
  ];
  const p = await h.openPage(env);
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus({ pending: c.counter }) });
    await p.answer('daemon:pending', { value: c.list });
    await p.tick(2000);
    assert.deepEqual([await p.hidden('nav-pending'), await p.hidden('pending-section')], [!c.dot, !c.card], JSON.stringify(c));
  }
  await p.close();
});

test('a failed dismiss shows the error and refreshes', async () => {
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ mail: { enabled: true, clients: ['Mail'], messages: 1, alerts: 1 } }) },
      'daemon:mail_alerts': { value: [{ id: 'a1', time: N, threat: 'T', client: 'Mail', path: '/m/1', mail: { from: 'f', subject: 's', attachment: 'x' } }] },
      'daemon:mail_dismiss': { error: 'unknown alert a1' },
    },
  });
  await p.clearCalls();
  await p.page.click('[data-dismiss="a1"]');
  await p.settle();
  assert.deepEqual((await p.keys()).slice(0, 2), ['daemon:mail_dismiss', 'daemon:status']);
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'unknown alert a1' }));
  await p.close();
});

test('dangerous e-mails name each client once, in the order they first appear', async () => {
  const alert = (id, client) => ({ id, time: N, threat: 'T', client, path: '/m/' + id, mail: { from: 'f', subject: 's', attachment: null } });
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ mail: { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 1, alerts: 3 } }) },
      'daemon:mail_alerts': { value: [alert('a1', 'Thunderbird'), alert('a2', 'Mail'), alert('a3', 'Thunderbird')] },
    },
  });
  assert.equal(await p.text('mail-hint'), h.fill(en['ui.mail_alert_hint'], { client: 'Thunderbird, Mail' }));
  const lines = await p.page.evaluate(() => [...document.querySelectorAll('#mail-alerts li')].map((li) => [li.querySelector('button').dataset.dismiss, li.querySelector('.main > div:nth-child(2)').textContent]));
  const line = h.fill(en['ui.mail_alert'], { from: 'f', subject: 's', attachment: '—' });
  assert.deepEqual(lines, [['a3', line], ['a2', line], ['a1', line]]);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Look of the history and settings pages: long languages at the narrowest, middle and widest
// window, light and dark; and their pictures for the look run

const LOOK_EVENTS = [
  { id: 7, time: N - 60, kind: 'detection', message: 'm', code: 'ev.detection', args: { threat: 'Trojan.MacOS.Agent.Generic', path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026-final-version.pkg' } },
  { id: 6, time: N - 600, kind: 'mail', message: 'm', code: 'ev.mail_detection', args: { threat: 'Phish.Invoice', from: 'billing@example.test', subject: 'Your invoice', attachment: 'invoice.pdf.exe', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/1234.emlx' } },
  { id: 5, time: N - 3600, kind: 'update', message: 'm', code: 'ev.defs_updated', args: { from: '20260309', to: '20260310' } },
  { id: 4, time: N - 7200, kind: 'volume', message: 'm', code: 'ev.volume_scanned', args: { path: '/Volumes/USB-STICK', n: '0' } },
  { id: 3, time: N - 9000, kind: 'scan', message: 'm', code: 'ev.scan_done', args: { target: '@target.full', files: '123456', n: '2' } },
  { id: 2, time: N - 86400, kind: 'error', message: 'm', code: 'ev.watch_failed_fda', args: { path: '/Users/ana/Library/Safari', error: 'Operation not permitted (os error 1)' } },
  { id: 1, time: N - 90000, kind: 'info', message: 'Vond 1.4.2 started' },
];
const LOOK_QUARANTINE = [
  { id: 'q1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com', quarantined_at: N - 86400 },
  { id: 'q2', threat: 'Trojan.MacOS.Agent.Generic', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026-final-version.pkg', quarantined_at: N - 60 },
];

// What runs out of its box on the shown page: the content sideways, a control's text inside the
// control, a control or a row's part outside its row or card, two parts of a row over each other,
// a row's text out of its column or squeezed below 120 px, a settings row's parts.
const SHOWN = '.page:not([hidden])';
const LOOK_FIT = {
  sideways: '.content',
  rules: [
    { sel: `${SHOWN} :is(button, select, input)`, in: 'li, .set-row, .card, .page' },
    { sel: `${SHOWN} .list li > *`, in: 'li', cutUnless: '.main' },
    { sel: `${SHOWN} .list li`, apart: true, cut: false },
    { sel: `${SHOWN} .list li .main`, minWidth: 120, cut: false },
    { sel: `${SHOWN} .list .btns`, together: true, cut: false },
    { sel: `${SHOWN} .list li .main:not(:has(.title, .path))` },
    { sel: `${SHOWN} .set-row :is(.set-title, .hint, .grow)`, in: '.set-row' },
  ],
};

test('the history and settings pages fit at 640, 860 and 1280 px in long languages, light and dark', async () => {
  const faults = [];
  for (const width of [640, 860, 1280]) {
    const p = await h.openPage(env, {
      viewport: { width, height: 760 },
      answers: {
        'daemon:events': { value: LOOK_EVENTS },
        'daemon:quarantine_list': { value: LOOK_QUARANTINE },
        'daemon:status': { value: h.baseStatus({ pending: 1, mail: { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 1284, alerts: 0 } }) },
      },
    });
    await p.stopTransitions();
    for (const lang of ['en', 'de', 'ru']) {
      await p.answer('i18n', h.i18nAnswer(lang, lang));
      await p.emit('lang-changed', lang);
      await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
      const views = [
        ['history-events', async () => { await p.page.click('.side [data-page="history"]'); await p.page.click('[data-tab="events"]'); }],
        // The newest entry's delete waits for its confirming click.
        ['history-quarantine', async () => {
          await p.page.click('[data-tab="quarantine"]');
          await p.settle();
          await p.page.click('#quarantine [data-decide="delete"][data-id="q2"]');
        }],
        ['settings', () => p.page.click('.side [data-page="settings"]')],
      ];
      for (const [view, go] of views) {
        await go();
        await p.settle();
        for (const scheme of ['light', 'dark']) {
          await p.page.emulateMedia({ colorScheme: scheme });
          faults.push(...(await p.layoutFaults(LOOK_FIT, `${view} ${width} px ${lang} ${scheme}`)));
        }
        await p.page.emulateMedia({ colorScheme: 'light' });
      }
      await p.tick(4000);
    }
    await p.close();
  }
  assert.deepEqual(faults, []);
});

test('pictures of the event log, the quarantine and the settings page', h.PICTURES_ONLY, async () => {
  const views = [
    ['history-events', (p) => p.page.click('[data-tab="events"]')],
    // The newest entry's delete waits for its confirming click.
    ['history-quarantine', async (p) => {
      await p.page.click('[data-tab="quarantine"]');
      await p.settle();
      await p.page.evaluate(() => {
        const b = document.querySelector('#quarantine li:first-child [data-decide="delete"]');
        if (!b.dataset.armed) b.click();
      });
    }],
    ['settings', (p) => p.page.click('.side [data-page="settings"]')],
  ];
  for (const [view, go] of views) {
    const p = await h.openPage(env, {
      answers: {
        'daemon:events': { value: LOOK_EVENTS },
        'daemon:quarantine_list': { value: LOOK_QUARANTINE },
        'daemon:status': { value: h.baseStatus({ pending: 1, mail: { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 1284, alerts: 0 } }) },
      },
    });
    await p.page.click('.side [data-page="history"]');
    await h.pictureMatrix(p, view, async () => {
      // An armed button keeps its list from being redrawn in the new language.
      await p.tick(4000);
      await go(p);
      await p.page.evaluate(() => refresh());
    });
    await p.close();
  }
});
