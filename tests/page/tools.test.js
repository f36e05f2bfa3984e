'use strict';
// The tools page: its four tabs fetched once each, the startup items with their order, filter,
// badges and switch, the applications with search, sizing and the confirmed uninstall, the large
// files with the confirmed move to the Trash, the merged extensions, language changes and failures.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { titleLines } = require('./measures');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

const LA = '/Users/ana/Library/LaunchAgents/';
const STARTUP = [
  { label: 'com.zeta.helper', source: LA + 'com.zeta.helper.plist', program: '/Applications/Zeta.app/Contents/MacOS/helper --bg', scope: 'user', enabled: true, signer: 'Developer ID Application: Zeta Ltd (ABC123)', suspicious: [], can_toggle: true },
  { label: 'apple.softwareupdate', source: '/Library/LaunchDaemons/apple.softwareupdate.plist', program: '/usr/libexec/softwareupdated', scope: 'daemon', enabled: true, signer: 'Apple', suspicious: [], can_toggle: false },
  { label: 'com.beta.sync', source: '/Library/LaunchAgents/com.beta.sync.plist', program: '/opt/beta/sync', scope: 'agent', enabled: true, signer: null, suspicious: ['unsigned'], can_toggle: false },
  { label: 'com.adware.updater', source: LA + 'com.adware.updater.plist', program: null, scope: 'user', enabled: false, signer: 'Developer ID Application: Shady Co', suspicious: ['script', 'location'], can_toggle: true },
  { label: 'Backup Helper', source: LA + 'backup.plist', program: '/Users/ana/bin/backup', scope: 'user', enabled: true, signer: '', suspicious: [], can_toggle: true },
  { label: 'Äpfel.agent', source: '/Library/LaunchAgents/apfel.plist', program: '/Library/Apfel/missing', scope: 'agent', enabled: true, signer: null, suspicious: ['missing'], can_toggle: false },
];
// More reasons first; equal counts in the locale's order, which is neither byte order nor case order.
const STARTUP_ORDER = ['com.adware.updater', 'Äpfel.agent', 'com.beta.sync', 'apple.softwareupdate', 'Backup Helper', 'com.zeta.helper'];

const PHOTO = '/Applications/Photo Editor.app';
const APPS = [
  { name: 'Photo Editor', path: PHOTO, bundle_id: 'com.pixel.PhotoEditor', version: '3.2', protected: false },
  { name: 'Safari', path: '/Applications/Safari.app', bundle_id: 'com.apple.Safari', version: '17.4', protected: true },
  { name: 'Notes Lite', path: '/Users/ana/Applications/Notes Lite.app', bundle_id: null, version: null, protected: false },
];
const DETAILS = {
  [PHOTO]: { bytes: 812000000, leftovers: ['/Users/ana/Library/Application Support/Photo Editor', '/Users/ana/Library/Caches/com.pixel.PhotoEditor'], leftover_bytes: 52428800 },
  '/Applications/Safari.app': { bytes: 13000000, leftovers: [], leftover_bytes: 0 },
  '/Users/ana/Applications/Notes Lite.app': { bytes: 9999, leftovers: [], leftover_bytes: 0 },
};

const LARGE = [
  { path: '/Users/ana/Movies/IMG_2045.mov', bytes: 4200000000, modified: N - 5 * 86400 },
  { path: '/Users/ana/Downloads/ubuntu.iso', bytes: 2100000000, modified: Date.UTC(2025, 10, 3) / 1000 },
];

const CHROME_EXT = { browser: 'Chrome', id: 'abcdefghijklmnop', name: 'Coupon Finder', version: '2.1', risk: 'high', permissions: ['<all_urls>', 'tabs', 'cookies'] };
const PROFILES = ['Default', 'Profile 1', 'Profile 2', 'Profile 3', 'Work'];
const EXTENSIONS = [
  ...PROFILES.slice(0, 2).map((profile) => Object.assign({ profile }, CHROME_EXT)),
  { browser: 'Chrome', profile: 'Default', id: 'abcdefghijklmnop', name: 'Coupon Finder (old)', version: '1.9', risk: 'medium', permissions: ['tabs'] },
  ...PROFILES.slice(2).map((profile) => Object.assign({ profile }, CHROME_EXT, { name: 'ignored later name', risk: 'low' })),
  { browser: 'Brave', profile: 'Default', id: 'abcdefghijklmnop', name: 'Coupon Finder', version: '2.1', risk: 'high', permissions: ['<all_urls>'] },
  { browser: 'Firefox', profile: 'default-release', id: 'ublock@example.org', name: 'Blocker', version: '1.58.0', risk: 'low', permissions: [] },
];

function toolAnswers(more = {}) {
  return Object.assign({
    startup_list: { value: STARTUP },
    startup_toggle: { value: null },
    apps_list: { value: APPS },
    app_details: { value: DETAILS[PHOTO] },
    app_uninstall: { value: { trashed: [PHOTO].concat(DETAILS[PHOTO].leftovers), failed: [] } },
    large_files: { value: LARGE },
    trash_file: { value: null },
    extensions_list: { value: EXTENSIONS },
    reveal: { value: null },
  }, more);
}

