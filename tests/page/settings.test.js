'use strict';
// The settings page: its rows, the language choice that waits for the native side, the version
// line, Full Disk Access, and its copy of the e-mail protection switch.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const FDA_URL = 'x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles';

async function openSettings(options) {
  const p = await h.openPage(env, options);
  await p.page.click('.side [data-page="settings"]');
  await p.settle();
  return p;
}

function settingsRows() {
  return [...document.querySelectorAll('#page-settings .set-row')].map((row) => {
    const hint = row.querySelector('.hint');
    const c = row.querySelector('select, input, button');
    return {
      title: row.querySelector('.set-title').textContent,
      line: hint ? hint.textContent : null,
      control: c && {
        tag: c.tagName.toLowerCase(),
        type: c.type,
        cls: c.className,
        text: c.tagName === 'SELECT' ? '' : c.textContent,
        label: c.getAttribute('aria-label'),
        settings: c.dataset.settings,
      },
    };
  });
}

test('the settings rows in order, each with its line and control', async () => {
  const p = await openSettings();
  const control = (tag, type, cls, text, label = null, settings = undefined) => ({ tag, type, cls, text, label, settings });
  assert.deepEqual(await p.page.evaluate(settingsRows), [
    { title: en['act.language'], line: null, control: control('select', 'select-one', 'lang', '', 'Language') },
    { title: en['act.mail_protection'], line: en['set.mail_hint'], control: control('input', 'checkbox', 'mail-toggle', '') },
    { title: en['act.update'], line: h.fill(en['set.version'], { version: '1.4.2', defs: 20260310 }), control: control('button', 'submit', 'update', en['act.update']) },
    { title: en['set.fda'], line: en['set.fda_hint'], control: control('button', 'submit', '', en['set.open'], null, FDA_URL) },
    { title: en['set.system'], line: 'macOS 14.5 · Apple M2 · 16 GB RAM', control: null },
  ]);
  // The update button is the scan page's.
  await p.clearCalls();
  await p.page.click('#page-settings .update');
  await p.settle();
  assert.equal((await p.keys())[0], 'daemon:update_now');
  await p.close();
});

test('the version line names the definitions, or a dash without them, and stays while the service is off', async () => {
  const p = await openSettings();
  const cases = [
    { status: { version: '2.0.0', definitions_version: 20260401 }, line: h.fill(en['set.version'], { version: '2.0.0', defs: 20260401 }) },
    { status: { version: '2.0.1', definitions_version: 0 }, line: h.fill(en['set.version'], { version: '2.0.1', defs: '—' }) },
    { status: { version: '2.0.2', definitions_version: undefined }, line: h.fill(en['set.version'], { version: '2.0.2', defs: '—' }) },
  ];
  for (const c of cases) {
    await p.answer('daemon:status', { value: h.baseStatus(c.status) });
    await p.tick(2000);
    assert.equal(await p.text('set-ver'), c.line, JSON.stringify(c.status));
  }
  await p.answer('daemon:status', { error: 'down' });
  await p.tick(2000);
  assert.equal(await p.text('set-ver'), cases[2].line);
  await p.close();
});

test('choosing a language sends set_lang once and changes nothing until lang-changed', async () => {
  const cases = [
    { choice: 'auto', pick: 'de', lang: 'en' },
    { choice: 'de', pick: 'auto', lang: 'de' },
    { choice: 'ru', pick: 'ro', lang: 'ru' },
  ];
  for (const c of cases) {
    const p = await openSettings({ answers: { i18n: h.i18nAnswer(c.lang, c.choice), set_lang: { value: null } } });
    const before = await p.page.evaluate(() => [document.documentElement.lang, document.body.innerText]);
    await p.clearCalls();
    await p.page.selectOption('#lang', c.pick);
    await p.settle();
    const calls = await p.calls();
    assert.deepEqual(calls.map((x) => [x.cmd, x.json]), [['set_lang', JSON.stringify({ code: c.pick })]], c.pick);
    assert.deepEqual(await p.page.evaluate(() => [document.documentElement.lang, document.body.innerText]), before, c.pick);
    assert.equal(await p.page.inputValue('#lang'), c.pick);
    assert.equal(await p.text('action-msg'), '');
    await p.close();
  }
});

test('a failed set_lang reaches the status line and the select keeps the pick', async () => {
  const p = await openSettings({ answers: { set_lang: { error: 'Read-only file system (os error 30)' } } });
  await p.page.selectOption('#lang', 'hu');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'Read-only file system (os error 30)' }));
  assert.equal(await p.page.inputValue('#lang'), 'hu');
  await p.close();
});

test('the Full Disk Access button opens System Settings, refreshing only after a failure', async () => {
  const p = await openSettings();
  await p.page.evaluate(() => say('before'));
  await p.clearCalls();
  await p.page.click('#page-settings [data-settings]');
  await p.settle();
  assert.deepEqual((await p.calls()).map((c) => [c.cmd, c.json]), [['open_settings', JSON.stringify({ url: FDA_URL })]]);
  assert.equal(await p.text('action-msg'), 'before');

  await p.answer('open_settings', { error: 'no application knows how to open the URL' });
  await p.clearCalls();
  await p.page.click('#page-settings [data-settings]');
  await p.settle();
  assert.deepEqual((await p.keys()).slice(0, 2), ['open_settings', 'daemon:status']);
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'no application knows how to open the URL' }));
  assert.equal(await p.page.isDisabled('#page-settings [data-settings]'), false);
  await p.close();
});

test('the settings switch sends set_option, and both switches follow the service', async () => {
  const mail = { enabled: false, clients: ['Mail'], messages: 4, alerts: 0 };
  const p = await openSettings({ answers: { 'daemon:status': { value: h.baseStatus({ mail }) } } });
  const boxes = () => p.page.evaluate(() => [...document.querySelectorAll('.mail-toggle')].map((b) => [b.checked, b.disabled]));
  assert.deepEqual(await boxes(), [[false, false], [false, false]]);

  await p.clearCalls();
  await p.page.click('#page-settings .mail-toggle');
  await p.settle();
  const calls = await p.calls();
  assert.deepEqual(calls.slice(0, 2).map((c) => c.json), ['{"request":{"cmd":"set_option","mail_protection":true}}', '{"request":{"cmd":"status"}}']);
  assert.equal(await p.text('action-msg'), en['ev.mail_protection_on']);

  // Refused: the error shows, and the service's state puts both boxes back.
  await p.answer('daemon:set_option', { error: 'no email client found' });
  await p.page.click('#page-settings .mail-toggle');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'no email client found' }));
  assert.deepEqual(await boxes(), [[false, false], [false, false]]);

  // The service turned it on elsewhere; then lost its clients.
  await p.answer('daemon:status', { value: h.baseStatus({ mail: Object.assign({}, mail, { enabled: true }) }) });
  await p.tick(2000);
  assert.deepEqual(await boxes(), [[true, false], [true, false]]);
  await p.answer('daemon:status', { value: h.baseStatus({ mail: Object.assign({}, mail, { enabled: true, clients: [] }) }) });
  await p.tick(2000);
  assert.deepEqual(await boxes(), [[true, true], [true, true]]);
  await p.close();
});
