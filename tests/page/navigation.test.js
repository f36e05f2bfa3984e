'use strict';
// Page switching, the two window events, formats in the UI language, and outside data shown as
// text.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;
const { PAGES } = require('./pages');

async function shown(p) {
  return p.page.evaluate(() => ({
    pages: [...document.querySelectorAll('.page')].filter((s) => !s.hidden).map((s) => s.id),
    active: [...document.querySelectorAll('.side [data-page]')].filter((b) => b.classList.contains('active')).map((b) => b.dataset.page),
  }));
}
const statusCount = async (p) => (await p.keys()).filter((k) => k === 'daemon:status').length;

test('a navigation click shows its page alone and marks its button', async () => {
  const p = await h.openPage(env);
  assert.deepEqual(await shown(p), { pages: ['page-dashboard'], active: ['dashboard'] });
  for (const name of PAGES.slice(1).concat(['dashboard'])) {
    await p.clearCalls();
    await p.page.click(`.side [data-page="${name}"] span`);
    await p.settle();
    assert.deepEqual(await shown(p), { pages: ['page-' + name], active: [name] });
    // Switching pages refreshes, and so does the handled click.
    assert.equal(await statusCount(p), 2, name);
  }
  await p.close();
});

test('the history page adds the event log to every refresh', async () => {
  const p = await h.openPage(env);
  await p.page.click('[data-page="history"]');
  await p.clearCalls();
  await p.tick(2000);
  const calls = await p.calls();
  assert.deepEqual(calls.map((c) => c.key), ['daemon:status', 'daemon:pending', 'daemon:events']);
  assert.equal(calls[2].json, '{"request":{"cmd":"events","limit":100}}');
  await p.page.click('[data-page="scan"]');
  await p.clearCalls();
  await p.tick(2000);
  assert.deepEqual(await p.keys(), ['daemon:status', 'daemon:pending']);
  await p.close();
});

test('show-tab opens the page it names, or the history page for anything else', async () => {
  const cases = [
    { payload: 'scan', page: 'scan', refreshes: 1 },
    { payload: 'dashboard', page: 'dashboard', refreshes: 1 },
    { payload: 'cleaner', page: 'cleaner', refreshes: 1 },
    { payload: 'tools:apps', page: 'tools', refreshes: 1 },
    { payload: 'settings:x:y', page: 'settings', refreshes: 1 },
    { payload: 'quarantine', page: 'history', refreshes: 2 },
    { payload: 'events', page: 'history', refreshes: 2 },
    { payload: 'nothing-here', page: 'history', refreshes: 2 },
    { payload: '', page: 'history', refreshes: 2 },
  ];
  const p = await h.openPage(env);
  for (const c of cases) {
    await p.page.evaluate(() => showPage('dashboard'));
    await p.settle();
    await p.clearCalls();
    await p.emit('show-tab', c.payload);
    assert.deepEqual(await shown(p), { pages: ['page-' + c.page], active: [c.page] }, JSON.stringify(c.payload));
    assert.equal(await statusCount(p), c.refreshes, JSON.stringify(c.payload));
  }
  await p.close();
});

