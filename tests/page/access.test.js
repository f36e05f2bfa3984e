'use strict';
// The keyboard and assistive technology: one focus style on every control reached with Tab, 3:1
// or more against what surrounds it in both schemes, scrolled clear of the status line whether Tab
// is pressed or held; the e-mail switches, the progress bars and the buttons armed for a confirming
// click named; the tabs of every tab list with their selected state, arrow keys (which show the
// ring after a click too) and one Tab stop; the search placeholder readable in both schemes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { focusRing } = require('./focus_ring');
const { PAGES } = require('./pages');
const { placeholderCopy, inkContrast } = require('./placeholder_ink');

const env = h.suite({ before, after });
const en = h.catalog('en');

// Runs in the page: focuses, one after the other, every control of the shown page and the side
// bar that Tab stops on, and reads each one's ring. After a key press the engine shows the ring for
// programmatic focus as it does for Tab.
function everyRing() {
  const stops = [...document.querySelectorAll('button, input, select, [tabindex]')]
    .filter((el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
  return stops.map((el) => {
    el.focus();
    return focusRing();
  });
}

test('every control reached with Tab has the page\'s focus ring, 3:1 against what surrounds it, light and dark', async () => {
  const faults = [];
  for (const scheme of ['light', 'dark']) {
    const p = await h.openPage(env, {
      colorScheme: scheme,
      answers: {
        'daemon:status': { value: h.baseStatus({ pending: 1, mail: { enabled: true, clients: ['Mail'], messages: 3, alerts: 0 } }) },
        'daemon:pending': { value: [{ id: 'q1', threat: 'T', original_path: '/x' }] },
        clean_items: { value: [{ id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true }] },
        startup_list: { value: [{ label: 'a', source: '/L/a.plist', program: '/bin/a', scope: 'user', enabled: true, signer: null, suspicious: [], can_toggle: true }] },
      },
    });
    await p.stopTransitions();
    let count = 0;
    // Keyboard use first: the engine then draws the ring for focus given by the page.
    await p.page.keyboard.press('Tab');
    for (const name of PAGES) {
      await p.page.evaluate((n) => showPage(n), name);
      await p.settle();
      const stops = await p.page.evaluate(`(() => { ${focusRing.toString()}\n${everyRing.toString()}\nreturn everyRing(); })()`);
      for (const stop of stops) {
        count += 1;
        const where = `${scheme} ${name}: ${stop.name}`;
        if (stop.style !== 'solid' || stop.width < 2 || stop.alpha < 1) faults.push(`${where}: ${stop.width} px ${stop.style}`);
        if (stop.contrast < 3) faults.push(`${where}: ${stop.contrast}:1`);
      }
    }
    assert.ok(count > 30, `only ${count} stops`);
    await p.close();
  }
  assert.deepEqual(faults, []);
});

// Tab pressed once per stop, and held down: the key repeats, each repeat moves focus, and no key
// comes up until it is let go. Where the focused control stands is read at every stop.
test('a control reached with Tab is scrolled clear of the status line, its ring included, Tab pressed or held', async () => {
  const p = await h.openPage(env);
  const faults = [];
  for (const held of [false, true]) {
    let cleaner = false;
    // The window's height decides where the tiles fall, in view or behind the line.
    for (let height = 480; height <= 720; height += 30) {
      await p.page.setViewportSize({ width: 900, height });
      await p.page.evaluate(() => { document.querySelector('.content').scrollTop = 0; say('Checking for updates…'); document.activeElement.blur(); });
      for (let i = 0; i < 16; i++) {
        if (held) await p.page.keyboard.down('Tab');
        else await p.page.keyboard.press('Tab');
        const stop = await p.page.evaluate(`(() => { ${focusRing.toString()}\nreturn focusRing(); })()`);
        if (stop == null || stop.side) continue;
        cleaner = cleaner || stop.goto === 'cleaner';
        if (stop.under > 0.5) faults.push(`${held ? 'held' : 'pressed'}, ${height} px: ${stop.name} ${Math.round(stop.under)} px under the status line`);
      }
      if (held) await p.page.keyboard.up('Tab');
    }
    assert.ok(cleaner, `Tab ${held ? 'held' : 'pressed'} reached the cleaner tile`);
  }
  assert.deepEqual(faults, []);
  await p.close();
});

// The name assistive technology gives the element, from Chromium's accessibility tree.
async function accessibleName(p, selector) {
  const cdp = await p.page.context().newCDPSession(p.page);
  const { result } = await cdp.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
  const { node } = await cdp.send('DOM.describeNode', { objectId: result.objectId });
  const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { backendNodeId: node.backendNodeId, fetchRelatives: false });
  await cdp.detach();
  return nodes[0].name ? nodes[0].name.value : '';
}

test('both e-mail switches are named by the mail protection text', async () => {
  const de = h.catalog('de');
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ mail: { enabled: true, clients: ['Mail'], messages: 3, alerts: 0 } }) } } });
  assert.equal(await accessibleName(p, '#mail-section .mail-toggle'), en['act.mail_protection']);
  await h.switchLang(p, 'de');
  assert.equal(await accessibleName(p, '#mail-section .mail-toggle'), de['act.mail_protection']);
  // Only a shown control is in the tree.
  await p.page.click('.side [data-page="settings"]');
  assert.equal(await accessibleName(p, '#page-settings .mail-toggle'), de['act.mail_protection']);
  await p.close();
});