// The page opened on the tools page (its startup tab loads there); `tool` then shown by its tab.
async function openTools(answers, { tool, viewport, colorScheme, lang } = {}) {
  const all = toolAnswers(answers);
  if (lang) all.i18n = h.i18nAnswer(lang, lang);
  const p = await h.openPage(env, { answers: all, viewport, colorScheme });
  await p.page.click('.side [data-page="tools"]');
  await p.settle();
  if (tool && tool !== 'startup') {
    await p.page.click(`[data-tool="${tool}"]`);
    await p.settle();
  }
  return p;
}

// From now on app_details answers from DETAILS by the path asked for, and fails for others.
async function detailsByPath(p) {
  await p.page.evaluate((details) => {
    const stub = window.__stub;
    stub.answers = new Proxy(stub.answers, {
      get(answers, key) {
        if (key !== 'app_details') return answers[key];
        const path = stub.calls[stub.calls.length - 1].args.path;
        return path in details ? { value: details[path] } : { error: 'not measured' };
      },
    });
  }, DETAILS);
}

async function rows(p, list) {
  return p.page.evaluate((id) => [...document.querySelectorAll('#' + id + ' li')].map((li) => {
    if (li.classList.contains('empty')) return { empty: li.textContent };
    const q = (sel) => li.querySelector(sel);
    return {
      title: q('.title') && q('.title').textContent,
      path: q('.path') && q('.path').textContent,
      tip: q('.path') && q('.path').title,
      size: q('.size') && q('.size').textContent,
      badges: [...li.querySelectorAll('.badge')].map((b) => [b.className, b.textContent]),
      buttons: [...li.querySelectorAll('button')].map((b) => Object.assign({}, b.dataset, { text: b.textContent, class: b.className })),
    };
  }), list);
}

const count = async (p, key) => (await p.keys()).filter((k) => k === key).length;
const msg = (p) => p.text('action-msg');
// The filter box's change draws the startup list again from the stored one.
const redrawStartup = (p) => p.page.dispatchEvent('#st-sus', 'change');
const asMac = (p) => p.page.evaluate(() => Object.defineProperty(Navigator.prototype, 'userAgent', {
  configurable: true,
  get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
}));

// ----- Tabs, loading, failures

test('each tab is fetched the first time it is shown and kept; tab clicks start no refresh', async () => {
  const p = await h.openPage(env, { answers: toolAnswers() });
  assert.equal(await count(p, 'startup_list'), 0, 'nothing is fetched before the page is shown');
  await p.page.click('.side [data-page="tools"]');
  await p.settle();
  assert.equal(await count(p, 'startup_list'), 1);
  const commands = { startup: 'startup_list', apps: 'apps_list', large: 'large_files', ext: 'extensions_list' };
  for (const round of [1, 2]) {
    for (const [tool, cmd] of Object.entries(commands)) {
      await p.clearCalls();
      await p.page.click(`[data-tool="${tool}"]`);
      await p.settle();
      const state = await p.page.evaluate(() => ({
        active: [...document.querySelectorAll('[data-tool]')].filter((b) => b.classList.contains('active')).map((b) => b.dataset.tool),
        shown: [...document.querySelectorAll('.tool-panel')].filter((x) => !x.hidden).map((x) => x.id),
      }));
      assert.deepEqual(state, { active: [tool], shown: ['tool-' + tool] });
      const keys = (await p.keys()).filter((k) => k !== 'app_details');
      assert.deepEqual(keys, round === 1 && tool !== 'startup' ? [cmd] : [], `${tool}, round ${round}`);
    }
  }
  // Leaving and opening the page again shows the last tab, from what is stored.
  await p.page.click('.side [data-page="dashboard"]');
  await p.page.click('.side [data-page="tools"]');
  await p.settle();
  assert.equal(await p.page.getAttribute('[data-tool="ext"]', 'class'), 'tab active');
  assert.equal(await count(p, 'extensions_list'), 0);
  await p.close();
});

test('a refresh button fetches its tab again; the apps one measures every application again', async () => {
  const p = await openTools({}, { tool: 'apps' });
  await p.settle();
  assert.equal(await count(p, 'app_details'), 3);
  await p.page.click('[data-tool="large"]');
  await p.settle();
  for (const [tool, want] of [['large', ['large_files']], ['apps', null]]) {
    await p.page.click(`[data-tool="${tool}"]`);
    await p.settle();
    await p.clearCalls();
    await p.page.click(`[data-reload="${tool}"]`);
    await p.settle();
    const keys = await p.keys();
    if (want) assert.deepEqual(keys, want);
    else assert.deepEqual(keys, ['apps_list', 'app_details', 'app_details', 'app_details']);
  }
  await p.close();
});

test('a tab shows its loading row until the answer; showing it again meanwhile asks nothing', async () => {
  const p = await openTools({ large_files: { hang: true } }, { tool: 'large' });
  assert.deepEqual(await rows(p, 'large-list'), [{ empty: en['tools.loading'] }]);
  await p.page.click('[data-tool="ext"]');
  await p.page.click('[data-tool="large"]');
  await p.settle();
  assert.equal(await count(p, 'large_files'), 1);
  await p.release('large_files', { value: LARGE });
  assert.equal((await rows(p, 'large-list')).length, 2);
  await p.close();
});

