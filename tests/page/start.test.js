'use strict';
// Start sequence, timers and the texts filled in from the catalog.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');

test('starts with i18n, system_info, status and security_checks in this order', async () => {
  const p = await h.openPage(env);
  const calls = await p.calls();
  assert.deepEqual(calls.slice(0, 4).map((c) => c.key), ['i18n', 'system_info', 'daemon:status', 'security_checks']);
  assert.equal(calls[0].json, '{}');
  assert.equal(calls[2].json, '{"request":{"cmd":"status"}}');
  // The answered status is followed by the pending list, and by nothing else on the dashboard.
  assert.deepEqual(calls.slice(4).map((c) => c.key), ['daemon:pending']);
  await p.close();
});

test('refreshes every 2 s and repeats the security checks every 5 minutes', async () => {
  const p = await h.openPage(env);
  const count = async (key) => (await p.keys()).filter((k) => k === key).length;
  assert.equal(await count('daemon:status'), 1);
  await p.tick(1999);
  assert.equal(await count('daemon:status'), 1);
  await p.tick(1);
  assert.equal(await count('daemon:status'), 2);
  assert.equal(await count('daemon:pending'), 2);
  await p.tick(6000);
  assert.equal(await count('daemon:status'), 5);

  assert.equal(await count('security_checks'), 1);
  await p.tick(300000 - 8000 - 1);
  assert.equal(await count('security_checks'), 1);
  await p.tick(1);
  assert.equal(await count('security_checks'), 2);
  assert.equal(await count('daemon:status'), 151);
  await p.close();
});

test('a failed first i18n leaves the bare key ui.error and starts nothing else', async () => {
  const p = await h.openPage(env, { answers: { i18n: { error: 'catalog unavailable' } } });
  assert.equal(await p.text('action-msg'), 'ui.error');
  assert.equal(await p.text('headline'), '');
  await p.tick(10000);
  assert.deepEqual(await p.keys(), ['i18n']);
  await p.close();
});

test('fills every keyed text, the placeholders and the language list from the strings', async () => {
  const p = await h.openPage(env, { answers: { i18n: h.i18nAnswer('en', 'de') } });
  const keyed = await p.page.evaluate(() => [...document.querySelectorAll('[data-i18n]')]
    .filter((el) => el.id !== 'headline' && el.id !== 'd-cleaner')
    .map((el) => [el.dataset.i18n, el.textContent]));
  assert.ok(keyed.length > 60);
  for (const [key, text] of keyed) assert.equal(text, en[key], key);
  assert.equal(await p.page.getAttribute('#app-q', 'placeholder'), en['tools.search']);
  assert.equal(await p.page.getAttribute('html', 'lang'), 'en');

  const options = await p.page.evaluate(() => [...document.getElementById('lang').options].map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [['auto', en['lang.auto']], ...h.LANGS]);
  assert.equal(await p.page.inputValue('#lang'), 'de');
  await p.close();
});

test('until the first status answers the hero says connecting and the score counts no service', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:status': { hang: true } } });
  assert.equal(await p.text('headline'), en['ui.connecting']);
  assert.equal(await p.page.getAttribute('#hero', 'class'), 'hero off');
  assert.equal(await p.page.getAttribute('#glyph', 'd'), null);
  assert.equal(await p.text('subline'), '');
  assert.equal(await p.hidden('install'), true);
  assert.equal(await p.hidden('pause-group'), false);
  // Five met security checks and no answer from the service: 25 of 95.
  assert.equal(await p.text('g-score'), '26');
  await p.close();
});

test('the system line joins what system_info knows, and a failure leaves it empty', async () => {
  const cases = [
    { info: { os: 'macOS 14.5', cpu: 'Apple M2', ram_gb: 16.0 }, line: 'macOS 14.5 · Apple M2 · 16 GB RAM' },
    { info: { os: 'macOS ', cpu: '', ram_gb: 0.0 }, line: 'macOS ' },
    { info: { os: 'macOS 15.1', cpu: 'Intel(R) Core(TM) i7', ram_gb: 0.0 }, line: 'macOS 15.1 · Intel(R) Core(TM) i7' },
  ];
  for (const c of cases) {
    const p = await h.openPage(env, { answers: { system_info: { value: c.info } } });
    assert.equal(await p.text('set-sys'), c.line);
    await p.close();
  }
  const p = await h.openPage(env, { answers: { system_info: { error: 'no' } } });
  assert.equal(await p.text('set-sys'), '');
  assert.equal(await p.text('action-msg'), '');
  assert.ok((await p.keys()).includes('daemon:status'));
  await p.close();
});