test('the scan and cleaner progress bars are named by what progresses', async () => {
  const de = h.catalog('de');
  const scan = { target: '@target.downloads', total: 4810, done: 1733, found: 0, current: '/Users/ana/Downloads/a.zip', started: h.NOW - 50 };
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ scan }) }, clean_items: { value: [] } } });
  for (const [lang, cat] of [['en', en], ['de', de]]) {
    if (lang !== 'en') await h.switchLang(p, lang);
    await p.page.click('.side [data-page="scan"]');
    await p.settle();
    const progress = h.fill(cat['ui.scan_progress'], { target: cat['target.downloads'], done: (1733).toLocaleString(lang), total: (4810).toLocaleString(lang) });
    assert.equal(await p.text('scan-text'), progress);
    assert.equal(await accessibleName(p, '#scan-bar'), progress, lang);
    await p.page.click('.side [data-page="cleaner"]');
    await p.settle();
    assert.equal(await accessibleName(p, '#cl-bar'), cat['nav.cleaner'], lang);
  }
  await p.close();
});

test('a button armed for its confirming click is named by the text it shows, before and after', async () => {
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: 1 }) },
      'daemon:pending': { value: [{ id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' }] },
      clean_items: { value: [] },
    },
  });
  const sel = '#pending [data-decide="delete"]';
  assert.equal(await accessibleName(p, sel), en['ui.delete']);
  await p.page.click(sel);
  assert.equal(await accessibleName(p, sel), en['ui.confirm_delete']);
  await p.page.click('.side [data-page="cleaner"]');
  assert.equal(await accessibleName(p, '#cl-run'), en['clean.run']);
  await p.page.click('#cl-run');
  assert.equal(await accessibleName(p, '#cl-run'), en['clean.confirm']);
  await p.close();
});