test('a failed load keeps the loading row and the error; the next showing asks again', async () => {
  const p = await openTools({ extensions_list: { error: 'Permission denied (os error 13)' } });
  await p.clearCalls();
  await p.page.click('[data-tool="ext"]');
  await p.settle();
  assert.deepEqual(await rows(p, 'ext-list'), [{ empty: en['tools.loading'] }]);
  assert.equal(await msg(p), h.fill(en['ui.error'], { error: 'Permission denied (os error 13)' }));
  assert.deepEqual(await p.keys(), ['extensions_list'], 'a failed load starts no refresh');
  await p.answer('extensions_list', { value: EXTENSIONS });
  await p.page.click('[data-tool="startup"]');
  await p.page.click('[data-tool="ext"]');
  await p.settle();
  assert.equal(await count(p, 'extensions_list'), 2);
  assert.equal((await rows(p, 'ext-list')).length, 4);

  // A later failed reload leaves the stored list for the redraws.
  await p.answer('extensions_list', { error: 'gone' });
  await p.page.click('[data-reload="ext"]');
  await p.settle();
  assert.deepEqual(await rows(p, 'ext-list'), [{ empty: en['tools.loading'] }]);
  // A language change redraws every loaded tab from its stored list.
  await p.emit('lang-changed');
  assert.equal((await rows(p, 'ext-list')).length, 4);
  await p.close();
});

test('show-tab "tools:<tab>" opens the page on its current tab, then on the one named', async () => {
  const p = await h.openPage(env, { answers: toolAnswers() });
  await p.clearCalls();
  await p.emit('show-tab', 'tools:ext');
  assert.equal(await p.hidden('page-tools'), false);
  assert.equal(await p.hidden('tool-ext'), false);
  assert.equal(await p.hidden('tool-startup'), true);
  assert.deepEqual((await p.keys()).filter((k) => !k.startsWith('daemon:')), ['startup_list', 'extensions_list']);
  assert.equal(await count(p, 'daemon:status'), 1);
  // A sub-name that is no tab leaves the tab as it is.
  await p.emit('show-tab', 'tools:nothing');
  assert.equal(await p.hidden('tool-ext'), false);
  assert.equal(await p.hidden('page-tools'), false);
  await p.close();
});

// ----- Startup items

test('startup items: most reasons first, then the locale order of their labels', async () => {
  const p = await openTools();
  const got = await rows(p, 'st-list');
  assert.deepEqual(got.map((r) => r.title), STARTUP_ORDER);
  await p.close();
});

// A job file the tools could not read is listed under its file's stem and path, marked as such in
// every language, with no switch.
test('startup rows: a job file that cannot be read shows its path, why, and no switch', async () => {
  const broken = { label: 'com.broken', source: LA + 'com.broken.plist', program: null, scope: 'user', enabled: true, signer: null, suspicious: ['unreadable'], can_toggle: false };
  for (const lang of ['en', 'de', 'ru']) {
    const p = await openTools({ startup_list: { value: [broken] } }, { lang });
    const [row] = await rows(p, 'st-list');
    assert.equal(row.title, 'com.broken');
    assert.equal(row.path, LA + 'com.broken.plist');
    assert.deepEqual(row.badges, [['badge', h.catalog(lang)['startup.scope.user']], ['badge bad', h.catalog(lang)['startup.why.unreadable']]], lang);
    assert.deepEqual(row.buttons, []);
    await p.close();
  }
});

test('startup rows: path line, badges in order, the signer rule, and toggles only for the user\'s own', async () => {
  const p = await openTools();
  const byLabel = Object.fromEntries((await rows(p, 'st-list')).map((r) => [r.title, r]));
  const scope = (s) => ['badge', en['startup.scope.' + s]];
  assert.deepEqual(byLabel['com.adware.updater'], {
    title: 'com.adware.updater',
    // No program: the property list; signed, but a script shows no signer.
    path: LA + 'com.adware.updater.plist',
    tip: LA + 'com.adware.updater.plist',
    size: null,
    badges: [scope('user'), ['badge', en['startup.disabled']], ['badge bad', en['startup.why.script']], ['badge bad', en['startup.why.location']]],
    buttons: [{ text: en['startup.enable'], class: '', toggle: LA + 'com.adware.updater.plist', enable: '1' }],
  });
  assert.deepEqual(byLabel['com.zeta.helper'].badges, [scope('user'), ['badge good', 'Zeta Ltd (ABC123)']]);
  assert.equal(byLabel['com.zeta.helper'].path, '/Applications/Zeta.app/Contents/MacOS/helper --bg');
  assert.deepEqual(byLabel['com.zeta.helper'].buttons, [{ text: en['startup.disable'], class: '', toggle: LA + 'com.zeta.helper.plist', enable: '0' }]);
  assert.deepEqual(byLabel['apple.softwareupdate'].badges, [scope('daemon'), ['badge good', 'Apple']]);
  assert.deepEqual(byLabel['Backup Helper'].badges, [scope('user')], 'an empty signer shows no badge');
  assert.deepEqual(byLabel['Äpfel.agent'].badges, [scope('agent'), ['badge bad', en['startup.why.missing']]]);
  // Daemons and items of all users have no switch; off a Mac there is no Show either.
  for (const label of ['apple.softwareupdate', 'com.beta.sync', 'Äpfel.agent']) assert.deepEqual(byLabel[label].buttons, [], label);

  await asMac(p);
  await redrawStartup(p);
  const mac = Object.fromEntries((await rows(p, 'st-list')).map((r) => [r.title, r]));
  assert.deepEqual(mac['apple.softwareupdate'].buttons, [{ text: en['tools.reveal'], class: '', reveal: '/Library/LaunchDaemons/apple.softwareupdate.plist' }]);
  assert.deepEqual(mac['com.zeta.helper'].buttons.map((b) => b.text), [en['tools.reveal'], en['startup.disable']]);
  await p.close();
});

