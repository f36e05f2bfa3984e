// Walking the real page as a user does: real clicks through WebDriver, waits for what the page
// shows (never fixed sleeps), texts compared with the catalogs, screenshots kept for review.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { APP, appPid, invoke, readSource, waitFor } from './app.mjs';

export { appPid };

export { By };

const catalogs = new Map();
export function catalog(lang) {
  if (!catalogs.has(lang)) catalogs.set(lang, JSON.parse(readSource(`i18n/locales/${lang}.json`)));
  return catalogs.get(lang);
}

// A catalog text with its placeholders filled; `n` picks the plural form as the page does.
export function text(lang, key, args = {}) {
  const cat = catalog(lang);
  let value = cat[key];
  if (value === undefined && args.n != null) {
    const category = new Intl.PluralRules(lang).select(Number(args.n));
    value = cat[`${key}.${category}`] ?? cat[`${key}.other`];
  }
  if (value === undefined) throw new Error(`no text ${key} in ${lang}`);
  return value.replace(/\{(\w+)\}/g, (whole, name) => (args[name] == null ? whole : String(args[name])));
}

// What the page shows now, read in one script so that a redraw cannot fall between the reads.
export function shown(driver, css) {
  return driver.executeScript(`return Array.from(document.querySelectorAll(arguments[0]), (e) => ({
    text: e.textContent, visible: e.getClientRects().length > 0 && !e.closest('[hidden]'),
    disabled: !!e.disabled, armed: e.dataset ? e.dataset.armed === '1' : false }))`, css);
}

export async function textOf(driver, css) {
  const [first] = await shown(driver, css);
  return first ? first.text : undefined;
}

// Waits until exactly one element matches and is visible and enabled.
async function clickable(driver, css, ms) {
  await waitFor(`${css} to be clickable`, async () => {
    const found = await shown(driver, css);
    return found.length === 1 && found[0].visible && !found[0].disabled;
  }, ms);
}

// Waits until exactly one element matches and is visible and enabled, then clicks it through
// WebDriver (scrolled into view, a real pointer click).
export async function click(driver, css, ms = 20000) {
  await clickable(driver, css, ms);
  await driver.findElement(By.css(css)).click();
}

// As click, but the page's own click on the element, where a WebDriver click cannot stand in for
// the user's: WebKitWebDriver takes the page's px for the screen's, so under a zoom (the desktop's
// text scale) its pointer misses.
export async function pageClick(driver, css, ms = 20000) {
  await clickable(driver, css, ms);
  await driver.executeScript('document.querySelector(arguments[0]).click()', css);
}

// An action that asks for a confirming second click within the page's 4 s: the first click must
// relabel the button to `confirm` and, by then, `nothingSent` must hold; the second click follows
// at once. When the machine is so slow that the second click could not land inside the 4 s (more
// than 2.5 s passed since the first), the mark is left to lapse and the pair is tried again, so a
// slow run is not taken for a fault.
export async function confirmedClick(driver, css, confirm, nothingSent = () => true) {
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const [{ text: original }] = await shown(driver, css);
    await click(driver, css);
    const armedAt = Date.now();
    await waitText(driver, css, confirm);
    assert.ok(await nothingSent(), 'the first click already acted');
    if (Date.now() - armedAt < 2500) {
      await driver.findElement(By.css(css)).click();
      return;
    }
    await waitText(driver, css, original, 15000);
  }
  throw new Error(`${css}: too slow to give the confirming click within 4 s`);
}

// Picks an option of a select as the user does (WebDriver's click on an option selects it and
// fires the change), once the select is shown and holds that option.
export async function choose(driver, selectCss, value, ms = 20000) {
  const option = `${selectCss} option[value="${value}"]`;
  await waitFor(`${option} to be offered`, async () => {
    const [select] = await shown(driver, selectCss);
    return select && select.visible && !select.disabled && (await shown(driver, option)).length === 1;
  }, ms);
  await driver.findElement(By.css(option)).click();
}

export async function waitText(driver, css, want, ms = 20000) {
  let last;
  try {
    return await waitFor(`${css} to read ${JSON.stringify(want)}`, async () => {
      last = await textOf(driver, css);
      return last === want;
    }, ms);
  } catch (e) {
    throw new Error(`${css} reads ${JSON.stringify(last)}, not ${JSON.stringify(want)}`);
  }
}