// Chromium's accessibility tree of the page as it stands: the nodes by id, and the node of each
// element that `selector` matches, with its role, name, description and the nodes around it.
async function axNodes(p, selector) {
  const cdp = await p.page.context().newCDPSession(p.page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const byDom = new Map(nodes.filter((n) => n.backendDOMNodeId).map((n) => [n.backendDOMNodeId, n]));
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
  const found = [];
  for (const nodeId of nodeIds) {
    const { node } = await cdp.send('DOM.describeNode', { nodeId });
    found.push(byDom.get(node.backendNodeId));
  }
  await cdp.detach();
  const value = (v) => (v && v.value != null ? String(v.value) : '');
  return found.map((n) => {
    const around = [];
    for (let up = n && byId.get(n.parentId); up; up = byId.get(up.parentId)) around.push({ role: value(up.role), name: value(up.name) });
    return n == null ? null : { role: value(n.role), name: value(n.name), description: value(n.description), around,
      children: (n.childIds || []).map((id) => byId.get(id)).filter((c) => c && !c.ignored).map((c) => value(c.role)) };
  });
}

// What the page shows in the real window is read there through AT-SPI (tests/e2e); here the same
// names in Chromium's tree.
test('names and roles say enough: pause with its duration, decisions and fixes by their file or check, groups, headings, lists', async () => {
  const pending = [
    { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
    { id: 'p2', threat: 'Trojan.Fixture', original_path: '/Users/ana/Downloads/invoice.pdf.exe' },
  ];
  const items = [
    { id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true },
    { id: 'chrome.cache', group: 'browser', app: 'Google Chrome', what: 'cache', default_on: true },
    { id: 'chrome.cookies', group: 'browser', app: 'Google Chrome', what: 'cookies', default_on: false },
    { id: 'firefox.cache', group: 'browser', app: 'Firefox', what: 'cache', default_on: true },
    { id: 'slack.cache', group: 'apps', app: 'Slack', what: 'user_caches', default_on: true },
  ];
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: 2, last_scan: null }) },
      'daemon:pending': { value: pending },
      clean_items: { value: items },
    },
  });
  await p.page.click('#score-details');
  await p.until(() => document.querySelectorAll('#factors [data-fix]').length === 2, null, 'two fixes');
  const got = {};
  const want = {};

  got.pause = (await axNodes(p, '#pause-group button')).map((n) => n.name);
  want.pause = ['ui.pause_30', 'ui.pause_60', 'ui.pause_180'].map((k) => `${en['ui.pause_label']} ${en[k]}`);

  got.decisions = (await axNodes(p, '#pending button')).map((n) => [n.name, n.description]);
  want.decisions = pending.flatMap((e) => ['ui.allow', 'ui.keep', 'ui.delete'].map((k) => [en[k], `${e.threat} ${e.original_path}`]));

  // The unmet factors with a fix, weightiest first: threats waiting, then no full scan.
  got.fixes = (await axNodes(p, '#factors [data-fix]')).map((n) => [n.name, n.description]);
  want.fixes = [[en['factor.fix'], en['factor.threats']], [en['factor.fix'], en['factor.scan']]];

  got.tiles = (await axNodes(p, '.tile[data-goto]')).map((n) => n.name);
  want.tiles = [`${en['dash.history']} ${await p.text('d-history')}`, `${en['dash.cleaner']} ${en['dash.cleaner_sub']}`];

  got.headings = (await axNodes(p, '.eyebrow')).map((n) => [n.role, n.name.toLowerCase()]);
  want.headings = ['dash.security', 'dash.optimize', 'dash.advisor'].map((k) => ['heading', en[k].toLowerCase()]);

  got.lists = (await axNodes(p, '#pending, #factors')).map((n) => [n.role, [...new Set(n.children)]]);
  want.lists = [['list', ['listitem']], ['list', ['listitem']]];

  // Each box of a browser or an application is named in its group, the sub-heading above it.
  await p.page.click('.side [data-page="cleaner"]');
  await p.until((n) => document.querySelectorAll('#cl-list [data-cl]').length === n, items.length, 'the items');
  const groupOf = (n) => (n.around.find((a) => a.role === 'group') || { name: null }).name;
  got.boxes = (await axNodes(p, '#cl-list [data-cl]')).map((n) => [groupOf(n), n.name]);
  want.boxes = items.map((i) => [i.group === 'system' ? null : i.app, en['clean.what.' + i.what]]);
  assert.deepEqual(got, want);
  await p.close();
});

