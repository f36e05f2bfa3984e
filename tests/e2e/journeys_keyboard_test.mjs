// Keyboard journeys through the real program and the simulated service, with Tab, the arrow keys
// and Enter alone: a scan from the dashboard and from the scan page, Analyze and Run Cleaner, two
// uninstalls, pending and quarantine decisions, a startup job switched off and on (launchctl is a
// stand-in laid over /usr/bin in a private mount namespace). After each action focus is on a
// neighbour of the control that the action disabled, hid or took out of its list (the next row's
// first button, the tab of its panel, the control that shows the work's progress, the page's
// heading), never on the page itself, and it comes back to the control when the work ends or its
// row is drawn again. Where the work is too quick to be seen under way, the controls that took
// focus meanwhile are read from a log the page keeps.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { askService, closeAll, openApp, simOrder, startDriver, waitFor } from './lib/app.mjs';
import { put } from './lib/fixture_files.mjs';
import { fakeProgramsAvailable, overlayWrap, writeFakePrograms } from './lib/fake_programs.mjs';
import { click, shown, text, waitRows, waitText } from './lib/journey.mjs';
import { focusOn } from '../page/focus_ring.js';

const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');
const downloads = path.join(HOME, 'Downloads');

// Two applications to uninstall.
const apps = ['Alpha Tool', 'Beta Tool'].map((name) => path.join(ROOT, 'Applications', `${name}.app`));
apps.forEach((app, i) => put(path.join(app, 'Contents', 'Info.plist'), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>org.example.tool${i}</string></dict></plist>
`));
put(path.join(HOME, 'Library', 'Caches', 'com.example.cachy', 'a.bin'), Buffer.alloc(1000, 7));
// Two jobs of the user's to switch.
const agents = path.join(HOME, 'Library', 'LaunchAgents');
const jobFile = (label) => path.join(agents, `${label}.plist`);
const putJob = (label) => put(jobFile(label), `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Label</key><string>${label}</string><key>Program</key><string>/bin/true</string></dict></plist>
`);
['org.example.alpha', 'org.example.beta'].forEach(putJob);
process.env.VOND_SYSTEM_ROOT = ROOT;
// The cleaner's temporary-files item can never reach the machine's /tmp.
process.env.TMPDIR = path.join(process.env.E2E_TMP, 'tmpdir');
mkdirSync(process.env.TMPDIR, { recursive: true });

const namespace = fakeProgramsAvailable();
const fakes = writeFakePrograms(path.join(process.env.E2E_TMP, 'fakes'));

let service;
let driver;
before(async () => {
  simOrder({ order: 'clear', what: ['pending', 'quarantine'] });
  if (!namespace.ok) console.log(`# no mount namespace (${namespace.why}): launchctl stays missing`);
  service = await startDriver(namespace.ok ? overlayWrap(fakes.bin) : []);
  driver = await openApp(service);
  await waitFor('the first answered status', async () => (await shown(driver, '#hero.ok')).length === 1, 30000);
  // Every element that takes focus, in order.
  await driver.executeScript(`window.__focusLog = [];
    document.addEventListener('focusin', (e) => window.__focusLog.push(e.target));`);
});
after(() => closeAll(driver, service));

const press = (...keys) => driver.actions().sendKeys(...keys).perform();

async function focusIs(selector, what) {
  const got = await driver.executeScript(`return (${focusOn})(arguments[0])`, selector);
  assert.ok(got.on, `${what}: focus is on ${got.name}, not on ${selector}`);
}

// Presses Tab until focus is on the element `selector` matches; how many presses that took.
async function tabTo(selector) {
  for (let presses = 1; presses <= 40; presses++) {
    await press(Key.TAB);
    if (await driver.executeScript('return document.activeElement.matches(arguments[0])', selector)) return presses;
  }
  return assert.fail(`Tab never reached ${selector}`);
}

// From the top of the page: Tab into the side bar and the arrow keys down to the page.
async function openByKeys(name) {
  await driver.executeScript('document.activeElement.blur(); document.querySelector(".content").scrollTop = 0;');
  await tabTo('.nav [data-page].active');
  const pages = await driver.executeScript(`return [...document.querySelectorAll('.nav [data-page]')].map((t) => t.dataset.page)`);
  const at = await driver.executeScript(`return document.activeElement.dataset.page`);
  const steps = pages.indexOf(name) - pages.indexOf(at);
  for (let i = 0; i < Math.abs(steps); i++) await press(steps > 0 ? Key.ARROW_DOWN : Key.ARROW_UP);
  await waitFor(`the ${name} page`, async () => (await shown(driver, `#page-${name}`))[0].visible);
}

// The controls that took focus since the last call, each as the first of `selectors` it matches.
async function focusedSince(selectors) {
  return driver.executeScript(`const got = window.__focusLog.map((el) => arguments[0].find((s) => el.matches(s)) || el.tagName + '#' + el.id);
    window.__focusLog = [];
    return got;`, selectors);
}

