// The real window as users see it: WebKitGTK drawing without hardware acceleration, under Xvfb.
// What this engine draws differently is measured here: the status line where no backdrop blur is
// drawn, the focus ring (also where script moves focus after a click), the search placeholder, the
// language select, the rows that hold a button armed for its confirming click, the paths beside
// buttons, the applications' rows and titles, the e-mail alerts' messages, the tabs' padding, the
// cleaner's boxes and its Full Disk Access row, the details button under the gauge, the names and
// keys of assistive technology; and that a picture of a view takes it in whole once it has stopped moving. With E2E_PICTURES=1
// (scripts/test look) it takes pictures of every view in the look run's languages, widths and both
// schemes (a dark GTK theme gives the page the dark scheme), and in the light scheme at the
// desktop's text scale 1.5, into E2E_ARTIFACTS, named window-<view>-<lang>-<width>-<scheme>.png
// (<scheme>-text1.5 at that scale; the width is the page's): the views and looks of the Chromium
// pictures, the simulated service told into the paused, attention, off and scanning looks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { LANGUAGES, closeAll, closeApp, openApp, simOrder, startDriver, waitFor } from './lib/app.mjs';
import { LONG_APP, furnish } from './lib/tool_fixture.mjs';
import { By, capture, click, pageClick, setLang, setSize, showPage, showTool, shown, text, waitText } from './lib/journey.mjs';
import { focusRing } from '../page/focus_ring.js';
import { inkContrast, placeholderCopy } from '../page/placeholder_ink.js';
import { heightShort, stillMoving } from '../page/whole_view.js';
import { PAGES } from '../page/pages.js';
import { armingShapes, cleanerBoxes, pressMisses, rowShares, tabClearances, tabFaults, titleLines } from '../page/measures.js';

const PICTURES = process.env.E2E_PICTURES === '1';
const HOME = process.env.HOME;

// The look run's matrix (tests/page/harness.js holds the same for the Chromium pictures).
const LOOK = { langs: ['en', 'de', 'ru', 'hu', 'pl'], widths: [640, 900, 1280] };

furnish(path.join(process.env.E2E_TMP, 'root'));

// The look run's pictures at a text scale draw the page at its widths in that many more of the
// screen's px.
let scale = 1;
const setWidth = (driver, width) => setSize(driver, width, 660, scale);
// A click for the pictures: the page's own where the driver's pointer would miss.
const press = (driver, css) => (scale === 1 ? click : pageClick)(driver, css);

