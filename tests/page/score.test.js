'use strict';
// The protection score: factors, level, gauge, the factor list and its fix buttons.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { pressMisses } = require('./measures');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const OK = 'var(--ok)';
const ATTENTION = 'var(--attention)';
const OFF = 'var(--off)';

async function gauge(p) {
  return p.page.evaluate(() => {
    const arc = document.getElementById('g-arc');
    return {
      score: document.getElementById('g-score').textContent,
      label: document.getElementById('g-label').textContent,
      dash: arc.style.strokeDasharray.split(/[ ,]+/).map((v) => parseFloat(v)),
      colour: arc.style.stroke,
      rows: [...document.querySelectorAll('#factors li')].map((li) => ({
        bad: li.classList.contains('bad'),
        mark: li.querySelector('.mark').textContent,
        text: li.querySelector('.name').textContent,
        fix: li.querySelector('button') ? JSON.parse(li.querySelector('button').dataset.fix) : null,
      })),
    };
  });
}

function checkGauge(g, score, level, colour, name) {
  assert.equal(g.score, String(score), name);
  assert.equal(g.label, en['score.' + level], name);
  assert.equal(g.colour, colour, name);
  assert.equal(g.dash.length, 2, name);
  assert.ok(Math.abs(g.dash[0] - (376.99 * score) / 100) < 0.01, name + ': arc length ' + g.dash[0]);
  assert.equal(g.dash[1], 502.65, name);
}

const row = (id, ok, fix = null) => ({ bad: !ok, mark: ok ? '✓' : '!', text: en['factor.' + id], fix });
const metChecks = h.CHECK_IDS.map((id) => row(id, true));

test('the examples: 89 with the service up, 26 with it down, 0 with nothing usable', async () => {
  const cases = [
    {
      name: 'service up, no full scan yet, five checks met',
      answers: {},
      score: 89, level: 'good', colour: OK,
      rows: [row('scan', false, { act: 'scan' }), row('service', true), row('realtime', true), row('defs', true), row('threats', true), ...metChecks],
    },
    {
      name: 'service down, five checks met',
      answers: { 'daemon:status': { error: 'down' } },
      score: 26, level: 'poor', colour: OFF,
      rows: [row('service', false, { act: 'install' }), row('realtime', false), row('defs', false), row('threats', false), row('scan', false), ...metChecks],
    },
    {
      name: 'service down, security checks failed',
      answers: { 'daemon:status': { error: 'down' }, security_checks: { error: 'job failed' } },
      score: 0, level: 'poor', colour: OFF,
      rows: [row('service', false, { act: 'install' }), row('realtime', false), row('defs', false), row('threats', false), row('scan', false)],
    },
    {
      name: 'service down, no check could run',
      answers: { 'daemon:status': { error: 'down' }, security_checks: { value: h.CHECK_IDS.map((id) => ({ id, ok: null, fix: null })) } },
      score: 0, level: 'poor', colour: OFF,
      rows: [row('service', false, { act: 'install' }), row('realtime', false), row('defs', false), row('threats', false), row('scan', false)],
    },
  ];
  for (const c of cases) {
    const p = await h.openPage(env, { answers: c.answers });
    const g = await gauge(p);
    checkGauge(g, c.score, c.level, c.colour, c.name);
    assert.deepEqual(g.rows, c.rows, c.name);
    assert.equal(await p.text('action-msg'), '', c.name);
    await p.close();
  }
});