describe('a scan', () => {
  before(() => simOrder({ order: 'scan_config', rate: 0 }));
  after(() => simOrder({ order: 'scan_config', rate: 200 }));

  test('from the dashboard: focus waits on the scanner\'s line, and comes back to Scan when it ends', async () => {
    await openByKeys('dashboard');
    await tabTo('#d-scan');
    await press(Key.ENTER);
    await waitFor('the scan to run', async () => (await shown(driver, '#d-scan'))[0].disabled);
    await focusIs('#d-lastscan', 'while the scan runs');
    await askService({ cmd: 'scan_cancel' });
    await waitFor('the scan to end', async () => !(await shown(driver, '#d-scan'))[0].disabled);
    await focusIs('#d-scan', 'once the scan has ended');
  });

  test('from the scan page: focus goes to Stop, and back to the scan button once stopped', async () => {
    await openByKeys('scan');
    assert.equal(await tabTo('#scan-full'), 1);
    await press(Key.ENTER);
    await waitFor('the scan to run', async () => (await shown(driver, '#scan-full'))[0].disabled);
    await focusIs('#scan-stop', 'while the scan runs');
    await press(Key.ENTER);
    await waitFor('the scan to end', async () => !(await shown(driver, '#scan-full'))[0].disabled);
    await focusIs('#scan-full', 'once the scan has stopped');
    await driver.executeScript(`say('')`);
  });
});

describe('the cleaner', () => {
  test('Analyze and Run Cleaner: focus waits on the progress bar while the run goes, and comes back to the button', async () => {
    await openByKeys('cleaner');
    await waitFor('the cleaner items', async () => (await shown(driver, '#cl-list input[data-cl]')).length > 3);
    // Only the caches item, ticked by hand before the journey.
    const ids = await driver.executeScript(`return [...document.querySelectorAll('#cl-list input[data-cl]')].map((b) => [b.dataset.cl, b.checked])`);
    for (const [id, checked] of ids) {
      if (checked !== (id === 'system.caches')) await click(driver, `#cl-list input[data-cl="${id}"]`);
    }
    await tabTo('#cl-analyze');
    await focusedSince([]);
    await press(Key.ENTER);
    await waitFor('the analysis', async () => (await shown(driver, '#cl-summary .okmark')).length === 1
      && !(await shown(driver, '#cl-analyze'))[0].disabled, 60000);
    await focusIs('#cl-analyze', 'once the analysis has ended');
    assert.deepEqual(await focusedSince(['#cl-bar', '#cl-analyze']), ['#cl-bar', '#cl-analyze']);

    await press(Key.TAB);
    await focusIs('#cl-run', 'the next Tab');
    await focusedSince([]);
    await press(Key.ENTER);
    await waitText(driver, '#cl-run', text('en', 'clean.confirm'));
    await press(Key.ENTER);
    await waitFor('the cleaning', async () => (await shown(driver, '#cl-summary')).length === 1
      && (await shown(driver, '#cl-summary'))[0].text.startsWith('✓' + text('en', 'clean.clean_done', { secs: 'X' }).split('X')[0])
      && !(await shown(driver, '#cl-run'))[0].disabled, 60000);
    await focusIs('#cl-run', 'once the cleaning has ended');
    assert.deepEqual(await focusedSince(['#cl-bar', '#cl-run']), ['#cl-bar', '#cl-run']);
  });
});

describe('uninstalls', () => {
  const button = (app) => `#app-list [data-uninstall="${app}"]`;

  test('focus goes to the next row\'s button, and to the tab once no row has one', async () => {
    await openByKeys('tools');
    await tabTo('#page-tools [role="tab"][aria-selected="true"]');
    await press(Key.ARROW_RIGHT);
    await waitRows(driver, '#app-list [data-uninstall]', 'both applications', (r) => r.length === 2 && r[0].visible);
    await tabTo(button(apps[0]));
    await press(Key.ENTER);
    await waitText(driver, button(apps[0]), text('en', 'tools.confirm_uninstall'));
    await press(Key.ENTER);
    await waitRows(driver, '#app-list > li', 'Alpha gone', (r) => r.length === 1);
    await focusIs(button(apps[1]), 'once Alpha has gone');

    await press(Key.ENTER);
    await waitText(driver, button(apps[1]), text('en', 'tools.confirm_uninstall'));
    await press(Key.ENTER);
    await waitRows(driver, '#app-list > li', 'Beta gone', (r) => r.length === 1 && r[0].text === text('en', 'tools.empty'));
    await focusIs('[data-tool="apps"]', 'once no row has a button');
    await driver.executeScript(`say('')`);
  });
});

