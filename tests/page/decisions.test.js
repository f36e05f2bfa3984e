'use strict';
// The dashboard's cards that wait for the user: pending detections with the confirming second
// click, dangerous e-mails, and the e-mail protection switch.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const ONE = [{ id: 'q1', threat: 'EICAR-Test', original_path: '/Users/ana/Downloads/eicar.com' }];
const TWO = ONE.concat([{ id: 'q2', threat: 'Trojan.X', original_path: '/Users/ana/Desktop/x.pkg' }]);

function openWithPending(list = ONE) {
  return h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: list.length }) },
      'daemon:pending': { value: list },
    },
  });
}

async function rows(p) {
  return p.page.evaluate(() => [...document.querySelectorAll('#pending li')].map((li) => ({
    title: li.querySelector('.title').textContent,
    path: li.querySelector('.path').textContent,
    tip: li.querySelector('.path').title,
    buttons: [...li.querySelectorAll('button')].map((b) => [b.dataset.decide, b.dataset.id, b.textContent, b.className]),
  })));
}

const count = async (p, key) => (await p.keys()).filter((k) => k === key).length;

test('pending detections fill the card, one row each with three choices', async () => {
  const p = await openWithPending(TWO);
  assert.equal(await p.hidden('pending-section'), false);
  assert.deepEqual(await rows(p), TWO.map((e) => ({
    title: e.threat,
    path: e.original_path,
    tip: e.original_path,
    buttons: [['allow', e.id, en['ui.allow'], ''], ['keep', e.id, en['ui.keep'], ''], ['delete', e.id, en['ui.delete'], 'danger']],
  })));
  await p.answer('daemon:pending', { value: [] });
  await p.tick(2000);
  assert.equal(await p.hidden('pending-section'), true);
  await p.close();
});

test('keep is sent on the first click and its answer shown', async () => {
  const p = await openWithPending();
  await p.clearCalls();
  await p.page.click('[data-decide="keep"]');
  await p.settle();
  const calls = await p.calls();
  assert.equal(calls[0].json, '{"request":{"cmd":"decide","id":"q1","decision":"keep"}}');
  assert.equal(calls[1].key, 'daemon:status');
  assert.equal(await p.text('action-msg'), h.fill(en['ev.deleted'], { path: '/Users/ana/Downloads/x.exe' }));
  await p.close();
});

test('allow and delete need a second click within 4 s', async () => {
  for (const [decision, confirm] of [['delete', 'ui.confirm_delete'], ['allow', 'ui.confirm_allow']]) {
    const p = await openWithPending();
    const sel = `[data-decide="${decision}"]`;
    const original = await p.page.textContent(sel);
    await p.clearCalls();

    await p.page.click(sel);
    await p.settle();
    assert.equal(await p.page.textContent(sel), en[confirm]);
    assert.deepEqual(await p.keys(), [], 'the first click sends nothing and starts no refresh');

    await p.tick(3999);
    assert.equal(await count(p, 'daemon:decide'), 0);
    await p.page.click(sel);
    await p.settle();
    const decide = (await p.calls()).filter((c) => c.key === 'daemon:decide');
    assert.deepEqual(decide.map((c) => c.json), [`{"request":{"cmd":"decide","id":"q1","decision":"${decision}"}}`]);
    assert.equal(await p.text('action-msg'), h.fill(en['ev.deleted'], { path: '/Users/ana/Downloads/x.exe' }));

    // The mark falls with its own timer, not with the confirming click.
    assert.equal(await p.page.textContent(sel), en[confirm]);
    await p.tick(1);
    assert.equal(await p.page.textContent(sel), original);
    await p.close();
  }
});

test('a second click after 4 s arms the button again instead of acting', async () => {
  const p = await openWithPending();
  await p.page.click('[data-decide="delete"]');
  await p.tick(4000);
  assert.equal(await p.page.textContent('[data-decide="delete"]'), en['ui.delete']);
  assert.equal(await p.page.getAttribute('[data-decide="delete"]', 'data-armed'), null);
  await p.page.click('[data-decide="delete"]');
  await p.settle();
  assert.equal(await p.page.textContent('[data-decide="delete"]'), en['ui.confirm_delete']);
  assert.equal(await count(p, 'daemon:decide'), 0);
  await p.close();
});

