// Whole journeys through the real program and the simulated service, clicked as a user clicks:
// a detection decided from the dashboard's pending card, quarantined files restored and deleted
// from the history page, and the language changed from the settings page, which the page, the
// tray menu and ui.json all follow.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { LANGUAGES, askService, closeAll, openApp, simOrder, simRequests, startDriver, waitFor } from './lib/app.mjs';
import { appPid, choose, click, confirmedClick, screenshot, shown, text, trayMenu, waitRows, waitText } from './lib/journey.mjs';

const HOME = process.env.HOME;
const downloads = path.join(HOME, 'Downloads');
const uiJson = path.join(HOME, 'Library', 'Application Support', 'Vond', 'ui.json');
mkdirSync(downloads, { recursive: true });

// The requests the page sent since `mark` (an index into the service's request log).
const requestsSince = (mark) => simRequests().slice(mark).map((l) => { try { return JSON.parse(l); } catch { return l; } });
const decides = (mark) => requestsSince(mark).filter((r) => r.cmd === 'decide');

let service;
let driver;
before(async () => {
  // A known start: nothing pending and nothing in quarantine.
  simOrder({ order: 'clear', what: ['pending', 'quarantine'] });
  service = await startDriver();
  driver = await openApp(service);
  await waitFor('the first answered status', async () => (await shown(driver, '#hero.ok')).length === 1, 30000);
});
after(() => closeAll(driver, service));

const eicar = { threat: 'EICAR-Test-File', original_path: path.join(downloads, 'eicar.com') };
const trojan = { threat: 'Trojan.Fixture', original_path: path.join(downloads, 'invoice <2>.pdf.exe') };

describe('a detection decided from the pending card', () => {
  let eicarId;
  let trojanId;
  test('a new detection shows on the dashboard with its path and three choices', async () => {
    eicarId = simOrder({ order: 'pending_add', ...eicar }).id;
    trojanId = simOrder({ order: 'pending_add', ...trojan }).id;
    const rows = await waitRows(driver, '#pending > li', 'two pending rows', (r) => r.length === 2 && r[0].visible);
    assert.equal(rows[1].text.startsWith(trojan.threat + trojan.original_path), true, rows[1].text);
    await waitText(driver, '#headline', text('en', 'ui.pending_hero', { n: 2 }));
    assert.equal((await shown(driver, '#nav-pending'))[0].visible, true);
    const buttons = await shown(driver, `#pending button[data-id="${trojanId}"]`);
    assert.deepEqual(buttons.map((b) => b.text), [text('en', 'ui.allow'), text('en', 'ui.keep'), text('en', 'ui.delete')]);
    await screenshot(driver, 'pending-card');
  });

  test('keep isolates at the first click', async () => {
    const mark = simRequests().length;
    await click(driver, `#pending button[data-decide="keep"][data-id="${eicarId}"]`);
    await waitText(driver, '#action-msg', text('en', 'ev.kept', { path: eicar.original_path }));
    assert.deepEqual(decides(mark), [{ cmd: 'decide', id: eicarId, decision: 'keep' }]);
    await waitRows(driver, '#pending > li', 'the kept row to go', (r) => r.length === 1);
  });

  test('delete asks for a second click, then deletes', async () => {
    const mark = simRequests().length;
    const del = `#pending button[data-decide="delete"][data-id="${trojanId}"]`;
    // Armed and left alone: nothing is sent, and the button falls back after its 4 s.
    await click(driver, del);
    await waitText(driver, del, text('en', 'ui.confirm_delete'));
    await screenshot(driver, 'pending-armed');
    await waitText(driver, del, text('en', 'ui.delete'), 15000);
    assert.deepEqual(decides(mark), []);

    await confirmedClick(driver, del, text('en', 'ui.confirm_delete'), () => decides(mark).length === 0);
    await waitText(driver, '#action-msg', text('en', 'ev.deleted', { path: trojan.original_path }));
    assert.deepEqual(decides(mark), [{ cmd: 'decide', id: trojanId, decision: 'delete' }]);
    // Once the confirmation has lapsed the card goes, and the dashboard is calm again.
    await waitFor('the card to hide', async () => !(await shown(driver, '#pending-section'))[0].visible, 15000);
    await waitText(driver, '#headline', text('en', 'ui.ok_title'));
    assert.equal((await shown(driver, '#nav-pending'))[0].visible, false);
  });

  test('the service holds the kept detection in quarantine and nothing pending', async () => {
    assert.deepEqual((await askService({ cmd: 'pending' })).data, []);
    const held = (await askService({ cmd: 'quarantine_list' })).data;
    assert.deepEqual(held.map((q) => [q.id, q.threat, q.original_path]), [[eicarId, eicar.threat, eicar.original_path]]);
  });
});