describe('decisions', () => {
  const decide = (list, id, decision) => `#${list} [data-decide="${decision}"][data-id="${id}"]`;

  test('pending: once a decided row has left, focus is on the next row\'s first button, then on the heading', async () => {
    const ids = ['eicar.com', 'invoice.pdf.exe', 'setup.dmg'].map((name, i) => simOrder({
      order: 'pending_add', threat: `Threat.${i}`, original_path: path.join(downloads, name) }).id);
    await openByKeys('dashboard');
    await waitRows(driver, '#pending > li', 'three pending rows', (r) => r.length === 3 && r[0].visible);
    await tabTo(decide('pending', ids[0], 'delete'));
    await press(Key.ENTER);
    await waitText(driver, decide('pending', ids[0], 'delete'), text('en', 'ui.confirm_delete'));
    await press(Key.ENTER);
    // The decided row stays for its 4 s, and focus with it; then the row leaves.
    await waitRows(driver, '#pending > li', 'the deleted row gone', (r) => r.length === 2, 15000);
    await focusIs(decide('pending', ids[1], 'allow'), 'once the deleted row has left');

    await press(Key.TAB);
    await focusIs(decide('pending', ids[1], 'keep'), 'the next Tab');
    await press(Key.ENTER);
    await waitRows(driver, '#pending > li', 'the kept row gone', (r) => r.length === 1);
    await focusIs(decide('pending', ids[2], 'allow'), 'once the kept row has left');

    await press(Key.TAB, Key.TAB);
    await focusIs(decide('pending', ids[2], 'delete'), 'two Tabs on');
    await press(Key.ENTER);
    await waitText(driver, decide('pending', ids[2], 'delete'), text('en', 'ui.confirm_delete'));
    await press(Key.ENTER);
    await waitFor('the card to hide', async () => !(await shown(driver, '#pending-section'))[0].visible, 15000);
    await focusIs('#headline', 'once the card has gone');
    await press(Key.TAB);
    await focusIs('#pause-30', 'the next Tab');
  });

  test('quarantine: focus goes to the next row\'s first button, then to the tab', async () => {
    simOrder({ order: 'clear', what: ['quarantine'] });
    const older = simOrder({ order: 'quarantine_add', threat: 'Adware.Fixture', original_path: path.join(downloads, 'a.dmg'),
      quarantined_at: Math.floor(Date.now() / 1000) - 600 }).id;
    const newer = simOrder({ order: 'quarantine_add', threat: 'Trojan.Fixture', original_path: path.join(downloads, 'b.pkg'),
      quarantined_at: Math.floor(Date.now() / 1000) - 60 }).id;
    await openByKeys('history');
    await tabTo('#page-history [role="tab"][aria-selected="true"]');
    await press(Key.ARROW_RIGHT);
    await waitRows(driver, '#quarantine > li', 'two quarantine rows', (r) => r.length === 2 && r[0].visible);
    await tabTo(decide('quarantine', newer, 'allow'));
    await press(Key.ENTER);
    await waitText(driver, decide('quarantine', newer, 'allow'), text('en', 'ui.confirm_allow'));
    await press(Key.ENTER);
    await waitRows(driver, '#quarantine > li', 'the restored row gone', (r) => r.length === 1, 15000);
    await focusIs(decide('quarantine', older, 'allow'), 'once the restored row has left');

    await press(Key.TAB);
    await press(Key.ENTER);
    await waitText(driver, decide('quarantine', older, 'delete'), text('en', 'ui.confirm_delete'));
    await press(Key.ENTER);
    await waitRows(driver, '#quarantine > li', 'the empty row', (r) => r.length === 1 && r[0].text === text('en', 'ui.quarantine_empty'), 15000);
    await focusIs('[data-tab="quarantine"]', 'once the last row has left');
  });
});

describe('a startup job', () => {
  const toggle = (label) => `#st-list [data-toggle="${jobFile(label)}"]`;

  test('switched off and on: focus waits on the tab while the list reloads, then comes back to the same job\'s switch', async (t) => {
    if (!namespace.ok) {
      t.skip('launchctl cannot be stood in for here');
      return;
    }
    await openByKeys('tools');
    await tabTo('#page-tools [role="tab"][aria-selected="true"]');
    await press(Key.HOME);
    await waitRows(driver, '#st-list [data-toggle]', 'both jobs', (r) => r.length === 2 && r[0].visible);
    await tabTo(toggle('org.example.beta'));
    // A job that comes meanwhile sorts first: focus follows the job, not its place in the list.
    putJob('org.example.aaa');
    await focusedSince([]);
    await press(Key.ENTER);
    await waitText(driver, toggle('org.example.beta'), text('en', 'startup.enable'));
    await waitRows(driver, '#st-list [data-toggle]', 'three jobs', (r) => r.length === 3);
    await focusIs(toggle('org.example.beta'), 'once the list is drawn again');
    const stops = ['[data-tool="startup"]', toggle('org.example.beta')];
    assert.deepEqual(await focusedSince(stops), stops);

    await press(Key.ENTER);
    await waitText(driver, toggle('org.example.beta'), text('en', 'startup.disable'));
    await focusIs(toggle('org.example.beta'), 'once it is on again');
    assert.deepEqual(await focusedSince(stops), stops);
    assert.deepEqual(fakes.launchctlCalls().filter((c) => c[0] === 'disable' || c[0] === 'enable').map((c) => c[0]), ['disable', 'enable']);
    await driver.executeScript(`say('')`);
  });
});
