// The real window at the desktop's larger text, which WebKitGTK draws by zooming the page: the
// window keeps the page at least as large as it is made for (640 × 480 of the page's px) and opens
// with it as large as the screen allows up to its own size, whether the scale is set before the
// program starts (GDK_DPI_SCALE) or changes while it runs (an XSETTINGS manager's Xft/DPI); and at
// the scales a desktop offers for large text every page fits in the long languages, measured as
// the Chromium tests measure (tests/page/measures.js).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { closeAll, openApp, simOrder, startDriver, waitFor } from './lib/app.mjs';
import { furnish } from './lib/tool_fixture.mjs';
import { drawn, pageClick, setLang, setSize, showPage, showTool } from './lib/journey.mjs';
import { CONTROLS_FIT, layoutFaults, tabClearances, tabFaults } from '../page/measures.js';
import { PAGES } from '../page/pages.js';

furnish(path.join(process.env.E2E_TMP, 'root'));

// The Xvfb screen of tests/e2e/run.sh; with no window manager its work area is the whole of it.
const SCREEN = { width: 1280, height: 800 };

// The page's px, and the window's (the screen's) px, of the page and window as they stand.
const sizes = (driver) => driver.executeScript(`return { page: [innerWidth, innerHeight], window: [outerWidth, outerHeight] }`);

// Asks for a window of `width` × `height` of the screen's px, from a larger one, and returns what
// the page got once the window has taken a size (the one asked for, or its minimum) and the page
// has drawn in it.
async function askSize(driver, width, height, zoom) {
  const large = { width: 1200, height: 780 };
  await driver.manage().window().setRect(large);
  await waitFor('a large window', async () => (await sizes(driver)).window.join() === `${large.width},${large.height}`);
  await driver.manage().window().setRect({ width, height });
  await waitFor('the window to take a size', async () => {
    const s = await sizes(driver);
    return s.window[0] !== large.width && s.window[1] !== large.height;
  });
  return settledSizes(driver, zoom);
}

// The sizes once the page has followed its window, zoomed by `zoom`: the page learns of a new
// window size (or zoom) a little after the window has it, so a reading counts once the page is the
// window's size at that zoom (to the px the zoom rounds away) and a drawn frame leaves it as it was.
function settledSizes(driver, zoom) {
  const follows = (s) => [0, 1].every((i) => Math.abs(s.page[i] * zoom - s.window[i]) < zoom + 0.01);
  return waitFor('the page to follow its window', async () => {
    const before = await sizes(driver);
    if (!follows(before)) return false;
    await drawn(driver);
    const after = await sizes(driver);
    return JSON.stringify(after) === JSON.stringify(before) && after;
  });
}

for (const scale of [1.25, 1.5]) {
  describe(`the real window at text scale ${scale}`, () => {
    let service;
    let driver;
    before(async () => {
      process.env.GDK_DPI_SCALE = String(scale);
      try {
        service = await startDriver();
        driver = await openApp(service);
      } finally {
        delete process.env.GDK_DPI_SCALE;
      }
      await waitFor('the first status', async () => (await driver.executeScript('return status != null')));
    });
    after(() => closeAll(driver, service));

    test('opens with the page as large as it is made for, within the screen, and cannot be made smaller than its minimum', async () => {
      const opened = await sizes(driver);
      const want = [Math.min(Math.ceil(900 * scale), SCREEN.width), Math.min(Math.ceil(660 * scale), SCREEN.height)];
      assert.deepEqual(opened.window, want, `opened ${JSON.stringify(opened)}`);
      for (const [width, height] of [[640, 480], [300, 200]]) {
        const got = await askSize(driver, width, height, scale);
        assert.deepEqual(got.page, [640, 480], `a window asked for ${width} × ${height}: ${JSON.stringify(got)}`);
      }
    });

    test('every page fits in German, Hungarian and Russian at 640, 800, 900 and 1280 px of the page: controls and statistics in their boxes, no sideways scroll, tabs inside their row and clear of their ring', async () => {
      const downloads = path.join(process.env.HOME, 'Downloads');
      simOrder({ order: 'pending_add', threat: 'Trojan.MacOS.Agent', original_path: path.join(downloads, 'installer-with-a-rather-long-name-2026.pkg') });
      simOrder({ order: 'quarantine_add', threat: 'Adware.Fixture', original_path: path.join(downloads, 'setup.dmg') });
      const faults = [];
      try {
        await showPage(driver, 'tools', pageClick);
        await showTool(driver, 'apps', 'app-list', pageClick);
        await showTool(driver, 'large', 'large-list', pageClick);
        // The ring shows for focus given after a key press.
        await driver.actions().sendKeys(Key.TAB).perform();
        for (const lang of ['de', 'hu', 'ru']) {
          await setLang(driver, lang);
          for (const width of [640, 800, 900, 1280]) {
            await setSize(driver, width, 660, scale);
            for (const name of PAGES) {
              await showPage(driver, name, pageClick);
              const where = `${lang} ${width} px ${name}`;
              faults.push(...(await driver.executeScript(`return (${layoutFaults})(arguments[0])`, CONTROLS_FIT)).map((f) => `${where}: ${f}`));
              const tabs = { tools: '[data-tool="startup"]', history: '[data-tab="quarantine"]' }[name];
              if (tabs) {
                const row = await driver.executeScript(`document.querySelector(arguments[0]).click();
                  return (${tabClearances})(arguments[1], 12);`, tabs, `#page-${name} .tabs`);
                faults.push(...tabFaults(row, where));
              }
            }
          }
        }
      } finally {
        simOrder({ order: 'clear', what: ['pending', 'quarantine'] });
        await setLang(driver, 'en');
      }
      assert.deepEqual(faults, []);
    });
  });
}

// A desktop's large-text switch changes the font resolution while the program runs.
describe('the real window as the text scale changes while it runs', () => {
  let service;
  let driver;
  let manager;
  before(async () => {
    service = await startDriver();
    driver = await openApp(service);
  });
  after(async () => {
    // Its input ended, the manager gives the selection back and ends.
    if (manager && manager.exitCode === null) {
      manager.stdin.end();
      await new Promise((resolve) => manager.once('exit', resolve));
    }
    await closeAll(driver, service);
  });

  test('the window\'s minimum follows the Xft/DPI of an XSETTINGS manager: a window too small grows, none can be made smaller', async () => {
    await setSize(driver, 640, 480);
    const said = [];
    manager = spawn('/usr/bin/python3', [new URL('./lib/xsettings.py', import.meta.url).pathname, '144'], { stdio: ['pipe', 'pipe', 'inherit'] });
    manager.stdout.on('data', (d) => said.push(...String(d).trim().split('\n')));
    await waitFor('the XSETTINGS manager', () => said.includes('ready'));
    // 144 dpi: the page zoomed by 1.5 in a window that grows to keep it 640 × 480.
    await waitFor('the window to grow', async () => (await sizes(driver)).window[0] === 960);
    assert.deepEqual(await settledSizes(driver, 1.5), { page: [640, 480], window: [960, 720] });
    assert.deepEqual((await askSize(driver, 640, 480, 1.5)).page, [640, 480]);
    // 120 dpi: a smaller minimum, which the window can be made as small as.
    manager.stdin.write('120\n');
    await waitFor('the new resolution', async () => (await sizes(driver)).page[0] === 768);
    assert.deepEqual(await askSize(driver, 640, 480, 1.25), { page: [640, 480], window: [800, 600] });
  });
});