test('"suspicious only" keeps the flagged items, without a request; empty lists say why', async () => {
  const p = await openTools();
  await p.clearCalls();
  await p.page.check('#st-sus');
  await p.settle();
  assert.deepEqual((await rows(p, 'st-list')).map((r) => r.title), STARTUP_ORDER.slice(0, 3));
  assert.deepEqual(await p.keys(), []);
  await p.page.uncheck('#st-sus');
  assert.equal((await rows(p, 'st-list')).length, 6);

  const cases = [
    { data: STARTUP.filter((s) => s.suspicious.length === 0), ticked: true, want: en['startup.none_suspicious'] },
    { data: [], ticked: false, want: en['tools.empty'] },
    { data: [], ticked: true, want: en['startup.none_suspicious'] },
  ];
  for (const c of cases) {
    await p.answer('startup_list', { value: c.data });
    await p.page.setChecked('#st-sus', c.ticked);
    await p.page.click('[data-reload="startup"]');
    await p.settle();
    assert.deepEqual(await rows(p, 'st-list'), [{ empty: c.want }], JSON.stringify(c));
  }
  await p.close();
});

test('a toggle sends its state, says so and reloads the startup list, without a refresh', async () => {
  const cases = [
    { label: 'com.adware.updater', json: { source: LA + 'com.adware.updater.plist', enable: true }, said: en['startup.enabled_msg'] },
    { label: 'com.zeta.helper', json: { source: LA + 'com.zeta.helper.plist', enable: false }, said: en['startup.disabled_msg'] },
  ];
  const p = await openTools();
  for (const c of cases) {
    await p.answer('startup_list', { hang: true });
    await p.clearCalls();
    await p.page.click(`#st-list li:has-text("${c.label}") [data-toggle]`);
    await p.settle();
    const calls = await p.calls();
    assert.deepEqual(calls.map((x) => x.key), ['startup_toggle', 'startup_list']);
    assert.deepEqual(calls[0].args, c.json);
    assert.equal(await msg(p), c.said);
    assert.deepEqual(await rows(p, 'st-list'), [{ empty: en['tools.loading'] }]);
    await p.release('startup_list', { value: STARTUP });
    assert.equal((await rows(p, 'st-list')).length, 6);
  }
  await p.close();
});

test('a failed toggle shows the error, keeps the list and refreshes', async () => {
  const p = await openTools({ startup_toggle: { error: 'only user LaunchAgents can be changed' } });
  await p.clearCalls();
  await p.page.click('[data-toggle]');
  await p.settle();
  assert.deepEqual((await p.keys()).filter((k) => k !== 'daemon:pending'), ['startup_toggle', 'daemon:status']);
  assert.equal(await msg(p), h.fill(en['ui.error'], { error: 'only user LaunchAgents can be changed' }));
  assert.equal((await rows(p, 'st-list')).length, 6);
  await p.close();
});

test('Show reveals the file quietly; a failed reveal reaches the status line and refreshes', async () => {
  const p = await openTools({}, { tool: 'large' });
  await p.clearCalls();
  await p.page.click('#large-list li:first-child [data-reveal]');
  await p.settle();
  assert.deepEqual(await p.calls().then((c) => c.map((x) => [x.key, x.args])), [['reveal', { path: LARGE[0].path }]]);
  await p.answer('reveal', { error: 'No such file or directory (os error 2)' });
  await p.clearCalls();
  await p.page.click('#large-list li:first-child [data-reveal]');
  await p.settle();
  assert.deepEqual((await p.keys()).slice(0, 2), ['reveal', 'daemon:status']);
  assert.equal(await msg(p), h.fill(en['ui.error'], { error: 'No such file or directory (os error 2)' }));
  await p.close();
});

// ----- Applications

test('applications: title, path line, leftovers, sizes, and the protected badge instead of a button', async () => {
  const p = await openTools({}, { tool: 'apps' });
  await detailsByPath(p);
  await p.page.click('[data-reload="apps"]');
  await p.until(() => document.querySelector('#app-list .size') && ![...document.querySelectorAll('#app-list .size')].some((s) => s.textContent === '…'), null, 'sizes');
  assert.deepEqual(await rows(p, 'app-list'), [
    {
      title: 'Photo Editor 3.2',
      path: 'com.pixel.PhotoEditor · ' + h.fill(en['tools.leftovers.other'], { n: 2, size: '52 MB' }),
      tip: '',
      size: '864 MB',
      badges: [],
      buttons: [{ text: en['tools.uninstall_btn'], class: 'danger', uninstall: PHOTO, label: en['tools.uninstall_btn'], confirm: en['tools.confirm_uninstall'] }],
    },
    { title: 'Safari 17.4', path: 'com.apple.Safari', tip: '', size: '13 MB', badges: [['badge', en['tools.protected']]], buttons: [] },
    { title: 'Notes Lite', path: '/Users/ana/Applications/Notes Lite.app', tip: '', size: '10 KB', badges: [], buttons: [{ text: en['tools.uninstall_btn'], class: 'danger', uninstall: '/Users/ana/Applications/Notes Lite.app', label: en['tools.uninstall_btn'], confirm: en['tools.confirm_uninstall'] }] },
  ]);
  assert.equal(await p.page.textContent('#app-list li:first-child .title .muted'), ' 3.2');
  await p.close();
});