// The views register their click branches in join order, not in one list: that order must never
// decide which branch a button gets.
test('every button of the page answers to exactly one click branch, and every branch to a button', async () => {
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: 1, mail: { enabled: true, clients: ['Mail'], messages: 1, alerts: 1, last_scan: 0 } }) },
      'daemon:pending': { value: [{ id: 'p1', threat: 'T', original_path: '/Users/ana/Downloads/x.exe' }] },
      'daemon:mail_alerts': { value: [{ id: 'a1', time: N, threat: 'T', client: 'Mail', path: '/m', mail: { from: 'f', subject: 's', attachment: 'a' } }] },
      'daemon:quarantine_list': { value: [{ id: 'q1', original_path: '/Users/ana/y.exe', threat: 'T', quarantined_at: N }] },
      security_checks: { value: [{ id: 'firewall', ok: false, fix: h.FDA_FIX }] },
      clean_items: { value: [{ id: 'system.logs', group: 'system', app: '@clean.app.system', what: 'logs', default_on: true }] },
      clean_item: { value: { id: 'system.logs', status: 'denied', bytes: 0, files: 0, errors: 0 } },
      startup_list: { value: [{ label: 'a', source: '/Users/ana/Library/LaunchAgents/a.plist', program: '/bin/a', scope: 'user', enabled: true, signer: null, suspicious: [], can_toggle: true }] },
      apps_list: { value: [{ name: 'Notes', path: '/Applications/Notes.app', bundle_id: 'n', version: '1', protected: false }] },
      app_details: { value: { bytes: 1, leftovers: [], leftover_bytes: 0 } },
      large_files: { value: [{ path: '/Users/ana/big.mov', bytes: 5e9, modified: N }] },
    },
  });
  // The Show buttons of startup items are drawn on a Mac only.
  await p.page.evaluate(() => Object.defineProperty(Navigator.prototype, 'userAgent', { configurable: true, get: () => 'Macintosh' }));
  await p.page.click('[data-page="history"]');
  await p.page.click('[data-tab="quarantine"]');
  await p.until(() => document.querySelector('#quarantine [data-decide]') != null, null, 'the quarantine rows');
  await p.page.click('[data-page="cleaner"]');
  await p.until(() => document.querySelector('#cl-list [data-cl]') != null, null, 'the cleaner items');
  await p.page.click('#cl-analyze');
  await p.until(() => document.querySelector('#cl-table [data-settings]') != null, null, 'the refused row');
  await p.page.click('[data-page="tools"]');
  for (const tool of ['apps', 'large']) await p.page.click(`[data-tool="${tool}"]`);
  await p.until(() => ['toggle', 'reveal', 'uninstall', 'trash'].every((a) => document.querySelector(`[data-${a}]`) != null), null, 'the tool rows');

  const got = await p.page.evaluate(() => {
    const buttons = [...document.querySelectorAll('button')];
    const name = (b) => b.id || Object.entries(b.dataset).filter(([k]) => k !== 'i18n').map(([k, v]) => k + '=' + v).join(' ') || b.className;
    return {
      notOne: buttons.map((b) => [name(b), clickBranches.filter((branch) => branch.when(b)).length]).filter(([, n]) => n !== 1),
      unused: clickBranches.filter((branch) => !buttons.some((b) => branch.when(b))).map((branch) => String(branch.when)),
    };
  });
  assert.deepEqual(got, { notOne: [], unused: [] });
  await p.close();
});

test('lang-changed reloads the strings and redraws in the new language', async () => {
  const de = h.catalog('de');
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ last_scan: N - 25 * 3600 }) } } });
  assert.equal(await p.text('headline'), en['ui.ok_title']);
  await p.page.evaluate(() => { document.getElementById('d-cleaner').textContent = '12 MB can be freed'; });

  await p.answer('i18n', h.i18nAnswer('de', 'de'));
  await p.answer('daemon:status', { hang: true });
  await p.clearCalls();
  await p.emit('lang-changed', 'de');
  assert.deepEqual(await p.keys(), ['i18n', 'daemon:status']);
  assert.equal(await p.page.getAttribute('html', 'lang'), 'de');
  assert.equal(await p.page.textContent('[data-page="scan"] span'), de['nav.scan']);
  // Keyed texts are reset until the refresh or the cleaner writes them again.
  assert.equal(await p.text('headline'), de['ui.connecting']);
  assert.equal(await p.text('d-cleaner'), de['dash.cleaner_sub']);
  assert.equal(await p.page.inputValue('#lang'), 'de');
  const auto = await p.page.evaluate(() => document.querySelector('#lang option').textContent);
  assert.equal(auto, de['lang.auto']);

  await p.answer('daemon:status', { value: h.baseStatus({ last_scan: N - 25 * 3600 }) });
  await p.tick(2000);
  assert.equal(await p.text('headline'), de['ui.ok_title']);
  assert.equal(await p.text('d-lastscan'), h.fill(de['dash.last_scan'], { when: 'gestern' }));
  assert.equal(await p.text('s-files'), '1.234.567');
  assert.equal(await p.text('g-label'), de['score.excellent']);
  await p.close();
});

