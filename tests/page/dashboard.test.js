'use strict';
// Dashboard: the hero's four looks and their order, the service-off view, the tile lines and
// the hero's buttons.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const GLYPH = {
  ok: 'M32 50 L45 63 L69 37',
  paused: 'M41 36 L41 64 M59 36 L59 64',
  attention: 'M50 30 L50 54 M50 67 L50 67',
  off: 'M37 37 L63 63 M63 37 L37 63',
};
const COLOUR = { ok: 'rgb(26, 158, 92)', paused: 'rgb(229, 173, 26)', attention: 'rgb(237, 115, 25)', off: 'rgb(214, 51, 51)' };

async function hero(p) {
  return p.page.evaluate(() => ({
    cls: document.getElementById('hero').className,
    glyph: document.getElementById('glyph').getAttribute('d'),
    headline: document.getElementById('headline').textContent,
    subline: document.getElementById('subline').textContent,
  }));
}

const MAIL2 = { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 40, alerts: 2, last_scan: 0 };
const ALERTS = [
  { id: 'a1', time: N - 60, threat: 'Trojan.A', client: 'Mail', path: '/m/1.eml', mail: { from: 'x@y', subject: 'Hi', attachment: 'a.zip' } },
  { id: 'a2', time: N - 30, threat: 'Trojan.B', client: 'Mail', path: '/m/2.eml', mail: { from: 'z@y', subject: 'Yo', attachment: '' } },
];

test('the hero takes the first state that applies', async () => {
  const cases = [
    {
      name: 'paused wins over pending and e-mail alerts',
      status: { paused_until: N + 30 * 60, pending: 2, mail: MAIL2 },
      state: 'paused', headline: en['ui.paused_title'], subline: h.fill(en['ui.paused_sub'], { left: '30 min' }),
    },
    {
      name: 'a pause already over still reads as paused for 1 minute',
      status: { paused_until: N - 120 },
      state: 'paused', headline: en['ui.paused_title'], subline: h.fill(en['ui.paused_sub'], { left: '1 min' }),
    },
    {
      name: 'pending detections win over e-mail alerts',
      status: { pending: 2, mail: MAIL2 },
      state: 'attention', headline: h.fill(en['ui.pending_hero.other'], { n: 2 }), subline: en['ui.pending_hero_sub'],
    },
    {
      name: 'one pending detection',
      status: { pending: 1 },
      state: 'attention', headline: h.fill(en['ui.pending_hero.one'], { n: 1 }), subline: en['ui.pending_hero_sub'],
    },
    {
      name: 'e-mail alerts name every client of the status',
      status: { mail: MAIL2 },
      state: 'attention', headline: en['ui.mail_alerts'], subline: h.fill(en['ui.mail_alert_hint'], { client: 'Mail, Thunderbird' }),
    },
    {
      name: 'protected, with a running scan that does not change the hero',
      status: { scan: { target: '@target.full', total: 10, done: 1, found: 0, current: '/a', started: N } },
      state: 'ok', headline: en['ui.ok_title'], subline: h.fill(en['ui.ok_sub.other'], { n: 3 }),
    },
    {
      name: 'protected, one watched location',
      status: { watched: ['/Users/ana'] },
      state: 'ok', headline: en['ui.ok_title'], subline: h.fill(en['ui.ok_sub.one'], { n: 1 }),
    },
  ];
  const p = await h.openPage(env, { answers: { 'daemon:mail_alerts': { value: ALERTS } } });
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus(c.status) });
    await p.tick(2000);
    assert.deepEqual(await hero(p), { cls: 'hero ' + c.state, glyph: GLYPH[c.state], headline: c.headline, subline: c.subline }, c.name);
    const paused = c.state === 'paused';
    assert.equal(await p.hidden('pause-group'), paused, c.name);
    assert.equal(await p.hidden('resume'), !paused, c.name);
    assert.equal(await p.hidden('install'), true, c.name);
    assert.equal(await p.hidden('mail-section'), false, c.name);
  }
  await p.close();
});

test('each state colours the shield', async () => {
  const p = await h.openPage(env);
  await p.stopTransitions();
  const states = [
    ['ok', {}],
    ['paused', { paused_until: N + 600 }],
    ['attention', { pending: 3 }],
  ];
  for (const [state, status] of states) {
    await p.answer('daemon:status', { value: h.baseStatus(status) });
    await p.tick(2000);
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.querySelector('#hero .shield-body')).fill), COLOUR[state], state);
  }
  await p.answer('daemon:status', { error: 'down' });
  await p.tick(2000);
  assert.equal(await p.page.evaluate(() => getComputedStyle(document.querySelector('#hero .shield-body')).fill), COLOUR.off);
  await p.close();
});