test('levels and colours at their limits', async () => {
  // Each case is drawn by the refresh 2 s after the one before.
  const now = (i) => N + 2 * (i + 1);
  const cases = [
    { name: 'everything met', status: () => ({ last_scan: N - 86400 }), score: 100, level: 'excellent', colour: OK },
    // 95 in all: paused (15) and no scan (10) unmet leave 70.
    { name: 'paused, no scan', status: () => ({ paused_until: N + 600 }), score: 74, level: 'fair', colour: ATTENTION },
    // Definitions checked exactly 3 days ago and a scan exactly 7 days ago no longer count: 75.
    { name: 'stale definitions and scan', status: (i) => ({ last_update_check: now(i) - 3 * 86400, last_scan: now(i) - 7 * 86400 }), score: 79, level: 'good', colour: OK },
    { name: 'fresh by a second', status: (i) => ({ last_update_check: now(i) - 3 * 86400 + 1, last_scan: now(i) - 7 * 86400 + 1 }), score: 100, level: 'excellent', colour: OK },
    // 100 in all with a mail client: mail off (5) and a pending detection (10) unmet: 85.
    { name: 'mail off and pending', status: () => ({ last_scan: N - 86400, pending: 1, mail: { enabled: false, clients: ['Mail'], messages: 0, alerts: 0, last_scan: 0 } }), score: 85, level: 'good', colour: OK },
    // Paused, pending, an update error, no scan and mail off: 50 of 100 is still fair.
    { name: 'half', status: () => ({ paused_until: N + 60, pending: 1, last_update_error: 'no network', mail: { enabled: false, clients: ['Mail'], messages: 0, alerts: 0, last_scan: 0 } }), score: 50, level: 'fair', colour: ATTENTION },
  ];
  const p = await h.openPage(env);
  for (const [i, c] of cases.entries()) {
    await p.answer('daemon:status', { value: h.baseStatus(c.status(i)) });
    await p.tick(2000);
    checkGauge(await gauge(p), c.score, c.level, c.colour, c.name);
  }
  await p.close();
});

test('unmet factors come first, heavier first, ties in table order; met ones show no fix', async () => {
  const checks = [
    { id: 'firewall', ok: false, fix: h.FDA_FIX },
    { id: 'filevault', ok: null, fix: null },
    { id: 'gatekeeper', ok: false, fix: null },
    { id: 'sip', ok: true, fix: 'x-apple.systempreferences:unused' },
    { id: 'autoupdate', ok: true, fix: null },
  ];
  const p = await h.openPage(env, {
    answers: {
      security_checks: { value: checks },
      'daemon:status': { value: h.baseStatus({ last_update_error: 'no network', pending: 2, mail: { enabled: true, clients: ['Mail'], messages: 1, alerts: 0, last_scan: 0 } }) },
    },
  });
  const g = await gauge(p);
  assert.deepEqual(g.rows, [
    row('defs', false, { act: 'update' }),
    row('threats', false, { act: 'goto', page: 'dashboard' }),
    row('scan', false, { act: 'scan' }),
    row('firewall', false, { act: 'settings', url: h.FDA_FIX }),
    row('gatekeeper', false),
    row('service', true),
    row('realtime', true),
    row('mail', true),
    row('sip', true),
    row('autoupdate', true),
  ]);
  // 25 + 15 + 5 + 5 + 5 of 95.
  checkGauge(g, 58, 'fair', ATTENTION, 'mixed');
  await p.close();
});

test('the details button shows and hides the list without a refresh; redraws keep it open', async () => {
  const p = await h.openPage(env);
  assert.equal(await p.hidden('factors'), true);
  await p.clearCalls();
  await p.page.click('#score-details');
  assert.equal(await p.hidden('factors'), false);
  await p.settle();
  assert.deepEqual(await p.keys(), []);
  await p.tick(2000);
  assert.equal(await p.hidden('factors'), false);
  await p.page.click('#score-details');
  assert.equal(await p.hidden('factors'), true);
  await p.close();
});