// Redraws the page from the service's present state and waits until the redraw is done.
const redraw = (driver) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
  refresh().then(() => done(), () => done());`);

// Waits until every transition and animation the page sees has ended.
async function stillness(driver) {
  let moving = [];
  try {
    await waitFor('the view to stop moving', async () => {
      moving = await driver.executeScript(`${stillMoving}\nreturn stillMoving();`);
      return moving.length === 0;
    });
  } catch (e) {
    throw new Error(`still moving: ${moving.join(', ')}`);
  }
}

// The whole view `width` px wide as it stands once nothing in it moves (PNG, base64); the window is
// 660 px high again after. The driver takes only what the window shows and has no picture of the
// whole document, and the content scrolls inside the window in any case, so the window is made as
// high as the view needs for nothing in it to scroll: WebKitGTK draws a window higher than the X
// screen whole. As in the Chromium pictures (shoot in tests/page/harness.js), a box that scrolls
// inside the content grows with the window, one that does not (growing changed nothing) stays as
// it is; the transitions the page sees are waited for, then pictures are taken until two in a row
// are the same, since the engine moves a progress bar's value where no script sees it.
async function wholeView(driver, width) {
  await stillness(driver);
  let height = 660;
  for (let tries = 0, last = 0; tries < 20; tries++) {
    const short = await driver.executeScript(`${heightShort}\nreturn heightShort();`);
    if (short <= 0 || short === last) break;
    last = short;
    height += short;
    await setSize(driver, width, height, scale);
  }
  await stillness(driver);
  let png = await capture(driver);
  for (let tries = 0; ; tries++) {
    const next = await capture(driver);
    if (next === png) break;
    if (tries === 50) throw new Error('the view kept changing');
    png = next;
  }
  await setWidth(driver, width);
  return png;
}

const now = () => Math.floor(Date.now() / 1000);

// What the looks ask of the simulated service: the Chromium pictures' entries (look.test.js).
const PENDING = [
  { id: 'q1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
  { id: 'q2', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026.pkg' },
];
const MAIL_ALERTS = [
  {
    id: 'm1', threat: 'Html.Phishing.Invoice', client: 'Mail', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/Messages/20001.emlx',
    mail: { from: 'billing@example.test', subject: 'Invoice overdue', attachment: 'invoice.html' },
  },
  {
    id: 'm2', threat: 'Trojan.Downloader.Macro', client: 'Thunderbird',
    path: '/Users/ana/Library/Thunderbird/Profiles/default-release/ImapMail/imap.example.test/INBOX',
    mail: { from: 'quarterly-reports@accounting.example.test', subject: 'Re: the figures you asked for, with the spreadsheet attached', attachment: 'figures-2026-Q1-final.xlsm' },
  },
];
const SCAN = {
  target: '@target.downloads', total: 4810, done: 1733, found: 1,
  current: '/Users/ana/Downloads/archive/photos-2025/very/deep/folder/structure/IMG_20250712_181530_long_file_name.heic',
};

// What the history shows besides the service's own start: entries of every kind, long paths,
// two files in quarantine. Told to the service once; the two schemes' runs share it.
let historyTold = false;
function tellHistory() {
  if (historyTold) return;
  historyTold = true;
  const t = now();
  for (const e of [
    { kind: 'error', code: 'ev.watch_failed_fda', args: { path: '/Users/ana/Library/Safari', error: 'Operation not permitted (os error 1)' } },
    { kind: 'volume', code: 'ev.volume_scanned', args: { path: '/Volumes/USB-STICK', n: '0' } },
    { kind: 'mail', code: 'ev.mail_detection', args: { threat: 'Phish.Invoice', from: 'billing@example.test', subject: 'Your invoice', attachment: 'invoice.pdf.exe', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/1234.emlx' } },
    { kind: 'detection', code: 'ev.detection', args: { threat: 'Trojan.MacOS.Agent.Generic', path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026-final-version.pkg' } },
  ]) simOrder({ order: 'event_add', time: t - 60, ...e });
  simOrder({ order: 'quarantine_add', threat: 'Trojan.MacOS.Agent.Generic', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026-final-version.pkg', quarantined_at: t - 60 });
}

// Shows the dashboard in a look (the hero's class) with its score details open.
async function dashboard(driver, look) {
  await showPage(driver, 'dashboard', press);
  await redraw(driver);
  await waitFor(`the ${look} look`, async () => (await driver.executeScript(`return document.getElementById('hero').className`)) === `hero ${look}`);
  if ((await shown(driver, '#factors'))[0].visible === false) await press(driver, '#score-details');
}

// The views in the order of the Chromium pictures, each with what it tells the service first
// (`told`) and after (`untold`) and how it is brought up (again after a change of language).
const VIEWS = [
  { name: 'dashboard-ok', show: (driver) => dashboard(driver, 'ok') },
  {
    name: 'dashboard-paused',
    told: () => simOrder({ order: 'state_set', set: { paused_until: now() + 42 * 60 } }),
    untold: () => simOrder({ order: 'state_set', set: { paused_until: null } }),
    show: (driver) => dashboard(driver, 'paused'),
  },
  {
    name: 'dashboard-attention',
    told: () => {
      PENDING.forEach((e) => simOrder({ order: 'pending_add', ...e }));
      MAIL_ALERTS.forEach((a, i) => simOrder({ order: 'alert_add', time: now() - 300 - 3700 * i, ...a }));
    },
    untold: () => simOrder({ order: 'clear', what: ['pending', 'alerts'] }),
    show: async (driver) => {
      await dashboard(driver, 'attention');
      await driver.executeScript(`say(t('ui.checking_updates'))`);
    },
  },
  {
    name: 'dashboard-off',
    told: () => simOrder({ order: 'behave', kind: 'fail', cmd: 'status', times: 0 }),
    untold: () => simOrder({ order: 'clear', what: ['behaviours'] }),
    show: (driver) => dashboard(driver, 'off'),
  },
  { name: 'scan-idle', show: (driver) => showPage(driver, 'scan', press) },
  {
    name: 'scan-running',
    told: () => simOrder({ order: 'status_set', set: { scan: { ...SCAN, started: now() - 50 } } }),
    untold: () => simOrder({ order: 'clear', what: ['status'] }),
    show: async (driver) => {
      await showPage(driver, 'scan', press);
      await redraw(driver);
      await waitFor('the running scan', async () => (await shown(driver, '#scan-section'))[0].visible);
      await driver.executeScript(`say(reply({ code: 'ev.scan_started', args: { target: '@target.downloads' } }))`);
    },
  },
  {
    name: 'cleaner',
    show: async (driver) => {
      await showPage(driver, 'cleaner', press);
      await driver.executeScript(`document.getElementById('cl-summary').textContent = '';`);
      await press(driver, '#cl-analyze');
      await waitFor('the analysis', async () => (await shown(driver, '#cl-summary .okmark')).length === 1, 60000);
    },
  },
  ...[['startup', 'st-list'], ['apps', 'app-list'], ['large', 'large-list'], ['ext', 'ext-list']].map(([tool, list]) => ({
    name: `tools-${tool}`,
    show: async (driver) => { await showPage(driver, 'tools', press); await showTool(driver, tool, list, press); },
  })),
  ...['events', 'quarantine'].map((tab) => ({
    name: `history-${tab}`,
    told: tellHistory,
    show: async (driver) => {
      await showPage(driver, 'history', press);
      await press(driver, `#page-history button[data-tab="${tab}"]`);
      await redraw(driver);
    },
  })),
  { name: 'settings', show: (driver) => showPage(driver, 'settings', press) },
];