// Waits until `check` holds for the rows matching css, and returns them.
export async function waitRows(driver, css, what, check, ms = 20000) {
  let rows = [];
  try {
    await waitFor(what, async () => { rows = await shown(driver, css); return check(rows); }, ms);
  } catch (e) {
    throw new Error(`${what}: ${css} shows ${JSON.stringify(rows.map((r) => r.text))}`);
  }
  return rows;
}

// Starts drawing a mark the picture cannot show (one fully transparent pixel) anew on every frame
// and returns two frames later; stopDrawing takes it away. The web view draws without a
// compositor, and there a page that has nothing to change does not draw at all.
function startDrawing(driver) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const mark = document.createElement('div');
    mark.id = 'e2e-redraw';
    mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.documentElement.append(mark);
    let odd = false;
    const redraw = () => {
      if (!mark.isConnected) return;
      odd = !odd;
      mark.style.backgroundColor = odd ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
      requestAnimationFrame(redraw);
    };
    requestAnimationFrame(() => requestAnimationFrame(() => { redraw(); done(); }));`);
}

function stopDrawing(driver) {
  return driver.executeScript(`document.getElementById('e2e-redraw')?.remove();`);
}

// The window as a PNG (base64), taken after two animation frames, so the picture holds what the
// last change drew. The driver's screenshot waits for the page's next drawing, so the page is kept
// drawing until the picture is taken.
export async function capture(driver) {
  await startDrawing(driver);
  try {
    return await driver.takeScreenshot();
  } finally {
    await stopDrawing(driver);
  }
}

// Returns once the page has drawn. The page takes a new window size into its layout (its media
// queries among it) only when it draws, although it reports the size at once.
export async function drawn(driver) {
  await startDrawing(driver);
  await stopDrawing(driver);
}

// The window made to hold a page `width` × `height` px (at the desktop's text scale `scale`, by
// which the web view zooms the page, that many times as many of the screen's px), once the page
// has drawn at that size.
export async function setSize(driver, width, height, scale = 1) {
  await driver.manage().window().setRect({ width: Math.ceil(width * scale), height: Math.ceil(height * scale) });
  await waitFor(`a page of ${width} × ${height} px`, async () => {
    const [w, h] = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    return w === width && h === height;
  });
  await drawn(driver);
}

// The language chosen as the settings page chooses it, once the page shows it.
export async function setLang(driver, lang) {
  const r = await invoke(driver, 'set_lang', { code: lang });
  if (!r.ok) throw new Error(r.error);
  await waitFor(`the page in ${lang}`, async () => (await driver.executeScript('return document.documentElement.lang')) === lang);
}

// Shows a page through its side button (`press`ed: clicked through WebDriver unless told) and
// waits until it shows.
export async function showPage(driver, name, press = click) {
  await press(driver, `.side button[data-page="${name}"]`);
  await waitFor(`the ${name} page`, async () => (await shown(driver, `#page-${name}`))[0].visible);
}

// Shows a tab of the tools page and waits until its list is drawn with every size known.
export async function showTool(driver, tool, list, press = click) {
  await press(driver, `#page-tools button[data-tool="${tool}"]`);
  await waitFor(`the ${tool} list`, async () => {
    const rows = await shown(driver, `#${list} > li`);
    return rows.length > 0 && rows.every((r) => !r.text.includes('…') && !r.text.includes('...'));
  }, 60000);
}

// The window's picture kept for review in E2E_ARTIFACTS as <name>.png.
export async function screenshot(driver, name) {
  writeFileSync(path.join(process.env.E2E_ARTIFACTS, `${name}.png`), await capture(driver), 'base64');
}

// The tray menu of that process ({top, items}), or null while it exports none.
export function trayMenu(pid) {
  const r = spawnSync('/usr/bin/python3', [path.join(path.dirname(new URL(import.meta.url).pathname), 'tray_menu.py'),
    String(pid)], { encoding: 'utf8', timeout: 30000 });
  if (r.status === 3) return null;
  if (r.status !== 0) throw new Error(`tray_menu.py: ${r.stderr}`);
  return JSON.parse(r.stdout);
}