test('a press anywhere on the details button reaches it, also where the gauge\'s drawing reaches over it', async () => {
  const p = await h.openPage(env);
  for (const width of [640, 900, 1280]) {
    await p.page.setViewportSize({ width, height: 900 });
    await p.page.evaluate(() => document.getElementById('score-details').scrollIntoView({ block: 'center' }));
    assert.deepEqual(await p.page.evaluate(pressMisses, '#score-details'), [], `${width} px`);
  }
  // A real press 2 px below the button's top edge opens the list.
  const b = await p.page.evaluate(() => { const r = document.getElementById('score-details').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + 2 }; });
  await p.page.mouse.click(b.x, b.y);
  assert.equal(await p.hidden('factors'), false);
  await p.close();
});

async function clickFix(p, act) {
  await p.page.click('#score-details');
  await p.clearCalls();
  await p.page.click(`#factors button[data-fix*='"act":"${act}"']`);
  await p.settle();
  return p.calls();
}

test('fix buttons carry out their action', async () => {
  const broken = h.baseStatus({ paused_until: N + 600, last_update_error: 'x', mail: { enabled: false, clients: ['Mail'], messages: 0, alerts: 0, last_scan: 0 } });
  const cases = [
    { act: 'resume', sent: ['{"request":{"cmd":"resume"}}'], msg: '' },
    { act: 'update', sent: ['{"request":{"cmd":"update_now"}}'], msg: en['ev.up_to_date'] + ', definitions 20260310' },
    { act: 'scan', sent: ['{"request":{"cmd":"scan_start","target":{"kind":"full"}}}'], msg: h.fill(en['ev.scan_started'], { target: en['target.full'] }) },
    { act: 'mail', sent: ['{"request":{"cmd":"set_option","mail_protection":true}}'], msg: en['ev.mail_protection_on'] },
  ];
  for (const c of cases) {
    const p = await h.openPage(env, { answers: { 'daemon:status': { value: broken } } });
    const calls = await clickFix(p, c.act);
    assert.deepEqual(calls.map((x) => x.json).slice(0, c.sent.length), c.sent, c.act);
    assert.equal(calls[c.sent.length].key, 'daemon:status', c.act + ': a refresh follows');
    assert.equal(await p.text('action-msg'), c.msg, c.act);
    await p.close();
  }

  // goto: the dashboard, from wherever the page is.
  const g = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ pending: 1 }) } } });
  await g.page.click('#score-details');
  await g.page.evaluate(() => showPage('scan'));
  await g.page.evaluate(() => document.querySelector('#factors button[data-fix*=goto]').click());
  await g.settle();
  assert.equal(await g.hidden('page-dashboard'), false);
  assert.equal(await g.hidden('page-scan'), true);
  await g.close();

  // install, with the service down.
  const i = await h.openPage(env, { answers: { 'daemon:status': { error: 'down' } } });
  const calls = await clickFix(i, 'install');
  assert.equal(calls[0].key, 'install_service');
  assert.equal(await i.text('action-msg'), 'The Vond service is installed.');
  await i.close();
});

test('a System Settings fix opens the link and checks again once, 15 s later', async () => {
  const checks = [{ id: 'firewall', ok: false, fix: h.FDA_FIX }];
  const p = await h.openPage(env, { answers: { security_checks: { value: checks } } });
  const calls = await clickFix(p, 'settings');
  assert.equal(calls[0].json, JSON.stringify({ url: h.FDA_FIX }));
  assert.equal(calls[0].cmd, 'open_settings');
  const count = async () => (await p.keys()).filter((k) => k === 'security_checks').length;
  await p.tick(14999);
  assert.equal(await count(), 0);
  await p.tick(1);
  assert.equal(await count(), 1);
  await p.tick(60000);
  assert.equal(await count(), 1);
  await p.close();

  const r = await h.openPage(env, { answers: { security_checks: { value: checks }, open_settings: { error: 'refused' } } });
  await clickFix(r, 'settings');
  assert.equal(await r.text('action-msg'), h.fill(en['ui.error'], { error: 'refused' }));
  await r.tick(20000);
  assert.ok(!(await r.keys()).includes('security_checks'), 'no re-check after a refusal');
  await r.close();
});