test('the search matches name or bundle id, case-blind and trimmed, without a request', async () => {
  const p = await openTools({}, { tool: 'apps' });
  await p.clearCalls();
  const cases = [
    ['  PIXEL ', ['Photo Editor 3.2']],
    ['com.apple', ['Safari 17.4']],
    ['notes', ['Notes Lite']],
    ['E', ['Photo Editor 3.2', 'Safari 17.4', 'Notes Lite']],
    ['   ', ['Photo Editor 3.2', 'Safari 17.4', 'Notes Lite']],
    ['zzz', null],
  ];
  for (const [q, want] of cases) {
    await p.page.fill('#app-q', q);
    const got = await rows(p, 'app-list');
    assert.deepEqual(want ? got.map((r) => r.title) : got, want || [{ empty: en['tools.empty'] }], JSON.stringify(q));
  }
  assert.deepEqual(await p.keys(), []);
  await p.close();
});

test('sizing keeps three requests in flight, shows "…" until details, redraws every 4th answer and at the end', async () => {
  const apps = Array.from({ length: 7 }, (_, i) => ({ name: 'App ' + i, path: `/Applications/App ${i}.app`, bundle_id: 'org.app' + i, version: '1', protected: false }));
  const p = await openTools({ apps_list: { value: apps }, app_details: { hang: true } }, { tool: 'apps' });
  const asked = async () => (await p.calls()).filter((c) => c.key === 'app_details').map((c) => c.args.path);
  const sizes = async () => (await rows(p, 'app-list')).map((r) => r.size);
  const answerOne = async (ok) => {
    await p.page.evaluate((good) => {
      const stub = window.__stub;
      const i = stub.waiting.findIndex((w) => w.key === 'app_details');
      const [w] = stub.waiting.splice(i, 1);
      if (good) w.resolve({ bytes: 2000000, leftovers: [], leftover_bytes: 0 });
      else w.reject('Operation not permitted (os error 1)');
    }, ok);
    await p.settle();
  };
  const flightCount = async () => (await p.page.evaluate(() => window.__stub.waiting.filter((w) => w.key === 'app_details').length));

  assert.deepEqual(await asked(), apps.slice(0, 3).map((a) => a.path), 'three at once, in list order');
  assert.deepEqual(await sizes(), Array(7).fill('…'));
  const msgBefore = await msg(p);
  // Answers 1 to 3: stored, not drawn yet; the second one fails quietly.
  for (const ok of [true, false, true]) {
    await answerOne(ok);
    assert.equal(await flightCount(), 3);
  }
  assert.deepEqual(await sizes(), Array(7).fill('…'));
  assert.equal(await msg(p), msgBefore, 'a failed measurement says nothing');
  await answerOne(true);
  assert.deepEqual(await sizes(), ['2 MB', '…', '2 MB', '2 MB', '…', '…', '…']);
  assert.equal(await flightCount(), 3);
  // Out of view, the 4th-answer redraws stop; the last answer still redraws.
  await p.page.click('[data-tool="large"]');
  await p.settle();
  await answerOne(true);
  await answerOne(true);
  assert.equal(await flightCount(), 1);
  assert.deepEqual(await sizes(), ['2 MB', '…', '2 MB', '2 MB', '…', '…', '…']);
  await answerOne(true);
  assert.equal(await flightCount(), 0);
  assert.deepEqual(await sizes(), ['2 MB', '…', '2 MB', '2 MB', '2 MB', '2 MB', '2 MB']);
  assert.equal((await asked()).length, 7);
  await p.close();
});

test('uninstall arms on the first click, then removes the row without a new list', async () => {
  const p = await openTools({}, { tool: 'apps' });
  await p.clearCalls();
  const btn = `[data-uninstall="${PHOTO}"]`;
  await p.page.click(btn);
  await p.settle();
  assert.equal(await p.page.textContent(btn), en['tools.confirm_uninstall']);
  assert.deepEqual(await p.keys(), [], 'the arming click sends nothing and starts no refresh');
  // A redraw (the search) leaves a list with an armed button as it is.
  await p.page.fill('#app-q', 'safari');
  assert.equal((await rows(p, 'app-list')).length, 3);
  await p.page.fill('#app-q', '');
  await p.page.click(btn);
  await p.settle();
  const calls = await p.calls();
  assert.deepEqual(calls.map((c) => [c.key, c.args]), [['app_uninstall', { path: PHOTO }]]);
  assert.equal(await msg(p), h.fill(en['tools.uninstalled.other'], { name: 'Photo Editor', n: 3 }));
  assert.deepEqual((await rows(p, 'app-list')).map((r) => r.title), ['Safari 17.4', 'Notes Lite']);
  // The stored list lost it too: a redraw does not bring it back.
  await p.page.dispatchEvent('#app-q', 'input');
  assert.equal((await rows(p, 'app-list')).length, 2);
  await p.close();
});

