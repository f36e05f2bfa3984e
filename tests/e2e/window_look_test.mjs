// The real window as users see it: WebKitGTK drawing without hardware acceleration, under Xvfb.
// What this engine draws differently is measured here: the status line where no backdrop blur is
// drawn, the focus ring, the language select, the rows of the applications list, the names and
// keys of assistive technology. With E2E_PICTURES=1 (scripts/test look) it takes pictures of the
// main views in the look run's languages, widths and both schemes (a dark GTK theme gives the page
// the dark scheme) into E2E_ARTIFACTS, named window-<view>-<lang>-<width>-<scheme>.png.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { closeAll, closeApp, invoke, openApp, startDriver, waitFor } from './lib/app.mjs';
import { put, sparse } from './lib/fixture_files.mjs';
import { By, click, screenshot, shown, text, waitText } from './lib/journey.mjs';
import { focusRing } from '../page/focus_ring.js';

const PICTURES = process.env.E2E_PICTURES === '1';
const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');

// The look run's matrix (tests/page/harness.js holds the same for the Chromium pictures).
const LOOK = { langs: ['en', 'de', 'ru', 'hu', 'pl'], widths: [640, 900, 1280] };

const plist = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
${body}
</dict>
</plist>
`;

// A home and a system root with something in every list: applications (one with leftovers),
// startup items, large files and a cache for the cleaner.
put(path.join(ROOT, 'Applications', 'Photo Editor.app', 'Contents', 'Info.plist'), plist(
  '<key>CFBundleIdentifier</key><string>com.pixel.photoeditor</string><key>CFBundleShortVersionString</key><string>3.2</string>'));
put(path.join(ROOT, 'Applications', 'Photo Editor.app', 'Contents', 'MacOS', 'editor'), Buffer.alloc(300000, 1));
put(path.join(HOME, 'Library', 'Application Support', 'Photo Editor', 'settings.json'), '{}');
put(path.join(ROOT, 'Applications', 'Notes Lite.app', 'Contents', 'Info.plist'), plist(
  '<key>CFBundleIdentifier</key><string>org.example.notes</string>'));
for (const label of ['org.example.agent', 'org.example.sneaky']) {
  put(path.join(HOME, 'Library', 'LaunchAgents', `${label}.plist`), plist(`<key>Label</key><string>${label}</string>
<key>ProgramArguments</key><array><string>${label === 'org.example.agent' ? '/bin/true' : '/Users/Shared/.hidden/updater'}</string></array>`));
}
sparse(path.join(HOME, 'Movies', 'holiday-2025-with-a-rather-long-file-name-for-the-row.mov'), 80_000_000);
sparse(path.join(HOME, 'Documents', 'disk image.iso'), 60_000_000);
put(path.join(HOME, 'Library', 'Caches', 'com.example.cachy', 'a.bin'), Buffer.alloc(250000, 7));
process.env.VOND_SYSTEM_ROOT = ROOT;
process.env.TMPDIR = path.join(process.env.E2E_TMP, 'tmpdir');
mkdirSync(process.env.TMPDIR, { recursive: true });

async function setWidth(driver, width) {
  await driver.manage().window().setRect({ width, height: 660 });
  await waitFor(`a window ${width} px wide`, async () => (await driver.executeScript('return window.innerWidth')) === width);
}

async function setLang(driver, lang) {
  const r = await invoke(driver, 'set_lang', { code: lang });
  if (!r.ok) throw new Error(r.error);
  await waitFor(`the page in ${lang}`, async () => (await driver.executeScript('return document.documentElement.lang')) === lang);
}

// Shows a page through its side button and waits until what it fetched is drawn.
async function showPage(driver, name) {
  await click(driver, `.side button[data-page="${name}"]`);
  await waitFor(`the ${name} page`, async () => (await shown(driver, `#page-${name}`))[0].visible);
}

async function showTool(driver, tool, list) {
  await click(driver, `#page-tools button[data-tool="${tool}"]`);
  await waitFor(`the ${tool} list`, async () => {
    const rows = await shown(driver, `#${list} > li`);
    return rows.length > 0 && rows.every((r) => !r.text.includes('…') && !r.text.includes('...'));
  }, 60000);
}