test('numbers and dates follow the UI language', async () => {
  const cases = [
    { lang: 'de', files: '1.234.567', progress: ['12.345', '67.890'], ago: 'gestern', alertTime: '10.03., 11:58:00' },
    { lang: 'pl', files: '1\u00a0234\u00a0567', progress: ['12\u00a0345', '67\u00a0890'], ago: 'wczoraj', alertTime: '10.03, 11:58:00' },
  ];
  for (const c of cases) {
    const strings = h.catalog(c.lang);
    const p = await h.openPage(env, {
      answers: {
        i18n: h.i18nAnswer(c.lang),
        'daemon:status': {
          value: h.baseStatus({
            last_scan: N - 25 * 3600,
            scan: { target: '/Users/ana', total: 67890, done: 12345, found: 0, current: '/Users/ana/x', started: N },
            mail: { enabled: true, clients: ['Mail'], messages: 3, alerts: 1, last_scan: 0 },
          }),
        },
        'daemon:mail_alerts': { value: [{ id: 'a', time: N - 120, threat: 'T', client: 'Mail', path: '/m', mail: { from: 'f', subject: 's', attachment: 'a' } }] },
      },
    });
    assert.equal(await p.page.getAttribute('html', 'lang'), c.lang);
    assert.equal(await p.text('s-files'), c.files, c.lang);
    assert.equal(await p.text('scan-text'), h.fill(strings['ui.scan_progress'], { target: '/Users/ana', done: c.progress[0], total: c.progress[1] }), c.lang);
    assert.equal(await p.text('s-threats'), '3');
    assert.equal(await p.page.textContent('#mail-alerts .title'), 'T · ' + c.alertTime, c.lang);
    // A running scan takes the scanner tile; the last scan shows once it ends.
    await p.answer('daemon:status', { value: h.baseStatus({ last_scan: N - 25 * 3600, files_scanned: 9876543 }) });
    await p.tick(2000);
    assert.equal(await p.text('d-lastscan'), h.fill(strings['dash.last_scan'], { when: c.ago }), c.lang);
    await p.close();
  }
});

test('a hostile path from the service is shown as text, never as markup', async () => {
  const evil = '/tmp/<img src=x onerror="window.__owned=1">"&.txt';
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': {
        value: h.baseStatus({
          version: '<b>1</b>',
          watched: [evil],
          pending: 1,
          scan: { target: evil, total: 2, done: 1, found: 0, current: evil, started: N },
          mail: { enabled: true, clients: ['<i>Mail</i>'], messages: 1, alerts: 1, last_scan: 0 },
        }),
      },
      'daemon:pending': { value: [{ id: '"><img src=x onerror=1>', threat: '<img src=x onerror=1>', original_path: evil }] },
      'daemon:mail_alerts': { value: [{ id: 'a"b', time: N, threat: '<script>x</script>', client: '<i>Mail</i>', path: evil, mail: { from: '<a>', subject: '<img>', attachment: '' } }] },
    },
  });
  await p.page.click('[data-page="scan"]');
  const got = await p.page.evaluate(() => ({
    markup: document.querySelectorAll('.content img, .content script, .content i, .content b, .content a').length,
    owned: window.__owned,
    watched: document.querySelector('#protected .path').textContent,
    current: document.getElementById('scan-current').textContent,
    pendingPath: document.querySelector('#pending .path').textContent,
    pendingTip: document.querySelector('#pending .path').title,
    pendingId: document.querySelector('#pending button').dataset.id,
    alertPath: document.querySelector('#mail-alerts .path').textContent,
    dismiss: document.querySelector('#mail-alerts button').dataset.dismiss,
    version: document.getElementById('s-ver').textContent,
  }));
  assert.deepEqual(got, {
    markup: 0,
    owned: undefined,
    watched: evil,
    current: evil,
    pendingPath: evil,
    pendingTip: evil,
    pendingId: '"><img src=x onerror=1>',
    alertPath: evil,
    dismiss: 'a"b',
    version: 'Vond <b>1</b>',
  });
  assert.ok((await p.text('scan-text')).includes(evil));
  assert.ok((await p.text('mail-state')).includes('<i>Mail</i>'));
  // The id goes back to the service as it came.
  await p.clearCalls();
  await p.page.click('[data-page="dashboard"]');
  await p.page.click('[data-decide="keep"]');
  await p.settle();
  assert.ok((await p.calls()).some((c) => c.json === JSON.stringify({ request: { cmd: 'decide', id: '"><img src=x onerror=1>', decision: 'keep' } })));
  await p.close();
});

test('an uncaught script error reaches the status line', async () => {
  const p = await h.openPage(env);
  await p.page.evaluate(() => {
    document.body.addEventListener('broken', () => { throw new Error('boom in a handler'); });
    document.body.dispatchEvent(new Event('broken'));
  });
  assert.equal(await p.text('action-msg'), h.fill(en['ui.error'], { error: 'boom in a handler' }));
  await p.close({ allow: /boom in a handler/ });
});