test('an application uninstalled while another row is armed still leaves the list', async () => {
  const p = await openTools({}, { tool: 'apps' });
  const notes = '[data-uninstall="/Users/ana/Applications/Notes Lite.app"]';
  await p.page.click(`[data-uninstall="${PHOTO}"]`);
  await p.page.click(notes);
  await p.page.click(`[data-uninstall="${PHOTO}"]`);
  await p.settle();
  const got = await rows(p, 'app-list');
  assert.deepEqual(got.map((r) => r.title), ['Safari 17.4', 'Notes Lite']);
  assert.equal(got[1].buttons[0].text, en['tools.confirm_uninstall'], 'the other button stays armed');
  await p.close();
});

test('a failed uninstall shows the error, enables the button, keeps it armed, and refreshes', async () => {
  const p = await openTools({ app_uninstall: { error: en['tools.app_running'] } }, { tool: 'apps' });
  const btn = `[data-uninstall="${PHOTO}"]`;
  await p.page.click(btn);
  await p.clearCalls();
  await p.page.click(btn);
  await p.settle();
  assert.deepEqual((await p.keys()).slice(0, 2), ['app_uninstall', 'daemon:status']);
  assert.equal(await msg(p), h.fill(en['ui.error'], { error: en['tools.app_running'] }));
  assert.equal(await p.page.isDisabled(btn), false);
  assert.equal(await p.page.textContent(btn), en['tools.confirm_uninstall']);
  assert.equal((await rows(p, 'app-list')).length, 3);
  // Still armed: the next click tries again at once.
  await p.page.click(btn);
  await p.settle();
  assert.equal(await count(p, 'app_uninstall'), 2);
  await p.close();
});

test('an armed button reads its own text again after 4 s and the next click only arms it', async () => {
  for (const [tool, btn, confirm, own, cmd] of [
    ['apps', `[data-uninstall="${PHOTO}"]`, 'tools.confirm_uninstall', 'tools.uninstall_btn', 'app_uninstall'],
    ['large', `[data-trash="${LARGE[0].path}"]`, 'tools.confirm_trash', 'tools.trash', 'trash_file'],
  ]) {
    const p = await openTools({}, { tool });
    await p.page.click(btn);
    assert.equal(await p.page.textContent(btn), en[confirm]);
    await p.tick(4000);
    assert.equal(await p.page.textContent(btn), en[own]);
    await p.page.click(btn);
    await p.settle();
    assert.equal(await count(p, cmd), 0, tool);
    assert.equal(await p.page.textContent(btn), en[confirm]);
    await p.close();
  }
});

test('a long application or extension name is cut before its version, which stays whole, and the whole line shows as a tooltip', async () => {
  const name = 'Photo Editor Professional Suite With A Name Far Too Long For Its Row '.repeat(2) + 'In Any Window';
  const p = await openTools({
    apps_list: { value: [Object.assign({}, APPS[0], { name }), APPS[2]] },
    extensions_list: { value: [Object.assign({}, EXTENSIONS[EXTENSIONS.length - 1], { name, version: '1.58.0.4711' })] },
  }, { tool: 'apps' });
  await p.page.click('[data-tool="ext"]');
  await p.settle();
  for (const width of [640, 900, 1280]) {
    await p.page.setViewportSize({ width, height: 660 });
    for (const list of ['app-list', 'ext-list']) {
      await p.page.click(`[data-tool="${list === 'app-list' ? 'apps' : 'ext'}"]`);
      const version = list === 'app-list' ? '3.2' : '1.58.0.4711';
      const got = await p.page.evaluate(titleLines, list);
      const want = [{ text: `${name} ${version}`, tip: `${name} ${version}`, nameCut: true, version: true }];
      // An application without a version: its name alone, nothing cut.
      if (list === 'app-list') want.push({ text: 'Notes Lite', tip: 'Notes Lite', nameCut: false, version: null });
      assert.deepEqual(got, want, `${width} px ${list}`);
    }
  }
  await p.close();
});

// ----- Large files