test('the service-off view, and the way back when the service answers', async () => {
  const down = h.fill(en['ui.error'], { error: 'not running' });
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: 1, scan: { target: '/x', total: 4, done: 1, found: 0, current: '/x/a', started: N } }) },
      'daemon:pending': { value: [{ id: 'q1', threat: 'EICAR', original_path: '/Users/ana/eicar.com' }] },
    },
  });
  assert.equal(await p.hidden('scan-section'), false);
  await p.answer('daemon:status', { error: 'not running' });
  await p.clearCalls();
  await p.tick(2000);

  assert.deepEqual(await hero(p), { cls: 'hero off', glyph: GLYPH.off, headline: en['ui.off_title'], subline: en['ui.off_sub'] });
  for (const id of ['mail-section', 'scan-section', 'pause-group', 'resume', 'mail-alerts-box']) assert.equal(await p.hidden(id), true, id);
  assert.equal(await p.hidden('install'), false);
  assert.equal(await p.text('d-realtime'), en['dash.rt_off']);
  assert.equal(await p.page.getAttribute('#d-realtime', 'class'), 'state off');
  assert.equal(await p.text('d-lastscan'), '—');
  assert.equal(await p.text('d-history'), '—');
  assert.equal(await p.text('action-msg'), '');
  assert.notEqual(await p.text('action-msg'), down);
  // What needs the service keeps its last content: the pending card, the counters, the version.
  assert.equal(await p.hidden('pending-section'), false);
  assert.equal(await p.page.locator('#pending li').count(), 1);
  assert.equal(await p.text('s-files'), '1,234,567');
  assert.equal(await p.text('side-ver'), 'Vond 1.4.2');
  assert.equal(await p.page.isDisabled('#scan-full'), true);
  // Only the status is asked while the service does not answer.
  await p.tick(4000);
  assert.deepEqual([...new Set(await p.keys())], ['daemon:status']);

  await p.answer('daemon:status', { value: h.baseStatus() });
  await p.tick(2000);
  assert.equal((await hero(p)).cls, 'hero ok');
  assert.equal(await p.hidden('install'), true);
  assert.equal(await p.hidden('mail-section'), false);
  assert.equal(await p.hidden('pause-group'), false);
  await p.close();
});

test('tile lines, version line and the pending dot', async () => {
  const cases = [
    {
      status: { last_scan: N - 25 * 3600, pending: 2 },
      lastscan: h.fill(en['dash.last_scan'], { when: 'yesterday' }),
      realtime: h.fill(en['dash.rt_on.other'], { n: 3 }), realtimeClass: 'state', dot: true,
    },
    {
      status: { last_scan: 0, watched: ['/a'] },
      lastscan: en['dash.never_scanned'],
      realtime: h.fill(en['dash.rt_on.one'], { n: 1 }), realtimeClass: 'state', dot: false,
    },
    {
      status: { last_scan: N - 60, paused_until: N + 90 * 60, scan: { target: '@target.downloads', total: 0, done: 0, found: 0, current: '', started: N } },
      lastscan: h.fill(en['ui.scan_counting'], { target: en['target.downloads'] }),
      realtime: h.fill(en['dash.rt_paused'], { left: '1h 30m' }), realtimeClass: 'state paused', dot: false,
    },
  ];
  const p = await h.openPage(env);
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus(Object.assign({ version: '2.0.1', threats_found: 7, quarantined: 4 }, c.status)) });
    await p.tick(2000);
    assert.equal(await p.text('d-lastscan'), c.lastscan);
    assert.equal(await p.text('d-history'), h.fill(en['dash.history_sub'], { threats: 7, quarantined: 4 }));
    assert.equal(await p.text('d-realtime'), c.realtime);
    assert.equal(await p.page.getAttribute('#d-realtime', 'class'), c.realtimeClass);
    assert.equal(await p.text('side-ver'), 'Vond 2.0.1');
    assert.equal(await p.hidden('nav-pending'), !c.dot);
  }
  await p.close();
});

