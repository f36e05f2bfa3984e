// The real window as users see it: WebKitGTK drawing without hardware acceleration, under Xvfb.
// With E2E_PICTURES=1 (scripts/test look) it takes pictures of the main views in the look run's
// languages, widths and both schemes (a dark GTK theme gives the page the dark scheme) into
// E2E_ARTIFACTS, named window-<view>-<lang>-<width>-<scheme>.png.
import { after, before, describe, test } from 'node:test';
import { closeSync, mkdirSync, openSync, truncateSync, writeFileSync, writeSync } from 'node:fs';
import path from 'node:path';
import { closeApp, invoke, openApp, startDriver, waitFor } from './lib/app.mjs';
import { click, screenshot, shown } from './lib/journey.mjs';

const PICTURES = process.env.E2E_PICTURES === '1';
const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');

// The look run's matrix (tests/page/harness.js holds the same for the Chromium pictures).
const LOOK = { langs: ['en', 'de', 'ru', 'hu', 'pl'], widths: [640, 900, 1280] };

function put(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}
function sparse(file, bytes) {
  mkdirSync(path.dirname(file), { recursive: true });
  const fd = openSync(file, 'w');
  writeSync(fd, 'x');
  closeSync(fd);
  truncateSync(file, bytes);
}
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