test('large files: name, path with date, size, Show and Move to Trash; nothing found says so', async () => {
  const p = await openTools({}, { tool: 'large' });
  const date = (ts) => new Intl.DateTimeFormat('en', { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(new Date(ts * 1000));
  assert.deepEqual(await rows(p, 'large-list'), LARGE.map((f) => ({
    title: f.path.split('/').pop(),
    path: f.path + ' · ' + date(f.modified),
    tip: f.path,
    size: f === LARGE[0] ? '4.2 GB' : '2.1 GB',
    badges: [],
    buttons: [{ text: en['tools.reveal'], class: '', reveal: f.path }, { text: en['tools.trash'], class: 'danger', trash: f.path, label: en['tools.trash'], confirm: en['tools.confirm_trash'] }],
  })));
  await p.answer('large_files', { value: [] });
  await p.page.click('[data-reload="large"]');
  await p.settle();
  assert.deepEqual(await rows(p, 'large-list'), [{ empty: en['tools.no_large'] }]);
  await p.close();
});

test('Move to Trash arms first, then trashes the file and drops its row without fetching again', async () => {
  const p = await openTools({}, { tool: 'large' });
  const btn = `[data-trash="${LARGE[0].path}"]`;
  await p.clearCalls();
  await p.page.click(btn);
  await p.settle();
  assert.deepEqual(await p.keys(), []);
  await p.page.click(btn);
  await p.settle();
  assert.deepEqual((await p.calls()).map((c) => [c.key, c.args]), [['trash_file', { path: LARGE[0].path }]]);
  assert.equal(await msg(p), h.fill(en['tools.trashed'], { name: 'IMG_2045.mov' }));
  assert.deepEqual((await rows(p, 'large-list')).map((r) => r.title), ['ubuntu.iso']);
  await p.close();
});

test('a failed move to the Trash shows the error and keeps the row armed', async () => {
  const p = await openTools({ trash_file: { error: 'refused' } }, { tool: 'large' });
  const btn = `[data-trash="${LARGE[0].path}"]`;
  await p.page.click(btn);
  await p.page.click(btn);
  await p.settle();
  assert.equal(await msg(p), h.fill(en['ui.error'], { error: 'refused' }));
  assert.equal(await p.page.textContent(btn), en['tools.confirm_trash']);
  assert.equal((await rows(p, 'large-list')).length, 2);
  await p.close();
});

// ----- Extensions

test('extensions merge by browser, id and version; five profiles show three and "+2"', async () => {
  const p = await openTools({}, { tool: 'ext' });
  const all = ['badge', en['ext.all_sites']];
  assert.deepEqual(await rows(p, 'ext-list'), [
    {
      title: 'Coupon Finder 2.1',
      path: 'Chrome · Default, Profile 1, Profile 2 +2 · abcdefghijklmnop',
      tip: PROFILES.join(', '),
      size: null,
      badges: [all, ['badge', 'tabs'], ['badge', 'cookies'], ['badge high', en['ext.risk.high']]],
      buttons: [],
    },
    { title: 'Coupon Finder (old) 1.9', path: 'Chrome · Default · abcdefghijklmnop', tip: 'Default', size: null, badges: [['badge', 'tabs'], ['badge medium', en['ext.risk.medium']]], buttons: [] },
    { title: 'Coupon Finder 2.1', path: 'Brave · Default · abcdefghijklmnop', tip: 'Default', size: null, badges: [all, ['badge high', en['ext.risk.high']]], buttons: [] },
    { title: 'Blocker 1.58.0', path: 'Firefox · default-release · ublock@example.org', tip: 'default-release', size: null, badges: [['badge low', en['ext.risk.low']]], buttons: [] },
  ]);
  // No permissions, no badge line.
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#ext-list li:last-child .badges').length), 0);
  await p.answer('extensions_list', { value: EXTENSIONS.slice(0, 3) });
  await p.page.click('[data-reload="ext"]');
  await p.settle();
  assert.deepEqual((await rows(p, 'ext-list')).map((r) => r.path), ['Chrome · Default, Profile 1 · abcdefghijklmnop', 'Chrome · Default · abcdefghijklmnop']);
  await p.answer('extensions_list', { value: [] });
  await p.page.click('[data-reload="ext"]');
  await p.settle();
  assert.deepEqual(await rows(p, 'ext-list'), [{ empty: en['tools.no_ext'] }]);
  await p.close();
});

test('texts from the tools are shown as text, never as markup', async () => {
  const evil = '<img src=x onerror="window.__owned=1">"\'&';
  const p = await openTools({
    startup_list: { value: [{ label: evil, source: evil, program: null, scope: 'user', enabled: true, signer: evil, suspicious: [], can_toggle: true }] },
    apps_list: { value: [{ name: evil, path: evil, bundle_id: null, version: evil, protected: false }] },
    large_files: { value: [{ path: '/tmp/' + evil, bytes: 60000000, modified: N }] },
    extensions_list: { value: [{ browser: evil, profile: evil, id: evil, name: evil, version: evil, risk: 'low', permissions: [evil] }] },
  });
  for (const tool of ['apps', 'large', 'ext']) {
    await p.page.click(`[data-tool="${tool}"]`);
    await p.settle();
  }
  const got = await p.page.evaluate(() => ({
    imgs: document.querySelectorAll('.tool-panel img').length,
    owned: window.__owned === 1,
    toggle: document.querySelector('[data-toggle]').dataset.toggle,
    uninstall: document.querySelector('[data-uninstall]').dataset.uninstall,
    title: document.querySelector('#app-list .title').textContent,
  }));
  assert.deepEqual(got, { imgs: 0, owned: false, toggle: evil, uninstall: evil, title: evil + ' ' + evil });
  await p.close();
});

// ----- Language change

test('a language change redraws every stored list in the new language without asking again', async () => {
  const de = h.catalog('de');
  const p = await openTools();
  for (const tool of ['apps', 'ext']) {
    await p.page.click(`[data-tool="${tool}"]`);
    await p.settle();
  }
  await p.answer('i18n', h.i18nAnswer('de', 'de'));
  await p.clearCalls();
  await p.emit('lang-changed', 'de');
  assert.deepEqual((await p.keys()).filter((k) => !k.startsWith('daemon:')), ['i18n']);
  const st = await rows(p, 'st-list');
  assert.deepEqual(st[0].badges[0], ['badge', de['startup.scope.user']]);
  assert.equal(st[0].buttons[0].text, de['startup.enable']);
  assert.equal((await rows(p, 'app-list'))[0].buttons[0].text, de['tools.uninstall_btn']);
  assert.equal((await rows(p, 'ext-list'))[3].badges[0][1], de['ext.risk.low']);
  // Never loaded: still empty, nothing fetched.
  assert.deepEqual(await rows(p, 'large-list'), []);
  await p.close();
});

test('a language change leaves the applications list alone while a button in it is armed', async () => {
  const de = h.catalog('de');
  const p = await openTools({}, { tool: 'apps' });
  await p.page.click(`[data-uninstall="${PHOTO}"]`);
  await p.answer('i18n', h.i18nAnswer('de', 'de'));
  await p.emit('lang-changed', 'de');
  const got = await rows(p, 'app-list');
  assert.equal(got[0].buttons[0].text, en['tools.confirm_uninstall']);
  assert.equal(got[2].buttons[0].text, en['tools.uninstall_btn']);
  // Once the mark is gone the next redraw (here the search) writes the new language.
  await p.tick(4000);
  await p.page.fill('#app-q', '');
  await p.page.dispatchEvent('#app-q', 'input');
  assert.equal((await rows(p, 'app-list'))[2].buttons[0].text, de['tools.uninstall_btn']);
  await p.close();
});

// ----- Fit and look

// Rows and controls of the shown tools panel against their boxes: nothing cut, nothing outside its
// row or card, room left for the row's text, what the text column holds kept in it (the title
// and path lines cut theirs with an ellipsis), and nothing in a row over another part of it.
const PANEL = '.tool-panel:not([hidden])';
const TOOLS_FIT = {
  sideways: '.content',
  rules: [
    { sel: `#page-tools :is(button, input, label, .badge, .size, .hint), ${PANEL} .tool-head > *`, in: 'li, .card, .page', cutUnless: 'input' },
    { sel: `${PANEL} li .main`, minWidth: 120, cut: false },
    { sel: `${PANEL} .list .btns`, together: true, cut: false },
    { sel: `${PANEL} li .main *:not(.title *, .path *)`, in: '.main', box: 'border', cut: false },
    { sel: `${PANEL} li`, apart: true, cut: false },
  ],
};

const LONG_APPS = APPS.concat([{ name: 'A Really Long Application Name For Testing Purposes', path: '/Applications/A Really Long Application Name For Testing Purposes.app', bundle_id: 'com.example.a-really-long-bundle-identifier.for-testing', version: '12.345.6789', protected: false }]);
const LONG_STARTUP = STARTUP.concat([{ label: 'com.example.with.a.very.long.label.that.goes.on.and.on.agent', source: LA + 'long.plist', program: '/Users/ana/Library/Application Support/Example/Helpers/Example Helper.app/Contents/MacOS/Example Helper --launch-at-login --quiet', scope: 'user', enabled: false, signer: 'Developer ID Application: Example Software Corporation (XYZ987654)', suspicious: ['unsigned', 'location', 'missing'], can_toggle: true }]);

// The page on the tools page with every tab loaded, sizes measured and Show buttons as on a Mac.
async function openAllTabs(options) {
  const p = await openTools({ apps_list: { value: LONG_APPS }, startup_list: { value: LONG_STARTUP } }, options);
  await p.stopTransitions();
  await asMac(p);
  await redrawStartup(p);
  await detailsByPath(p);
  for (const tool of ['ext', 'large', 'apps']) {
    await p.page.click(`[data-tool="${tool}"]`);
    await p.settle();
  }
  await p.page.click('[data-reload="apps"]');
  await p.until(() => [...document.querySelectorAll('#app-list .size')].filter((s) => s.textContent === '…').length === 1, null, 'sizes');
  return p;
}

async function switchLanguage(p, lang) {
  await p.answer('i18n', h.i18nAnswer(lang, lang));
  await p.emit('lang-changed', lang);
  await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
}

// Arms the first button of a selector for its confirming click, unless it already is.
const arm = (p, selector) => p.page.evaluate((sel) => {
  const b = document.querySelector(sel);
  if (!b.dataset.armed) b.click();
}, selector);

const WIDTHS = [640, 860, 1280];

test('the tools tabs fit at 640, 860 and 1280 px in English, German and Russian, armed buttons too', async () => {
  const faults = [];
  const p = await openAllTabs({ viewport: { width: 640, height: 760 } });
  for (const lang of ['en', 'de', 'ru']) {
    await switchLanguage(p, lang);
    for (const width of WIDTHS) {
      await p.page.setViewportSize({ width, height: 760 });
      for (const tool of ['startup', 'apps', 'large', 'ext']) {
        await p.page.click(`[data-tool="${tool}"]`);
        if (tool === 'apps') await arm(p, '[data-uninstall]');
        if (tool === 'large') await arm(p, '[data-trash]');
        await p.settle();
        faults.push(...(await p.layoutFaults(TOOLS_FIT, `${width} px ${lang} ${tool}`)));
      }
    }
    // The marks fall away, so the next language redraws every list.
    await p.tick(4000);
  }
  await p.close();
  assert.deepEqual(faults, []);
});

test('pictures of the four tools tabs', h.PICTURES_ONLY, async () => {
  for (const tool of ['startup', 'apps', 'large', 'ext']) {
    const p = await openAllTabs({ viewport: { width: 900, height: 660 } });
    await h.pictureMatrix(p, `tools-${tool}`, async () => {
      // The armed button kept the list from being drawn in the new language; once its mark is
      // gone the search draws it again.
      await p.tick(4000);
      await p.page.dispatchEvent('#app-q', 'input');
      await p.page.click(`[data-tool="${tool}"]`);
      // Uninstall waits for its confirming click.
      if (tool === 'apps') await arm(p, `[data-uninstall="${PHOTO}"]`);
    });
    await p.close();
  }
});