test('an armed list is not rebuilt, while the card still follows the service', async () => {
  const p = await openWithPending();
  await p.tick(500); // arm between two refreshes: the mark falls at 4.5 s
  await p.page.click('[data-decide="delete"]');
  await p.answer('daemon:pending', { value: TWO });
  await p.tick(1500);
  assert.equal((await rows(p)).length, 1, 'a new detection waits for the mark to fall');
  assert.equal(await p.page.textContent('[data-decide="delete"]'), en['ui.confirm_delete']);

  await p.answer('daemon:pending', { value: [] });
  await p.tick(2000);
  assert.equal(await p.hidden('pending-section'), true, 'the card hides at once');
  assert.equal((await rows(p)).length, 1);

  await p.answer('daemon:pending', { value: TWO });
  await p.tick(500);
  assert.equal(await p.page.textContent('[data-decide="delete"]'), en['ui.delete']);
  await p.tick(1500);
  assert.equal(await p.hidden('pending-section'), false);
  assert.equal((await rows(p)).length, 2);
  await p.close();
});

test('a failed decision shows the error, enables the button and refreshes', async () => {
  const p = await openWithPending();
  await p.answer('daemon:decide', { error: 'not in quarantine: q1' });
  await p.clearCalls();
  await p.page.click('[data-decide="keep"]');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'not in quarantine: q1' }));
  assert.equal(await p.page.isDisabled('[data-decide="keep"]'), false);
  assert.deepEqual((await p.keys()).slice(0, 2), ['daemon:decide', 'daemon:status']);
  await p.close();
});

test('a failing pending request ends the refresh and reaches the status line', async () => {
  const p = await openWithPending();
  await p.answer('daemon:pending', { error: 'connection reset' });
  await p.answer('daemon:status', { value: h.baseStatus({ pending: 0 }) });
  await p.tick(2000);
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'connection reset' }));
  assert.equal(await p.hidden('pending-section'), false, 'the card keeps what it showed');
  assert.equal((await rows(p)).length, 1);
  await p.close();
});

const MAIL = { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 12, alerts: 2, last_scan: 0 };
const ALERTS = [
  { id: 'a1', time: N - 120, threat: 'Trojan.A', client: 'Mail', path: '/m/1.eml', mail: { from: 'eve@x.test', subject: 'Invoice', attachment: 'inv.zip' } },
  { id: 'a2', time: N - 60, threat: 'Trojan.B', client: 'Mail', path: '/m/2.eml', mail: { from: 'mallory@x.test', subject: 'Hello', attachment: '' } },
];

test('dangerous e-mails: hint naming each client once, newest first, dismiss', async () => {
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ mail: MAIL }) },
      'daemon:mail_alerts': { value: ALERTS },
    },
  });
  assert.ok((await p.keys()).includes('daemon:mail_alerts'));
  assert.equal(await p.hidden('mail-alerts-box'), false);
  assert.equal(await p.text('mail-hint'), h.fill(en['ui.mail_alert_hint'], { client: 'Mail' }));
  const got = await p.page.evaluate(() => [...document.querySelectorAll('#mail-alerts li')].map((li) => [
    li.querySelector('.title').textContent,
    li.querySelector('.main > div:nth-child(2)').textContent,
    li.querySelector('.path').textContent,
    li.querySelector('button').dataset.dismiss,
    li.querySelector('button').textContent,
  ]));
  assert.deepEqual(got, [
    ['Trojan.B · 03/10, 11:59:00 AM', h.fill(en['ui.mail_alert'], { from: 'mallory@x.test', subject: 'Hello', attachment: '—' }), '/m/2.eml', 'a2', en['ui.dismiss']],
    ['Trojan.A · 03/10, 11:58:00 AM', h.fill(en['ui.mail_alert'], { from: 'eve@x.test', subject: 'Invoice', attachment: 'inv.zip' }), '/m/1.eml', 'a1', en['ui.dismiss']],
  ]);

  await p.clearCalls();
  await p.page.click('[data-dismiss="a1"]');
  await p.settle();
  const calls = await p.calls();
  assert.equal(calls[0].json, '{"request":{"cmd":"mail_dismiss","id":"a1"}}');
  assert.equal(calls[1].key, 'daemon:status');
  assert.equal(await p.text('action-msg'), '');

  // No alerts left: nothing is asked and the card hides.
  await p.answer('daemon:status', { value: h.baseStatus({ mail: Object.assign({}, MAIL, { alerts: 0 }) }) });
  await p.clearCalls();
  await p.tick(2000);
  assert.ok(!(await p.keys()).includes('daemon:mail_alerts'));
  assert.equal(await p.hidden('mail-alerts-box'), true);
  await p.close();
});