// Every list whose rows have buttons, with what its rows were drawn from: each button, whatever it
// does, is described by its own row's title and path lines, so that "Restore", "Dismiss" or
// "Uninstall" say which file, alert or application. `lines(item, page)` is that text.
const N = h.NOW;
const ROW_LISTS = [
  { list: 'pending', items: [
    { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
    { id: 'p2', threat: 'Trojan.Fixture', original_path: '/Users/ana/Downloads/invoice.pdf.exe' },
  ], buttons: ['ui.allow', 'ui.keep', 'ui.delete'], lines: (e) => `${e.threat} ${e.original_path}` },
  { list: 'mail-alerts', items: [
    { id: 'a1', time: N - 600, threat: 'Trojan.Downloader', client: 'Mail', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/1.emlx', mail: { from: 'a@example.org', subject: 'Invoice', attachment: 'invoice.zip' } },
    { id: 'a2', time: N - 60, threat: 'Phish.Link', client: 'Mail', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/2.emlx', mail: { from: 'b@example.org', subject: 'Hello', attachment: null } },
  ], buttons: ['ui.dismiss'], newestFirst: true, lines: (a, pg) => `${a.threat} · ${pg.fmtTime[a.time]} ${a.path}` },
  { list: 'quarantine', page: 'history', tab: '[data-tab="quarantine"]', items: [
    { id: 'q1', threat: 'Adware.Fixture', original_path: '/Users/ana/Downloads/setup.dmg', quarantined_at: N - 600 },
    { id: 'q2', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com', quarantined_at: N - 300 },
  ], buttons: ['ui.restore', 'ui.delete'], newestFirst: true,
  lines: (q, pg) => `${q.original_path.split('/').pop()} — ${q.threat} ${q.original_path} · ${pg.fmtTime[q.quarantined_at]}` },
  // The job without a switch has no button; the one without a program shows its file.
  { list: 'st-list', page: 'tools', tab: '[data-tool="startup"]', items: [
    { label: 'org.example.agent', source: '/Users/ana/Library/LaunchAgents/org.example.agent.plist', program: '/bin/agent --run', scope: 'user', enabled: true, signer: null, suspicious: [], can_toggle: true },
    { label: 'org.example.broken', source: '/Users/ana/Library/LaunchAgents/org.example.broken.plist', program: null, scope: 'user', enabled: false, signer: null, suspicious: [], can_toggle: true },
    { label: 'org.example.system', source: '/Library/LaunchDaemons/org.example.system.plist', program: '/bin/system', scope: 'daemon', enabled: true, signer: null, suspicious: [], can_toggle: false },
  ], buttons: (item) => (item.can_toggle ? [item.enabled ? 'startup.disable' : 'startup.enable'] : []),
  lines: (item) => `${item.label} ${item.program ?? item.source}` },
  { list: 'app-list', page: 'tools', tab: '[data-tool="apps"]', items: [
    { name: 'Alpha', path: '/Applications/Alpha.app', bundle_id: 'org.example.alpha', version: '1.0', protected: false },
    { name: 'Beta', path: '/Applications/Beta.app', bundle_id: null, version: null, protected: false },
    { name: 'Safari', path: '/Applications/Safari.app', bundle_id: 'com.apple.Safari', version: '17.4', protected: true },
  ], buttons: (app) => (app.protected ? [] : ['tools.uninstall_btn']),
  lines: (app) => [app.name, app.version, app.bundle_id ?? app.path].filter((x) => x != null).join(' ') },
  { list: 'large-list', page: 'tools', tab: '[data-tool="large"]', items: [
    { path: '/Users/ana/Movies/holiday.mov', bytes: 4.2e9, modified: N - 86400 },
    { path: '/Users/ana/Documents/disk image.iso', bytes: 2e9, modified: N - 5 * 86400 },
  ], buttons: ['tools.reveal', 'tools.trash'], lines: (f, pg) => `${f.path.split('/').pop()} ${f.path} · ${pg.fmtDate[f.modified]}` },
];

test('every row\'s buttons are described by their own row\'s title and path', async () => {
  const answer = { startup_list: 'st-list', apps_list: 'app-list', large_files: 'large-list', 'daemon:pending': 'pending', 'daemon:mail_alerts': 'mail-alerts', 'daemon:quarantine_list': 'quarantine' };
  const of = (list) => ROW_LISTS.find((c) => c.list === list).items;
  const p = await h.openPage(env, {
    answers: Object.assign(Object.fromEntries(Object.entries(answer).map(([key, list]) => [key, { value: of(list) }])), {
      'daemon:status': { value: h.baseStatus({ pending: 2, mail: { enabled: true, clients: ['Mail'], messages: 3, alerts: 2 } }) },
      app_details: { error: 'not measured' },
    }),
  });
  // The page's own times and dates, which the lines show.
  const stamps = ROW_LISTS.flatMap((c) => c.items.flatMap((item) => [item.time, item.quarantined_at, item.modified])).filter((x) => x != null);
  const pg = await p.page.evaluate((ts) => ({
    fmtTime: Object.fromEntries(ts.map((x) => [x, fmtTime(x)])), fmtDate: Object.fromEntries(ts.map((x) => [x, fmtDate(x)])),
  }), stamps);
  const got = {};
  const want = {};
  for (const c of ROW_LISTS) {
    if (c.page) await p.page.evaluate((n) => showPage(n), c.page);
    if (c.tab) await p.page.click(c.tab);
    await p.until((id) => document.querySelector(`#${id} [data-row]`) != null, c.list, `the rows of ${c.list}`);
    got[c.list] = (await axNodes(p, `#${c.list} button`)).map((n) => [n.name, n.description]);
    const rows = c.newestFirst ? c.items.slice().reverse() : c.items;
    want[c.list] = rows.flatMap((item) => (typeof c.buttons === 'function' ? c.buttons(item) : c.buttons)
      .map((k) => [en[k], c.lines(item, pg)]));
  }
  // The cleaner's row for refused items: its button opens the settings the row's hint names.
  await p.answer('clean_items', { value: [{ id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true }] });
  await p.answer('clean_item', { value: { id: 'system.caches', status: 'denied', bytes: 0, files: 0, errors: 0 } });
  await p.page.evaluate(() => showPage('cleaner'));
  await p.until(() => document.querySelector('#cl-list [data-cl]') != null, null, 'the items');
  await p.page.click('#cl-analyze');
  await p.until(() => document.querySelector('#cl-table button') != null, null, 'the refused row');
  got.cleaner = (await axNodes(p, '#cl-table button')).map((n) => [n.name, n.description]);
  want.cleaner = [[en['set.open'], en['clean.fda_hint']]];
  // The settings' own Open says what it opens, as the cleaner's does.
  await p.page.evaluate(() => showPage('settings'));
  got.settings = (await axNodes(p, '#set-fda')).map((n) => [n.name, n.description]);
  want.settings = [[en['set.open'], `${en['set.fda']} ${en['set.fda_hint']}`]];
  assert.deepEqual(got, want);
  await p.close();
});

// Each tab of a list: its key, whether it is marked selected and whether Tab stops on it.
const tabState = (list) => [...document.querySelectorAll(`${list} [role="tab"]`)].map((tab) => [
  tab.dataset.tool || tab.dataset.tab || tab.dataset.page, tab.getAttribute('aria-selected'), tab.tabIndex]);

test('the tools tabs: the selected one marked, arrow keys, Home and End move and choose, one Tab stop', async () => {
  const p = await h.openPage(env, {
    answers: { startup_list: { value: [] }, apps_list: { value: [] }, large_files: { value: [] }, extensions_list: { value: [] } },
  });
  await p.page.click('.side [data-page="tools"]');
  await p.settle();
  const state = () => p.page.evaluate(tabState, '#page-tools .tabs');
  const only = (tool) => ['startup', 'apps', 'large', 'ext'].map((t) => [t, t === tool ? 'true' : 'false', t === tool ? 0 : -1]);
  assert.deepEqual(await state(), only('startup'));
  await p.page.focus('[data-tool="startup"]');
  for (const [key, tool] of [['ArrowRight', 'apps'], ['ArrowRight', 'large'], ['End', 'ext'], ['ArrowRight', 'startup'], ['ArrowLeft', 'ext'], ['Home', 'startup'], ['ArrowDown', 'apps'], ['ArrowUp', 'startup']]) {
    await p.page.keyboard.press(key);
    await p.settle();
    assert.deepEqual(await state(), only(tool), key);
    assert.equal(await p.page.evaluate(() => document.activeElement.dataset.tool), tool, key);
    assert.deepEqual(await p.page.$$eval('.tool-panel', (els) => els.filter((e) => !e.hidden).map((e) => e.id)), ['tool-' + tool], key);
  }
  // One stop: Tab from the list goes to the panel's controls, Shift+Tab back to the list.
  await p.page.keyboard.press('Tab');
  assert.equal(await p.page.evaluate(() => document.activeElement.closest('[role="tablist"]')), null);
  await p.page.keyboard.press('Shift+Tab');
  assert.equal(await p.page.evaluate(() => document.activeElement.dataset.tool), 'startup');
  // A tab chosen by a click or by "show-tab" moves the stop too.
  await p.page.click('[data-tool="large"]');
  assert.deepEqual(await state(), only('large'));
  await p.emit('show-tab', 'tools:ext');
  assert.deepEqual(await state(), only('ext'));
  await p.close();
});

test('the history tabs and the side navigation follow the same pattern', async () => {
  const p = await h.openPage(env);
  const pages = (pg) => PAGES.map((n) => [n, n === pg ? 'true' : 'false', n === pg ? 0 : -1]);
  assert.deepEqual(await p.page.evaluate(tabState, '.nav'), pages(PAGES[0]));
  await p.page.focus(`.nav [data-page="${PAGES[0]}"]`);
  await p.page.keyboard.press('ArrowDown');
  await p.settle();
  assert.deepEqual(await p.page.evaluate(tabState, '.nav'), pages(PAGES[1]));
  assert.equal(await p.hidden(`page-${PAGES[1]}`), false);
  await p.page.keyboard.press('End');
  await p.page.keyboard.press('ArrowUp');
  await p.settle();
  assert.deepEqual(await p.page.evaluate(tabState, '.nav'), pages(PAGES.at(-2)));
  assert.deepEqual(await p.page.evaluate(tabState, '#page-history .tabs'), [['events', 'true', 0], ['quarantine', 'false', -1]]);
  await p.page.focus('[data-tab="events"]');
  await p.clearCalls();
  await p.page.keyboard.press('ArrowRight');
  await p.settle();
  assert.deepEqual(await p.page.evaluate(tabState, '#page-history .tabs'), [['events', 'false', -1], ['quarantine', 'true', 0]]);
  assert.equal(await p.hidden('tab-quarantine'), false);
  // As its click: the refresh fetches the tab's list at once.
  assert.ok((await p.keys()).includes('daemon:quarantine_list'));
  await p.close();
});

// A click gives a tab focus without a ring; the arrow keys then move focus by script, and the tab
// they move to shows the ring, in every list of tabs.
test('after a click on a tab, the tab an arrow key moves to shows the focus ring', async () => {
  const p = await h.openPage(env, {
    answers: { startup_list: { value: [] }, apps_list: { value: [] }, large_files: { value: [] }, extensions_list: { value: [] } },
  });
  await p.stopTransitions();
  const cases = [
    { page: 'dashboard', click: '.nav [data-page="dashboard"]', key: 'ArrowDown', next: 'scan' },
    { page: 'tools', click: '[data-tool="startup"]', key: 'ArrowRight', next: 'apps' },
    { page: 'history', click: '[data-tab="events"]', key: 'ArrowRight', next: 'quarantine' },
  ];
  const faults = [];
  for (const c of cases) {
    await p.page.evaluate((n) => showPage(n), c.page);
    await p.settle();
    await p.page.click(c.click);
    await p.page.keyboard.press(c.key);
    await p.settle();
    const stop = await p.page.evaluate(`(() => { ${focusRing.toString()}\nreturn focusRing(); })()`);
    const where = `${c.click} then ${c.key}`;
    assert.ok(stop != null && stop.name.startsWith(c.next), `${where}: focus on ${stop && stop.name}`);
    if (stop.style !== 'solid' || stop.width < 2 || stop.alpha < 1) faults.push(`${where}: ${stop.width} px ${stop.style}`);
    if (stop.contrast < 3) faults.push(`${where}: ${stop.contrast}:1`);
  }
  assert.deepEqual(faults, []);
  await p.close();
});

// The engine's placeholder grey is its own; the page sets one that reads 4.5:1 on the box.
test('the search placeholder reads 4.5:1 or more against its box, light and dark', async () => {
  const seen = [];
  for (const scheme of ['light', 'dark']) {
    const p = await h.openPage(env, { colorScheme: scheme });
    const copy = await p.page.evaluate(`(() => { ${placeholderCopy.toString()}\nreturn placeholderCopy(); })()`);
    const png = (await p.page.screenshot()).toString('base64');
    const contrast = await p.page.evaluate(`(async () => { ${inkContrast.toString()}\nreturn inkContrast(${JSON.stringify(png)}, ${JSON.stringify(copy)}); })()`);
    seen.push({ scheme, enough: contrast >= 4.5, contrast });
    await p.close();
  }
  assert.deepEqual(seen.map(({ scheme, enough }) => ({ scheme, enough })), [{ scheme: 'light', enough: true }, { scheme: 'dark', enough: true }], JSON.stringify(seen));
});