async function pictures(driver, look) {
  for (const lang of LOOK.langs) {
    await setLang(driver, lang);
    for (const view of VIEWS) {
      if (view.told) view.told();
      await setWidth(driver, 900);
      await view.show(driver);
      for (const width of LOOK.widths) {
        await setWidth(driver, width);
        writeFileSync(path.join(process.env.E2E_ARTIFACTS, `window-${view.name}-${lang}-${width}-${look}.png`), await wholeView(driver, width), 'base64');
      }
      if (view.untold) view.untold();
      await redraw(driver);
      await driver.executeScript(`say('')`);
    }
  }
  await setLang(driver, 'en');
  await setWidth(driver, 900);
}

// Presses Tab from the top of the page until focus comes round again; what each stop showed.
// `held`: as when Tab is held down and repeats, the page sees each key go down and none come up
// (the driver presses no key twice without letting it go, so its key-ups are kept from the page).
async function tabStops(driver, { held = false } = {}) {
  await driver.executeScript(`document.activeElement && document.activeElement.blur();
    window.__holdTab = (e) => { if (e.key === 'Tab') e.stopImmediatePropagation(); };
    if (arguments[0]) window.addEventListener('keyup', window.__holdTab, true);`, held);
  const seen = [];
  try {
    for (let i = 0; i < 60; i++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      const stop = await driver.executeScript(`${focusRing.toString()}\nreturn focusRing();`);
      if (stop == null) continue;
      if (seen.length > 0 && stop.name === seen[0].name) break;
      seen.push(stop);
    }
  } finally {
    await driver.executeScript(`window.removeEventListener('keyup', window.__holdTab, true);`);
  }
  return seen;
}