describe('quarantine handled from the history page', () => {
  let olderId;
  let keptId;
  test('the quarantine tab lists the newest entry first, with restore and delete only', async () => {
    olderId = simOrder({ order: 'quarantine_add', threat: 'Adware.Fixture', original_path: path.join(downloads, 'setup.dmg'),
      quarantined_at: Math.floor(Date.now() / 1000) - 86400 }).id;
    keptId = (await askService({ cmd: 'quarantine_list' })).data[0].id;
    await click(driver, '.side button[data-page="history"]');
    await click(driver, '#page-history button[data-tab="quarantine"]');
    const rows = await waitRows(driver, '#quarantine > li', 'two quarantine rows', (r) => r.length === 2 && r[0].visible);
    assert.ok(rows[0].text.startsWith(`setup.dmg — Adware.Fixture${path.join(downloads, 'setup.dmg')} · `), rows[0].text);
    assert.ok(rows[1].text.startsWith(`eicar.com — ${eicar.threat}`), rows[1].text);
    const buttons = await shown(driver, `#quarantine button[data-id="${keptId}"]`);
    assert.deepEqual(buttons.map((b) => b.text), [text('en', 'ui.restore'), text('en', 'ui.delete')]);
    await screenshot(driver, 'history-quarantine');
  });

  test('restore needs the confirming click and puts the file back', async () => {
    const mark = simRequests().length;
    const restore = `#quarantine button[data-decide="allow"][data-id="${keptId}"]`;
    await confirmedClick(driver, restore, text('en', 'ui.confirm_allow'), () => decides(mark).length === 0);
    await waitText(driver, '#action-msg', text('en', 'ev.allowed', { path: eicar.original_path }));
    assert.deepEqual(decides(mark), [{ cmd: 'decide', id: keptId, decision: 'allow' }]);
    await waitRows(driver, '#quarantine > li', 'the restored row to go', (r) => r.length === 1, 15000);
  });

  test('delete empties the quarantine', async () => {
    const mark = simRequests().length;
    const del = `#quarantine button[data-decide="delete"][data-id="${olderId}"]`;
    await confirmedClick(driver, del, text('en', 'ui.confirm_delete'), () => decides(mark).length === 0);
    await waitText(driver, '#action-msg', text('en', 'ev.deleted', { path: path.join(downloads, 'setup.dmg') }));
    assert.deepEqual(decides(mark), [{ cmd: 'decide', id: olderId, decision: 'delete' }]);
    await waitRows(driver, '#quarantine > li', 'the empty row', (r) => r.length === 1 && r[0].text === text('en', 'ui.quarantine_empty'), 15000);
    assert.deepEqual((await askService({ cmd: 'quarantine_list' })).data, []);
  });

  test('the event log tells what was decided, newest first', async () => {
    await click(driver, '#page-history button[data-tab="events"]');
    const want = [
      text('en', 'ev.deleted', { path: path.join(downloads, 'setup.dmg') }),
      text('en', 'ev.allowed', { path: eicar.original_path }),
      text('en', 'ev.deleted', { path: trojan.original_path }),
      text('en', 'ev.kept', { path: eicar.original_path }),
    ];
    const rows = await waitRows(driver, '#events > li', 'the decisions in the log',
      (r) => r.length >= 4 && r[0].visible && want.every((w, i) => r[i].text.endsWith(w)));
    assert.ok(rows.slice(0, 4).every((r) => r.text.includes(text('en', 'kind.info'))), JSON.stringify(rows.slice(0, 4)));
    await screenshot(driver, 'history-events');
  });
});

describe('the language chosen on the settings page', () => {
  let pid;
  const savedLang = () => (existsSync(uiJson) ? JSON.parse(readFileSync(uiJson, 'utf8')).lang : undefined);
  const menuWith = (label) => waitFor(`the tray menu to hold ${label}`, () => {
    const menu = trayMenu(pid);
    return menu && menu.top.includes(label) && menu;
  }, 20000);

  before(() => {
    pid = appPid(service.pid);
    assert.ok(pid, 'the program started by the driver');
  });

  test('the page, the tray menu and ui.json follow a choice of German', async () => {
    const english = await menuWith(text('en', 'act.open'));
    assert.equal(english.items[text('en', 'lang.auto')][1], 1);
    // Lists drawn before the change: the cleaner's items and a tools tab (empty here).
    await click(driver, '.side button[data-page="cleaner"]');
    await waitText(driver, '#cl-list .cl-group', text('en', 'clean.group.system'));
    await click(driver, '.side button[data-page="tools"]');
    await waitText(driver, '#st-list > li', text('en', 'tools.empty'));

    await click(driver, '.side button[data-page="settings"]');
    await waitFor('the language list', async () => (await shown(driver, '#lang option')).length === 1 + LANGUAGES.length);
    await choose(driver, '#lang', 'de');

    await waitText(driver, '#page-settings .page-title', text('de', 'nav.settings'));
    assert.equal(await driver.executeScript('return document.documentElement.lang'), 'de');
    assert.equal(await driver.executeScript('return document.getElementById("lang").value'), 'de');
    // Texts drawn by the refresh follow too, not only the fixed labels.
    await waitText(driver, '#set-ver', text('de', 'set.version', { version: '1.4.2', defs: 20250611 }));
    await waitText(driver, '#headline', text('de', 'ui.ok_title'));
    await waitText(driver, '#cl-list .cl-group', text('de', 'clean.group.system'));
    await waitText(driver, '#st-list > li', text('de', 'tools.empty'));
    assert.equal(savedLang(), 'de');
    const german = await menuWith(text('de', 'act.open'));
    assert.equal(german.items.Deutsch[1], 1);
    assert.ok(!german.top.includes(text('en', 'act.open')), JSON.stringify(german.top));
    await screenshot(driver, 'settings-de');
    for (const pg of ['dashboard', 'cleaner']) {
      await click(driver, `.side button[data-page="${pg}"]`);
      await screenshot(driver, `${pg}-de`);
    }
  });

  test('automatic brings English back everywhere', async () => {
    await click(driver, '.side button[data-page="settings"]');
    await choose(driver, '#lang', 'auto');
    await waitText(driver, '#page-settings .page-title', text('en', 'nav.settings'));
    assert.equal(savedLang(), 'auto');
    const menu = await menuWith(text('en', 'act.open'));
    assert.equal(menu.items[text('en', 'lang.auto')][1], 1);
    await click(driver, '.side button[data-page="dashboard"]');
    await waitText(driver, '#headline', text('en', 'ui.ok_title'));
  });
});