// The views, each brought up (again after a change of language) by its function.
const VIEWS = [
  ['dashboard', async (driver) => {
    await showPage(driver, 'dashboard');
    // The status line over text that scrolls beneath it.
    await driver.executeScript(`document.querySelector('.content').scrollTop = 120; say(t('ui.checking_updates'));`);
  }],
  ['scan', (driver) => showPage(driver, 'scan')],
  ['cleaner', async (driver) => {
    await showPage(driver, 'cleaner');
    await driver.executeScript(`document.getElementById('cl-summary').textContent = '';`);
    await click(driver, '#cl-analyze');
    await waitFor('the analysis', async () => (await shown(driver, '#cl-summary .okmark')).length === 1, 60000);
  }],
  ['tools-apps', async (driver) => { await showPage(driver, 'tools'); await showTool(driver, 'apps', 'app-list'); }],
  ['tools-large', async (driver) => { await showPage(driver, 'tools'); await showTool(driver, 'large', 'large-list'); }],
  ['history', (driver) => showPage(driver, 'history')],
  ['settings', (driver) => showPage(driver, 'settings')],
];

async function pictures(driver, scheme) {
  for (const lang of LOOK.langs) {
    await setLang(driver, lang);
    for (const [view, show] of VIEWS) {
      await setWidth(driver, 900);
      await show(driver);
      for (const width of LOOK.widths) {
        await setWidth(driver, width);
        await screenshot(driver, `window-${view}-${lang}-${width}-${scheme}`);
      }
      await driver.executeScript(`document.querySelector('.content').scrollTop = 0; say('');`);
    }
  }
  await setLang(driver, 'en');
  await setWidth(driver, 900);
}

// Presses Tab from the top of the page until focus comes round again; what each stop showed.
async function tabStops(driver) {
  await driver.executeScript('document.activeElement && document.activeElement.blur()');
  const seen = [];
  for (let i = 0; i < 60; i++) {
    await driver.actions().sendKeys(Key.TAB).perform();
    const stop = await driver.executeScript(`${focusRing.toString()}\nreturn focusRing();`);
    if (stop == null) continue;
    if (seen.length > 0 && stop.name === seen[0].name) break;
    seen.push(stop);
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
      for (const name of ['dashboard', 'scan', 'cleaner', 'tools', 'history', 'settings']) {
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
    test('a control reached with Tab is scrolled clear of the status line', async () => {
      await showPage(driver, 'dashboard');
      const faults = [];
      for (let height = 480; height <= 720; height += 10) {
        await driver.manage().window().setRect({ width: 900, height });
        await waitFor(`a window ${height} px high`, async () => (await driver.executeScript('return window.innerHeight')) === height);
        await driver.executeScript(`document.querySelector('.content').scrollTop = 0; say('Checking for updates…');`);
        const stops = await tabStops(driver);
        assert.ok(stops.some((s) => s.goto === 'cleaner'), 'Tab reaches the cleaner tile');
        faults.push(...stops.filter((s) => !s.side && s.under > 0.5).map((s) => `${height} px: ${s.name} ${Math.round(s.under)} px under`));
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
  });
}

describe('pictures of the real window', { skip: !PICTURES && 'pictures only: E2E_PICTURES=1' }, () => {
  for (const scheme of ['light', 'dark']) {
    test(`${scheme}`, async () => {
      if (scheme === 'dark') process.env.GTK_THEME = 'Adwaita:dark';
      else delete process.env.GTK_THEME;
      const service = await startDriver();
      let driver;
      try {
        driver = await openApp(service);
        const dark = await driver.executeScript(`return matchMedia('(prefers-color-scheme: dark)').matches`);
        if (dark !== (scheme === 'dark')) throw new Error(`the page is not in the ${scheme} scheme`);
        await pictures(driver, scheme);
      } finally {
        if (driver) await closeApp(driver);
        await service.stop();
        delete process.env.GTK_THEME;
      }
    });
  }
});