for (const scheme of ['light', 'dark']) {
  describe(`the real window, ${scheme}`, { skip: PICTURES && 'pictures only' }, () => {
    let service;
    let driver;
    before(async () => {
      if (scheme === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
      service = await startDriver();
      driver = await openApp(service);
      delete process.env.GTK_THEME;
      assert.equal(await driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches`), scheme === 'dark');
      await waitFor('the first status', async () => (await driver.executeScript('return status != null')));
    });
    after(() => closeAll(driver, service));

    test('every control reached with Tab has the page\'s focus ring, 3:1 against what surrounds it', async () => {
      const faults = [];
      let count = 0;
      for (const name of PAGES) {
        await showPage(driver, name);
        for (const stop of await tabStops(driver)) {
          count += 1;
          if (stop.style !== 'solid' || stop.width < 2) faults.push(`${name} ${stop.name}: ${stop.width} px ${stop.style}`);
          if (stop.contrast < 3) faults.push(`${name} ${stop.name}: ${stop.contrast}:1`);
        }
      }
      assert.ok(count > 25, `only ${count} stops`);
      assert.deepEqual(faults, []);
    });

    // WebKit draws no ring for focus that script moves after a click; the arrow keys of a list of
    // tabs move focus by script.
    test('after a click on a tab, the tab an arrow key moves to shows the focus ring', async () => {
      const cases = [
        { page: 'dashboard', click: '.nav [data-page="dashboard"]', key: Key.ARROW_DOWN, next: 'scan' },
        { page: 'tools', click: '[data-tool="startup"]', key: Key.ARROW_RIGHT, next: 'apps' },
        { page: 'history', click: '[data-tab="events"]', key: Key.ARROW_RIGHT, next: 'quarantine' },
      ];
      const faults = [];
      for (const c of cases) {
        await showPage(driver, c.page);
        await driver.findElement(By.css(c.click)).click();
        await driver.actions().sendKeys(c.key).perform();
        const stop = await driver.executeScript(`${focusRing.toString()}\nreturn focusRing();`);
        assert.ok(stop != null && stop.name.startsWith(c.next), `${c.click}: focus on ${stop && stop.name}`);
        if (stop.style !== 'solid' || stop.width < 2) faults.push(`${c.click} then an arrow: ${stop.width} px ${stop.style}`);
        if (stop.contrast < 3) faults.push(`${c.click} then an arrow: ${stop.contrast}:1`);
      }
      await showPage(driver, 'dashboard');
      assert.deepEqual(faults, []);
    });

    test('the search placeholder reads 4.5:1 or more against its box', async () => {
      const copy = await driver.executeScript(`${placeholderCopy.toString()}\nreturn placeholderCopy();`);
      const png = await capture(driver);
      await driver.executeScript(`document.getElementById('placeholder-copy').remove();`);
      const contrast = await driver.executeAsyncScript(`${inkContrast.toString()}
        const done = arguments[arguments.length - 1];
        inkContrast(arguments[0], arguments[1]).then(done, (e) => done(String(e)));`, png, copy);
      assert.ok(contrast >= 4.5, `${contrast}:1`);
    });

    if (scheme === 'dark') return;

    test('where no blur is drawn, the status line is opaque with an edge above it', async () => {
      await showPage(driver, 'dashboard');
      await driver.executeScript(`say('Checking for updates…')`);
      const got = await driver.executeScript(`const cs = getComputedStyle(document.getElementById('action-msg'));
        return { composited: matchMedia('(-webkit-transform-3d)').matches, background: cs.backgroundColor, body: getComputedStyle(document.body).backgroundColor, edge: cs.borderTopWidth + ' ' + cs.borderTopStyle };`);
      assert.deepEqual(got, { composited: false, background: got.body, body: got.body, edge: '1px solid' });
      await driver.executeScript(`say('')`);
    });

    // A control already in the viewport but behind the status line is not scrolled by the engine
    // unless the page keeps room for the line: the window's height decides where the tiles fall.
    test('a control reached with Tab is scrolled clear of the status line, Tab pressed or held', async () => {
      await showPage(driver, 'dashboard');
      const faults = [];
      for (const held of [false, true]) {
        for (let height = 480; height <= 720; height += 10) {
          await driver.manage().window().setRect({ width: 900, height });
          await waitFor(`a window ${height} px high`, async () => (await driver.executeScript('return window.innerHeight')) === height);
          await driver.executeScript(`document.querySelector('.content').scrollTop = 0; say('Checking for updates…');`);
          const stops = await tabStops(driver, { held });
          assert.ok(stops.some((s) => s.goto === 'cleaner'), 'Tab reaches the cleaner tile');
          faults.push(...stops.filter((s) => !s.side && s.under > 0.5).map((s) => `${held ? 'held' : 'pressed'}, ${height} px: ${s.name} ${Math.round(s.under)} px under`));
        }
      }
      await driver.executeScript(`say('')`);
      await setWidth(driver, 900);
      assert.deepEqual(faults, []);
    });

    test('the language select is drawn in the page\'s style, as high as the buttons', async () => {
      await showPage(driver, 'settings');
      const got = await driver.executeScript(`const s = document.getElementById('lang'); const b = document.querySelector('#page-settings .update');
        const cs = getComputedStyle(s); const bs = getComputedStyle(b);
        return { appearance: cs.appearance, face: cs.backgroundColor === bs.backgroundColor, border: cs.borderTopColor === bs.borderTopColor,
          arrow: cs.backgroundImage.startsWith('url("data:image/svg+xml'), height: Math.round(s.getBoundingClientRect().height), button: Math.round(b.getBoundingClientRect().height) };`);
      assert.deepEqual(got, { appearance: 'none', face: true, border: true, arrow: true, height: got.button, button: got.button });
    });

    test('an application row keeps its shape: one size column, arming changes no row', async () => {
      await showPage(driver, 'tools');
      await showTool(driver, 'apps', 'app-list');
      const shape = () => driver.executeScript(`return [...document.querySelectorAll('#app-list > li')].map((li) => ({
        height: Math.round(li.getBoundingClientRect().height), size: Math.round(li.querySelector('.size').getBoundingClientRect().right) }))`);
      for (const width of [640, 900]) {
        await setWidth(driver, width);
        const was = await shape();
        assert.equal(new Set(was.map((r) => r.size)).size, 1, `${width} px: the sizes stand in one column: ${JSON.stringify(was)}`);
        const css = '#app-list > li:nth-child(1) [data-uninstall]';
        await click(driver, css);
        await waitText(driver, css, text('en', 'tools.confirm_uninstall'));
        assert.deepEqual(await shape(), was, `${width} px: arming changed a row`);
        await waitText(driver, css, text('en', 'tools.uninstall_btn'), 15000);
      }
      await setWidth(driver, 900);
    });

    // The buttons that a first click arms: the page that shows each (and its tab), the button and
    // the key of its own text, by which its row is known to be drawn in the language.
    const ARMABLE = [
      ['dashboard', null, '#pending li:nth-child(1) [data-decide="allow"]', 'ui.allow'],
      ['dashboard', null, '#pending li:nth-child(2) [data-decide="delete"]', 'ui.delete'],
      ['history', '[data-tab="quarantine"]', '#quarantine li:nth-child(1) [data-decide="allow"]', 'ui.restore'],
      ['history', '[data-tab="quarantine"]', '#quarantine li:nth-child(1) [data-decide="delete"]', 'ui.delete'],
      ['tools', '[data-tool="large"]', '#large-list li:nth-child(1) [data-trash]', 'tools.trash'],
      ['tools', '[data-tool="apps"]', '#app-list li:nth-child(1) [data-uninstall]', 'tools.uninstall_btn'],
      ['cleaner', null, '#cl-run', 'clean.run'],
    ];

    // Runs `visit(lang, width)` in every language at 640 and 900 px, with the applications and large
    // files listed once; then clears what the test put into the service and puts back English at
    // 900 px.
    async function acrossRowLanguages(visit) {
      try {
        await showPage(driver, 'tools');
        await showTool(driver, 'apps', 'app-list');
        await showTool(driver, 'large', 'large-list');
        for (const { code: lang } of LANGUAGES) {
          await setLang(driver, lang);
          for (const width of [640, 900]) {
            await setWidth(driver, width);
            await visit(lang, width);
          }
        }
      } finally {
        simOrder({ order: 'clear', what: ['pending', 'quarantine'] });
        await setLang(driver, 'en');
        await setWidth(driver, 900);
      }
    }
    // A list's page, and its tab when it has one.
    const showRows = (pg, tab) => driver.executeScript('showPage(arguments[0]); if (arguments[1]) document.querySelector(arguments[1]).click();', pg, tab);

    test('arming a button moves nothing: its row, its card and every button of the row keep their place and size, in every language at 640 and 900 px', async () => {
      const downloads = path.join(HOME, 'Downloads');
      simOrder({ order: 'pending_add', threat: 'EICAR-Test-File', original_path: path.join(downloads, 'eicar.com') });
      simOrder({ order: 'pending_add', threat: 'Trojan.MacOS.Agent', original_path: path.join(downloads, 'installer-with-a-rather-long-name-2026.pkg') });
      simOrder({ order: 'quarantine_add', threat: 'Adware.Fixture', original_path: path.join(downloads, 'setup.dmg') });
      const faults = [];
      await acrossRowLanguages(async (lang, width) => {
        for (const [pg, tab, css, key] of ARMABLE) {
          await showRows(pg, tab);
          await waitText(driver, css, text(lang, key));
          const got = await driver.executeScript(`return (${armingShapes})(arguments[0])`, css);
          const where = `${lang} ${width} px ${css}`;
          if (!got.armed) faults.push(`${where}: the first click did not arm it`);
          if (JSON.stringify(got.after) !== JSON.stringify(got.before)) faults.push(`${where}: ${JSON.stringify(got.before)} became ${JSON.stringify(got.after)}`);
        }
      });
      assert.deepEqual(faults, []);
    });

    // The lists whose rows hold a path beside buttons: the page that shows each (and its tab), and
    // the key of a button's text, by which its rows are known to be drawn in the language.
    const PATH_ROWS = [
      ['dashboard', null, 'pending', 'ui.allow'],
      ['history', '[data-tab="quarantine"]', 'quarantine', 'ui.restore'],
      ['tools', '[data-tool="large"]', 'large-list', 'tools.reveal'],
      ['tools', '[data-tool="apps"]', 'app-list', 'tools.uninstall_btn'],
    ];

    test('a row\'s path keeps at least half of its row, its buttons beside it or under it, in every language at 640 and 900 px', async () => {
      const downloads = path.join(HOME, 'Downloads');
      simOrder({ order: 'pending_add', threat: 'Trojan.MacOS.Agent', original_path: path.join(downloads, 'installer-with-a-rather-long-name-2026.pkg') });
      simOrder({ order: 'quarantine_add', threat: 'Adware.Fixture', original_path: path.join(downloads, 'setup.dmg') });
      const faults = [];
      await acrossRowLanguages(async (lang, width) => {
        for (const [pg, tab, list, key] of PATH_ROWS) {
          await showRows(pg, tab);
          await waitText(driver, `#${list} > li:first-child .btns button`, text(lang, key));
          const rows = await driver.executeScript(`return (${rowShares})(arguments[0], '.path')`, list);
          rows.forEach((row, i) => {
            if (row.share < 0.5) faults.push(`${lang} ${width} px #${list} row ${i + 1}: the path keeps ${row.share} of its row, the buttons ${row.beside ? 'beside' : 'under'} it`);
          });
        }
      });
      assert.deepEqual(faults, []);
    });

    test('an e-mail alert\'s message keeps most of its row, its button beside it or under it, in every language and width', async () => {
      simOrder({ order: 'alert_add', threat: 'Trojan.Downloader', client: 'Mail',
        mail: { from: 'billing@invoices.example', subject: 'Your invoice for March is ready', attachment: 'invoice-2026-03.zip' } });
      const faults = [];
      try {
        await showPage(driver, 'dashboard');
        for (const { code: lang } of LANGUAGES) {
          await setLang(driver, lang);
          await waitText(driver, '#mail-alerts [data-dismiss]', text(lang, 'ui.dismiss'));
          for (const width of [640, 760, 860, 900, 1100, 1280]) {
            await setWidth(driver, width);
            for (const row of await driver.executeScript(`return (${rowShares})('mail-alerts', '.main')`)) {
              if (row.share < 2 / 3) faults.push(`${lang} ${width} px: the message keeps ${row.share} of its row, the button ${row.beside ? 'beside' : 'under'} it`);
            }
          }
        }
      } finally {
        simOrder({ order: 'clear', what: ['alerts'] });
        await setLang(driver, 'en');
        await setWidth(driver, 900);
      }
      assert.deepEqual(faults, []);
    });

    test('tabs stay inside their row and keep their full side padding while it has room, and every name stays clear of its tab\'s focus ring', async () => {
      const faults = [];
      try {
        await showPage(driver, 'tools');
        // The ring shows for focus given after a key press.
        await driver.actions().sendKeys(Key.TAB).perform();
        for (const { code: lang } of LANGUAGES) {
          await setLang(driver, lang);
          for (const width of [640, 700, 760, 900]) {
            await setWidth(driver, width);
            for (const [pg, attr, names] of [['tools', 'data-tool', ['startup', 'apps', 'large', 'ext']], ['history', 'data-tab', ['events', 'quarantine']]]) {
              for (const name of names) {
                const row = await driver.executeScript(`showPage(arguments[0]); document.querySelector(arguments[1]).click();
                  return (${tabClearances})(arguments[2], 12);`, pg, `[${attr}="${name}"]`, `#page-${pg} .tabs`);
                faults.push(...tabFaults(row, `${lang} ${width} px, ${name} chosen`));
              }
            }
          }
        }
      } finally {
        await setLang(driver, 'en');
        await setWidth(driver, 900);
      }
      assert.deepEqual(faults, []);
    });

    test('a long application name is cut before its version, which stays whole, and the whole line shows as a tooltip', async () => {
      await showPage(driver, 'tools');
      await showTool(driver, 'apps', 'app-list');
      for (const width of [640, 900, 1280]) {
        await setWidth(driver, width);
        const lines = await driver.executeScript(`return (${titleLines})('app-list')`);
        const line = lines.find((l) => l.text.startsWith(LONG_APP));
        assert.deepEqual(line, { text: `${LONG_APP} 12.4.1`, tip: `${LONG_APP} 12.4.1`, nameCut: true, version: true }, `${width} px`);
      }
      await setWidth(driver, 900);
    });

    test('every box of the cleaner\'s list stands at least 24 px from the next, each in a row at least 24 px high', async () => {
      const faults = [];
      try {
        await showPage(driver, 'cleaner');
        for (const lang of ['en', 'de', 'ru', 'hu']) {
          await setLang(driver, lang);
          await waitText(driver, '#cl-list .cl-group', text(lang, 'clean.group.system'));
          for (const width of [640, 900, 1280]) {
            await setWidth(driver, width);
            const boxes = await driver.executeScript(`return (${cleanerBoxes})()`);
            assert.ok(boxes.length > 3, `${lang} ${width} px: ${boxes.length} boxes`);
            for (const b of boxes) {
              if (b.apart !== null && b.apart < 24) faults.push(`${lang} ${width} px: ${b.name} ${b.apart} px from the next box`);
              if (b.row < 24) faults.push(`${lang} ${width} px: ${b.name} in a row ${b.row} px high`);
            }
          }
        }
      } finally {
        await setLang(driver, 'en');
        await setWidth(driver, 900);
      }
      assert.deepEqual(faults, []);
    });

    // The cleaner here runs as root, which nothing refuses: rows of refused items and the Full Disk
    // Access row are drawn as the view draws them, below the analysis's own rows.
    test('the cleaner\'s Full Disk Access button stays in view at the foot of its card while the rows above it scroll', async () => {
      try {
        await showPage(driver, 'cleaner');
        await setLang(driver, 'hu');
        await driver.executeScript(`document.getElementById('cl-summary').textContent = '';`);
        await click(driver, '#cl-analyze');
        await waitFor('the analysis', async () => (await shown(driver, '#cl-summary .okmark')).length === 1, 60000);
        await driver.executeScript(`const body = document.getElementById('cl-table');
          const refused = '<tr><td><div class="cl-name"><span>' + t('clean.app.system') + ' — ' + t('clean.what.logs') + '</span></div></td>'
            + '<td colspan="2" class="num warn"><div>' + t('clean.denied') + '</div></td></tr>';
          body.insertAdjacentHTML('beforeend', refused.repeat(12) + '<tr><td colspan="3" class="muted cl-fda"><div><span>' + t('clean.fda_hint')
            + '</span><button data-settings="x">' + t('set.open') + '</button></div></td></tr>');`);
        for (const width of [640, 900, 1280]) {
          await setWidth(driver, width);
          for (const at of ['start', 'end']) {
            const got = await driver.executeScript(`const card = document.querySelector('.cl-result');
              card.scrollTop = arguments[0] === 'start' ? 0 : card.scrollHeight;
              const c = card.getBoundingClientRect();
              const b = document.querySelector('#cl-table [data-settings]').getBoundingClientRect();
              return { scrolls: card.scrollHeight > card.clientHeight, inside: b.top >= c.top + card.clientTop && b.bottom <= c.top + card.clientTop + card.clientHeight };`, at);
            assert.deepEqual(got, { scrolls: true, inside: true }, `${width} px, the card scrolled to its ${at}`);
          }
        }
      } finally {
        await driver.executeScript(`document.getElementById('cl-table').textContent = '';`);
        await setLang(driver, 'en');
        await setWidth(driver, 900);
      }
    });

    test('a press anywhere on the details button reaches it, also where the gauge\'s drawing reaches over it', async () => {
      await showPage(driver, 'dashboard');
      for (const width of [640, 900, 1280]) {
        await setWidth(driver, width);
        await driver.executeScript(`document.getElementById('score-details').scrollIntoView({ block: 'center' })`);
        assert.deepEqual(await driver.executeScript(`return (${pressMisses})('#score-details')`), [], `${width} px`);
      }
      await setWidth(driver, 900);
      // A real press 2 px below the button's top edge opens the list, a second one closes it.
      const details = await driver.findElement(By.css('#score-details'));
      const { height } = await details.getRect();
      for (const open of [true, false]) {
        await driver.actions().move({ origin: details, x: 0, y: -Math.floor(height / 2) + 2 }).click().perform();
        await waitFor('the factor list', async () => (await shown(driver, '#factors'))[0].visible === open);
      }
    });

    test('the scan and cleaner progress bars are named by what progresses', async () => {
      simOrder({ order: 'scan_config', rate: 0 });
      try {
        await showPage(driver, 'scan');
        await click(driver, '#scan-full');
        // Counted and standing still (the scan goes nowhere), so the line no longer changes.
        const progress = await waitFor('the scan\'s count', () => driver.executeScript(`return status != null && status.scan != null
          && status.scan.total > 0 && !document.getElementById('scan-bar').closest('[hidden]') && document.getElementById('scan-text').textContent`));
        assert.equal(progress, text('en', 'ui.scan_progress', { target: text('en', 'target.full'), done: 0, total: (4800).toLocaleString('en') }));
        assert.equal(await driver.findElement(By.css('#scan-bar')).getAccessibleName(), progress);
        await click(driver, '#scan-stop');
        await waitFor('the scan to end', async () => !(await shown(driver, '#scan-bar'))[0].visible);
      } finally {
        simOrder({ order: 'scan_config', rate: 200 });
        // The scan's replies leave the status line, which would lie over what later tests press.
        await driver.executeScript(`say('')`);
      }
      await showPage(driver, 'cleaner');
      assert.equal(await driver.findElement(By.css('#cl-bar')).getAccessibleName(), text('en', 'nav.cleaner'));
    });

    test('assistive technology: the e-mail switch has its name, the tools tabs their selected state and arrow keys', async () => {
      await showPage(driver, 'dashboard');
      assert.equal(await driver.findElement(By.css('#mail-section .mail-toggle')).getAccessibleName(), text('en', 'act.mail_protection'));
      await showPage(driver, 'tools');
      await driver.findElement(By.css('[data-tool="startup"]')).click();
      const state = () => driver.executeScript(`return [...document.querySelectorAll('[data-tool]')].map((t) => t.getAttribute('aria-selected') + ' ' + t.tabIndex)`);
      assert.deepEqual(await state(), ['true 0', 'false -1', 'false -1', 'false -1']);
      await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
      await waitFor('the next tab', async () => (await state())[1] === 'true 0');
      assert.equal(await driver.executeScript('return document.activeElement.dataset.tool'), 'apps');
    });

    // What the look run's pictures rest on in this engine and this window.
    test('a picture takes in the whole view, higher than the screen, laid out for its width, once it has stopped moving', async () => {
      const size = (png) => { const b = Buffer.from(png, 'base64'); return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) }; };
      // A view's height is read once the page has drawn at the width (a picture makes it draw).
      const heightAt = async (width) => {
        await setWidth(driver, width);
        await capture(driver);
        return driver.executeScript(`return document.querySelector('.content').scrollHeight`);
      };
      await setWidth(driver, 640);
      await dashboard(driver, 'ok');
      const dash = await heightAt(640);
      assert.ok(dash > await driver.executeScript('return screen.height'), `the view (${dash} px) is higher than the screen`);
      assert.deepEqual(size(await wholeView(driver, 640)), { width: 640, height: dash });
      assert.deepEqual(await driver.executeScript('return [innerWidth, innerHeight]'), [640, 660], 'the window\'s size is put back');

      // The cleaner's list goes above its results at 640 px: the picture there follows one the
      // page last drew at 900 px. At 900 px the bar is moved on just before the picture, which
      // must then be the view with every transition off.
      await showPage(driver, 'cleaner');
      const cleaner = await heightAt(640);
      assert.ok(cleaner > await heightAt(900), `the cleaner (${cleaner} px at 640 px) is higher in one column`);
      await driver.executeScript(`document.getElementById('cl-bar').value = 0;`);
      await stillness(driver);
      await driver.executeScript(`document.getElementById('cl-bar').value = 100;`);
      const png = await wholeView(driver, 900);
      await driver.executeScript(`const s = document.createElement('style'); s.id = 'e2e-still';
        s.textContent = '*, *::before, *::after, progress::-webkit-progress-value { transition: none !important; }';
        document.head.append(s);`);
      await setSize(driver, 900, size(png).height);
      const still = await capture(driver);
      await driver.executeScript(`document.getElementById('e2e-still').remove();`);
      assert.ok(png === still, 'the picture is the view with every transition ended');
      await setWidth(driver, 900);
      await capture(driver);
      await setWidth(driver, 640);
      assert.deepEqual(size(await wholeView(driver, 640)), { width: 640, height: cleaner });
      await setWidth(driver, 900);
    });
  });
}

// Both schemes at the text scale the page is made for, and the light one at the desktop's larger
// text (GDK_DPI_SCALE), which the web view zooms the page by: named ...-light-text1.5.
describe('pictures of the real window', { skip: !PICTURES && 'pictures only: E2E_PICTURES=1' }, () => {
  for (const [scheme, textScale] of [['light', 1], ['dark', 1], ['light', 1.5]]) {
    const look = textScale === 1 ? scheme : `${scheme}-text${textScale}`;
    test(look, async () => {
      if (scheme === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
      else delete process.env.GTK_THEME;
      if (textScale !== 1) process.env.GDK_DPI_SCALE = String(textScale);
      const service = await startDriver();
      let driver;
      try {
        driver = await openApp(service);
        const dark = await driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches`);
        if (dark !== (scheme === 'dark')) throw new Error(`the page is not in the ${scheme} scheme`);
        scale = textScale;
        await pictures(driver, look);
      } finally {
        scale = 1;
        if (driver) await closeApp(driver);
        await service.stop();
        delete process.env.GTK_THEME;
        delete process.env.GDK_DPI_SCALE;
      }
    });
  }
});