test('pause, resume and install', async () => {
  const p = await h.openPage(env);
  for (const minutes of [30, 60, 180]) {
    await p.clearCalls();
    await p.page.click(`[data-pause="${minutes}"]`);
    await p.settle();
    const calls = await p.calls();
    assert.equal(calls[0].json, `{"request":{"cmd":"pause","minutes":${minutes}}}`);
    assert.equal(calls[1].key, 'daemon:status', 'a refresh follows');
  }
  assert.equal(await p.text('action-msg'), '');

  await p.answer('daemon:status', { value: h.baseStatus({ paused_until: N + 1800 }) });
  await p.tick(2000);
  await p.clearCalls();
  await p.page.click('#resume');
  await p.settle();
  assert.deepEqual((await p.calls()).map((c) => c.json).slice(0, 2), ['{"request":{"cmd":"resume"}}', '{"request":{"cmd":"status"}}']);

  // Install: disabled while the password prompt is open, then the answer in the status line.
  await p.answer('daemon:status', { error: 'down' });
  await p.answer('install_service', { hang: true });
  await p.tick(2000);
  await p.page.click('#install');
  await p.settle();
  assert.equal(await p.page.isDisabled('#install'), true);
  assert.equal(await p.text('action-msg'), en['ui.installing']);
  await p.close();

  const q = await h.openPage(env, { answers: { 'daemon:status': { error: 'down' } } });
  await q.clearCalls();
  await q.page.click('#install');
  await q.settle();
  assert.deepEqual((await q.calls()).map((c) => c.key).slice(0, 2), ['install_service', 'daemon:status']);
  assert.equal(await q.calls().then((c) => c[0].json), '{}');
  assert.equal(await q.text('action-msg'), 'The Vond service is installed.');
  assert.equal(await q.page.isDisabled('#install'), false);

  await q.answer('install_service', { error: 'the password prompt was cancelled' });
  await q.page.click('#install');
  await q.settle();
  assert.equal(await q.text('action-msg'), h.fill(en['ui.error'], { error: 'the password prompt was cancelled' }));
  assert.equal(await q.page.isDisabled('#install'), false);
  await q.close();
});

test('a failed pause shows the error text and refreshes', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:pause': { error: 'refused by the service' } } });
  await p.clearCalls();
  await p.page.click('[data-pause="60"]');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'refused by the service' }));
  assert.equal(await p.page.isDisabled('[data-pause="60"]'), false);
  assert.deepEqual((await p.keys()).slice(0, 2), ['daemon:pause', 'daemon:status']);
  await p.close();
});

test('a dashboard tile opens its page unless the click is on a control inside it', async () => {
  const p = await h.openPage(env);
  await p.clearCalls();
  await p.page.click('#d-history');
  assert.equal(await p.hidden('page-history'), false);
  assert.equal(await p.hidden('page-dashboard'), true);
  // Opening the page refreshes once; the tile adds no refresh of its own.
  assert.deepEqual((await p.keys()).filter((k) => k === 'daemon:status').length, 1);

  await p.page.click('[data-page="dashboard"]');
  await p.page.click('[data-goto="cleaner"] .tile-title');
  assert.equal(await p.hidden('page-cleaner'), false);

  // The scan button sits in a tile without data-goto; the mail switch in one too: neither
  // switches pages.
  await p.page.click('[data-page="dashboard"]');
  await p.page.click('#d-scan');
  assert.equal(await p.hidden('page-dashboard'), false);
  await p.close();
});

test('the tiles that open a page are reached with Tab and open it with Enter or Space', async () => {
  const p = await h.openPage(env);
  // Every stop of the Tab order from the top of the page, until it comes round again.
  const stops = [];
  for (let i = 0; i < 40; i++) {
    await p.page.keyboard.press('Tab');
    stops.push(await p.page.evaluate(() => {
      const el = document.activeElement;
      return el.dataset.goto ? 'tile ' + el.dataset.goto : el.id || el.dataset.page || el.tagName;
    }));
  }
  assert.ok(stops.includes('tile history'), stops.join(', '));
  assert.ok(stops.includes('tile cleaner'), stops.join(', '));
  assert.ok(stops.indexOf('d-scan') < stops.indexOf('tile history') && stops.indexOf('tile history') < stops.indexOf('tile cleaner'), 'in the order they stand: ' + stops.join(', '));

  for (const [goto, key] of [['history', 'Enter'], ['cleaner', ' '], ['history', ' '], ['cleaner', 'Enter']]) {
    await p.page.evaluate(() => showPage('dashboard'));
    await p.page.focus(`[data-goto="${goto}"]`);
    // Other keys leave it alone.
    await p.page.keyboard.press('a');
    assert.equal(await p.hidden('page-dashboard'), false, `${goto} "a"`);
    await p.clearCalls();
    await p.page.keyboard.press(key);
    await p.settle();
    assert.equal(await p.hidden('page-' + goto), false, `${goto} ${JSON.stringify(key)}`);
    assert.equal(await p.hidden('page-dashboard'), true, `${goto} ${JSON.stringify(key)}`);
    // As its click: the refresh of the page opened, none of its own.
    const keys = await p.keys();
    assert.equal(keys.filter((k) => k === 'daemon:status').length, 1, keys.join(', '));
  }
  await p.close();
});
