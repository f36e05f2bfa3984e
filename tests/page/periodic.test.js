'use strict';
// The page's periodic work against a service that accepts a request and never answers: the
// 2-second refresh and the 5-minute security checks wait for their previous run instead of piling
// up requests, pick up again on the first tick after it settles, and never hold up a user action.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const count = async (p, key) => (await p.keys()).filter((k) => k === key).length;

const ROW = { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' };
const MAIL = { enabled: true, clients: ['Mail'], messages: 12, alerts: 1, last_scan: 0 };
const ALERT = { id: 'a1', time: N - 60, threat: 'Trojan.A', client: 'Mail', path: '/m/1.eml', mail: { from: 'x@y', subject: 'Hi', attachment: 'a.zip' } };

test('a refresh still waiting for the service lets the 2-second ticks pass, and the next tick after its answer refreshes again', async () => {
  const cases = [
    {
      name: 'status never answers',
      silent: 'daemon:status',
      answers: {},
      // While it waits the page still shows its state as loaded.
      waiting: async (p) => assert.equal(await p.text('headline'), en['ui.connecting']),
      release: { value: h.baseStatus({ paused_until: N + 3600 }) },
      shown: async (p) => {
        assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero paused');
        assert.equal(await p.text('headline'), en['ui.paused_title']);
      },
    },
    {
      name: 'pending never answers',
      silent: 'daemon:pending',
      answers: {},
      waiting: async (p) => assert.equal(await p.hidden('pending-section'), true),
      release: { value: [ROW] },
      shown: async (p) => {
        assert.equal(await p.hidden('pending-section'), false);
        assert.match(await p.text('pending'), /EICAR-Test-File/);
      },
    },
    {
      name: 'mail_alerts never answers',
      silent: 'daemon:mail_alerts',
      answers: { 'daemon:status': { value: h.baseStatus({ mail: MAIL }) } },
      waiting: async (p) => assert.equal(await p.hidden('mail-alerts-box'), true),
      release: { value: [ALERT] },
      shown: async (p) => {
        assert.equal(await p.hidden('mail-alerts-box'), false);
        assert.match(await p.text('mail-alerts'), /Trojan\.A/);
      },
    },
    {
      name: 'status fails late',
      silent: 'daemon:status',
      answers: {},
      waiting: async (p) => assert.equal(await p.text('headline'), en['ui.connecting']),
      release: { error: 'The Vond service is not running.' },
      shown: async (p) => {
        assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero off');
        assert.equal(await p.text('action-msg'), '');
      },
    },
  ];
  for (const c of cases) {
    const p = await h.openPage(env, { answers: Object.assign({}, c.answers, { [c.silent]: { hang: true } }) });
    assert.equal(await count(p, 'daemon:status'), 1, c.name);
    assert.equal(await count(p, c.silent), 1, c.name);
    await p.tick(60000);
    assert.equal(await count(p, 'daemon:status'), 1, c.name + ': thirty ticks while waiting');
    assert.equal(await count(p, c.silent), 1, c.name + ': thirty ticks while waiting');
    await c.waiting(p);

    // The answer is drawn as it arrives; the next request waits for the next tick.
    await p.release(c.silent, c.release);
    await c.shown(p);
    assert.equal(await count(p, 'daemon:status'), 1, c.name);
    await p.tick(1999);
    assert.equal(await count(p, 'daemon:status'), 1, c.name);
    await p.tick(1);
    assert.equal(await count(p, 'daemon:status'), 2, c.name + ': the tick after the answer');
    await p.tick(4000);
    assert.equal(await count(p, 'daemon:status'), 4, c.name + ': every tick again');
    if (c.silent !== 'daemon:status' && !('error' in c.release)) assert.equal(await count(p, c.silent), 4, c.name);
    await c.shown(p);
    await p.close();
  }
});

test('a silent service that answered before: one waiting refresh, and its return shows within one tick', async () => {
  const p = await h.openPage(env);
  await p.tick(2000);
  assert.equal(await count(p, 'daemon:status'), 2);
  assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero ok');

  await p.answer('daemon:status', { hang: true });
  await p.tick(2000 * 100);
  assert.equal(await count(p, 'daemon:status'), 3);
  assert.equal(await count(p, 'daemon:pending'), 2);
  // What the last answer drew stays while the service is silent.
  assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero ok');

  await p.release('daemon:status', { value: h.baseStatus({ pending: 1 }) });
  assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero attention');
  await p.tick(2000);
  assert.equal(await count(p, 'daemon:status'), 4);
  assert.equal(await count(p, 'daemon:pending'), 4);
  await p.close();
});

test('security checks still running let the 5-minute ticks pass while the refresh goes on', async () => {
  const p = await h.openPage(env, { answers: { security_checks: { hang: true } } });
  // No checks yet: the service factors alone, 60 of 70 (no full scan).
  assert.equal(await p.text('g-score'), '86');
  await p.tick(3 * 300000);
  assert.equal(await count(p, 'security_checks'), 1);
  assert.equal(await count(p, 'daemon:status'), 1 + 3 * 150);

  await p.release('security_checks', { value: h.checksAllMet() });
  // Five met checks: 85 of 95.
  assert.equal(await p.text('g-score'), '89');
  await p.tick(300000);
  assert.equal(await count(p, 'security_checks'), 2);
  await p.tick(300000);
  assert.equal(await count(p, 'security_checks'), 3);
  await p.close();
});

test('user actions go out at once while a refresh waits for a silent service', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:status': { hang: true } } });
  await p.tick(10000);
  await p.clearCalls();

  await p.page.click('[data-pause="30"]');
  await p.settle();
  // The click's request and the refresh after it, without waiting for a tick.
  assert.deepEqual(await p.keys(), ['daemon:pause', 'daemon:status']);
  assert.equal((await p.calls())[0].json, '{"request":{"cmd":"pause","minutes":30}}');

  await p.page.click('#score-details');
  assert.equal(await p.hidden('factors'), false);

  // A page switch refreshes, and so does every handled click after its branch.
  await p.page.click('[data-page="scan"]');
  await p.settle();
  assert.deepEqual((await p.keys()).slice(2), ['daemon:status', 'daemon:status']);
  assert.equal(await p.hidden('page-scan'), false);

  // The ticks still wait for their own run.
  await p.tick(20000);
  assert.deepEqual(await p.keys(), ['daemon:pause', 'daemon:status', 'daemon:status', 'daemon:status']);
  await p.close();
});