test('a failing mail_alerts request stops the refresh before the lines and counters', async () => {
  const p = await h.openPage(env);
  await p.answer('daemon:status', { value: h.baseStatus({ mail: MAIL, files_scanned: 99, version: '9.9.9' }) });
  await p.answer('daemon:mail_alerts', { error: 'broken pipe' });
  await p.tick(2000);
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'broken pipe' }));
  assert.equal(await p.text('s-files'), '1,234,567');
  assert.equal(await p.text('side-ver'), 'Vond 1.4.2');
  await p.close();
});

test('the e-mail switches follow the status and send set_option', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ mail: Object.assign({}, MAIL, { alerts: 0 }) }) } } });
  const boxes = () => p.page.evaluate(() => [...document.querySelectorAll('.mail-toggle')].map((b) => [b.checked, b.disabled]));
  assert.deepEqual(await boxes(), [[true, false], [true, false]]);
  assert.equal(await p.text('mail-state'),
    h.fill(en['ui.mail_clients'], { list: 'Mail, Thunderbird' }) + ' · ' + h.fill(en['ui.mail_scanned.other'], { n: 12 }));

  await p.clearCalls();
  await p.page.click('#mail-section .mail-toggle');
  await p.settle();
  const calls = await p.calls();
  assert.equal(calls[0].json, '{"request":{"cmd":"set_option","mail_protection":false}}');
  assert.equal(calls[1].key, 'daemon:status');
  assert.equal(await p.text('action-msg'), en['ev.mail_protection_on']);
  // The service still says enabled, so the next status ticks the box again.
  assert.deepEqual(await boxes(), [[true, false], [true, false]]);

  await p.answer('daemon:set_option', { error: 'no email client found' });
  await p.page.click('#mail-section .mail-toggle');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'no email client found' }));

  await p.answer('daemon:status', { value: h.baseStatus() });
  await p.tick(2000);
  assert.deepEqual(await boxes(), [[false, true], [false, true]]);
  assert.equal(await p.text('mail-state'), en['ui.mail_none']);
  await p.close();
});

test('a pending row\'s three buttons stay together on one line at 640 px in German and Russian, armed too', async () => {
  const line = (p) => p.page.evaluate(() => [...document.querySelectorAll('#pending li button')].map((b) => {
    const r = b.getBoundingClientRect();
    return { text: b.textContent, top: Math.round(r.top), bottom: Math.round(r.bottom) };
  }));
  for (const lang of ['de', 'ru']) {
    const p = await h.openPage(env, {
      viewport: { width: 640, height: 760 },
      answers: {
        i18n: h.i18nAnswer(lang, lang),
        'daemon:status': { value: h.baseStatus({ pending: 1 }) },
        'daemon:pending': { value: [{ id: 'q1', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer.pkg' }] },
      },
    });
    const cat = h.catalog(lang);
    for (const [state, arm] of [['plain', []], ['delete armed', ['delete']], ['allow and delete armed', ['allow', 'delete']]]) {
      for (const decision of arm) await p.page.click(`#pending [data-decide="${decision}"]`);
      const buttons = await line(p);
      assert.equal(buttons.length, 3);
      if (arm.includes('delete')) assert.equal(buttons[2].text, cat['ui.confirm_delete']);
      assert.deepEqual(buttons.map((b) => b.top), buttons.map(() => buttons[0].top), `${lang} ${state}: ${JSON.stringify(buttons)}`);
      assert.deepEqual(await p.layoutFaults(h.CONTROLS_FIT), [], `${lang} ${state}`);
    }
    await p.tick(4000);
    await p.close();
  }
});
