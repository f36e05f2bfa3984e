// The application shell end to end: the real program under Xvfb, its page driven through
// WebKitWebDriver, the simulated service behind VOND_HOME (tests/e2e/run.sh).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, lstatSync, readFileSync, rmSync, statSync, writeFileSync, utimesSync } from 'node:fs';
import path from 'node:path';
import {
  APP, LANGUAGES, askService, closeApp, invoke, launch, openApp, readSource, requestClose, simRequests,
  sleep, sourceDir, startDriver, waitFor, windowState,
} from './lib/app.mjs';

const autostart = path.join(process.env.XDG_CONFIG_HOME, 'autostart', 'ro.brelvak.vond.ui.desktop');
const digest = (text) => createHash('sha256').update(text).digest('hex');
// What the program should serve: index.html and style.css as written, app.js as the build joins it
// from frontend/js/ (the same join script, run on the current sources).
function builtSource(file) {
  if (file !== 'app.js') return readSource(`frontend/${file}`);
  const out = path.join(process.env.E2E_TMP, 'app.js');
  execFileSync('cmake', [`-DOUT=${out}`, '-P', path.join(sourceDir, 'frontend', 'join.cmake')]);
  return readFileSync(out, 'utf8');
}
// A window never shown has no X window yet ("missing"); one hidden again is "unmapped".
const hidden = () => windowState() !== 'mapped';
const pageRequests = (cmd) => simRequests().filter((l) => l === JSON.stringify({ cmd })).length;

let service;
before(async () => { service = await startDriver(); });
after(async () => { await service.stop(); });

describe('started normally', () => {
  let driver;
  before(async () => { driver = await openApp(service); });
  after(async () => { await closeApp(driver); });

  test('the window is shown and the page loads from the embedded files', async () => {
    await waitFor('the window to show', () => windowState() === 'mapped');
    assert.equal(await driver.getCurrentUrl(), 'vond://app/index.html');
    assert.equal(await driver.getTitle(), await driver.executeScript('return document.title'));
    for (const file of ['index.html', 'app.js', 'style.css']) {
      const served = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         fetch(arguments[0]).then((r) => r.text().then((t) => done({status: r.status, text: t,
           type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy')})),
           (e) => done({status: 0, text: String(e)}));`, file);
      assert.equal(served.status, 200, file);
      // Compared by digest: a stale build shows as a short message, not two whole files.
      assert.equal(digest(served.text), digest(builtSource(file)), `${file} differs from the source`);
      assert.equal(served.type, { 'index.html': 'text/html', 'app.js': 'text/javascript', 'style.css': 'text/css' }[file]
        + '; charset=utf-8', file);
      assert.equal(served.csp,
        "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:");
    }
    // The page's own script ran: it asks the service for the pending list after each status.
    await waitFor('the page to start', () => pageRequests('pending') > 0);
    assert.equal(await driver.executeScript('return getComputedStyle(document.body).display'), 'flex');
    const missing = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch('icons/32x32.png').then((r) => done(r.status), () => done('refused'));`);
    assert.notEqual(missing, 200);
  });

  test('the window is 900 x 660, centred, and not smaller than 640 x 480', async () => {
    const win = driver.manage().window();
    assert.deepEqual(await win.getRect(), { x: (1280 - 900) / 2, y: (800 - 660) / 2, width: 900, height: 660 });
    await win.setRect({ width: 300, height: 200 });
    await waitFor('the resize', async () => (await win.getRect()).width !== 900);
    const small = await win.getRect();
    assert.deepEqual([small.width, small.height], [640, 480]);
    await win.setRect({ width: 900, height: 660 });
  });

  test('i18n answers the current language and its whole catalog', async () => {
    const r = await invoke(driver, 'i18n');
    assert.ok(r.ok, r.error);
    assert.deepEqual(Object.keys(r.value), ['lang', 'choice', 'langs', 'strings']);
    assert.equal(r.value.lang, 'en');
    assert.equal(r.value.choice, 'auto');
    assert.deepEqual(r.value.langs, LANGUAGES.map((row) => [row.code, row.name]));
    const catalog = JSON.parse(readSource('i18n/locales/en.json'));
    const byteOrder = Object.keys(catalog).sort((a, b) => (Buffer.from(a) < Buffer.from(b) ? -1 : 1));
    assert.deepEqual(Object.keys(r.value.strings), byteOrder);
    for (const k of byteOrder) assert.equal(r.value.strings[k], catalog[k], k);
  });

  test("daemon answers the service's status in its own key order", async () => {
    const direct = await askService({ cmd: 'status' });
    const r = await invoke(driver, 'daemon', { request: { cmd: 'status' } });
    assert.ok(r.ok, r.error);
    assert.deepEqual(Object.keys(r.value), Object.keys(direct.data));
    assert.equal(r.value.version, direct.data.version);
  });

  test('a name that is no command is refused with the not-found text', async () => {
    for (const name of ['nope', 'I18N', 'i18n ', 'plugin:dialog|open', 'plugin:window|close']) {
      const r = await invoke(driver, name, {});
      assert.deepEqual(r, { ok: false, error: `Command ${name} not found` });
    }
    const bad = await invoke(driver, 'set_lang', { code: 5 });
    assert.deepEqual(bad, { ok: false,
      error: 'invalid args `code` for command `set_lang`: invalid type: integer `5`, expected a string' });
  });

  test('error texts reach the page whole, NUL bytes included', async () => {
    // A file that a path cut at its NUL would name: it must stay where it is.
    const kept = path.join(process.env.HOME, 'kept.txt');
    writeFileSync(kept, 'x');
    const cases = [
      ['clean_item', { id: 'x\u0000y', run: false }, 'unknown cleaner item: x\u0000y'],
      ['clean_item', { id: '\u0000', run: true }, 'unknown cleaner item: \u0000'],
      ['trash_file', { path: `${kept}\u0000.mov` }, `refused: ${kept}\u0000.mov`],
      ['x\u0000y', {}, 'Command x\u0000y not found'],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await invoke(driver, cmd, args), { ok: false, error }, JSON.stringify([cmd, args]));
    }
    assert.ok(existsSync(kept));
  });

  test('the bridge is the frozen vond object only', async () => {
    const seen = await driver.executeScript(`return {
      frozen: Object.isFrozen(window.vond), keys: Object.keys(window.vond).sort(),
      replaced: (() => { try { window.vond = 1; } catch (e) {} return typeof window.vond; })(),
      handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vond),
    }`);
    assert.deepEqual(seen, { frozen: true, keys: ['invoke', 'listen'], replaced: 'object', handler: 'undefined' });
  });

  test('an inline script and a foreign script are refused by the policy', async () => {
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const violations = [];
       document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
       const inline = document.createElement('script');
       inline.textContent = 'window.__inlineRan = true;';
       document.head.appendChild(inline);
       const foreign = document.createElement('script');
       foreign.src = 'https://example.com/x.js';
       document.head.appendChild(foreign);
       let evalRan = false;
       try { eval('evalRan = true'); } catch (e) {}
       setTimeout(() => done({inline: window.__inlineRan === true, evalRan, violations}), 500);`);
    assert.equal(result.inline, false);
    assert.equal(result.evalRan, false);
    assert.ok(result.violations.some((v) => v.startsWith('script-src')), JSON.stringify(result.violations));
  });

  test('the page never leaves its origin and opens no other window', async () => {
    for (const target of ['https://example.com/', 'file:///etc/passwd', 'vond://app/app.js', 'about:blank',
      'data:text/html,<p>x</p>']) {
      await driver.executeScript('location.href = arguments[0]', target);
      await sleep(400);
      assert.equal(await driver.getCurrentUrl(), 'vond://app/index.html', target);
    }
    await driver.executeScript(`const a = document.createElement('a'); a.href = 'file:///tmp/dropped.pdf';
      document.body.appendChild(a); a.click(); window.open('https://example.com/', '_blank');`);
    await sleep(400);
    assert.equal(await driver.getCurrentUrl(), 'vond://app/index.html');
    assert.equal((await driver.getAllWindowHandles()).length, 1);
    assert.ok((await invoke(driver, 'i18n')).ok);
  });

  test('a frame inside the page gets no bridge', async () => {
    await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const f = document.createElement('iframe');
       f.src = 'index.html';
       f.onload = () => done();
       document.body.appendChild(f);
       setTimeout(done, 3000);`);
    await driver.switchTo().frame(0);
    const inFrame = await driver.executeScript(
      `return [typeof window.vond,
               typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vond)]`);
    await driver.switchTo().defaultContent();
    assert.deepEqual(inFrame, ['undefined', 'undefined']);
    await driver.executeScript('document.querySelectorAll("iframe").forEach((f) => f.remove())');
  });

  test('set_lang reaches the page as lang-changed', async () => {
    await driver.executeScript(`window.__events = [];
      window.vond.listen('lang-changed', (e) => window.__events.push(e));`);
    assert.deepEqual(await invoke(driver, 'set_lang', { code: 'de' }), { ok: true, value: null });
    const events = await waitFor('lang-changed', async () => {
      const got = await driver.executeScript('return window.__events');
      return got.length > 0 && got;
    });
    assert.deepEqual(events[0], { event: 'lang-changed', payload: 'de' });
    assert.equal((await invoke(driver, 'i18n')).value.lang, 'de');
    assert.ok((await invoke(driver, 'set_lang', { code: 'auto' })).ok);
  });

  test('a close request hides the window and the page keeps running', async () => {
    requestClose();
    await waitFor('the window to hide', () => windowState() === 'unmapped');
    const r = await invoke(driver, 'system_info');
    assert.ok(r.ok);
    assert.deepEqual(Object.keys(r.value), ['os', 'cpu', 'ram_gb']);
  });

  test('a second launch exits 0 and the running copy shows its window again', async () => {
    assert.equal(windowState(), 'unmapped');
    const second = await launch(['--background']);
    assert.equal(second.code, 0, second.stderr);
    await waitFor('the window to show', () => windowState() === 'mapped');
  });

  test('the autostart entry is written with --background', () => {
    const entry = readFileSync(autostart, 'utf8');
    assert.match(entry, /^\[Desktop Entry\]\n/);
    assert.ok(entry.split('\n').includes(`Exec=${APP} --background`), entry);
  });
});

describe('started with --background', () => {
  let driver;
  before(async () => { driver = await openApp(service, ['--background']); });
  after(async () => { await closeApp(driver); });

  test('the window stays hidden and the page still polls the service', async () => {
    await sleep(1000);
    assert.ok(hidden());
    // The tray asks for status and events; only the page asks for the pending list.
    const before = pageRequests('pending');
    await waitFor('the page to poll', () => pageRequests('pending') >= before + 2, 15000);
    assert.ok(hidden());
  });

  test('a second launch shows it', async () => {
    const second = await launch([]);
    assert.equal(second.code, 0, second.stderr);
    await waitFor('the window to show', () => windowState() === 'mapped');
  });
});

describe('the autostart entry', () => {
  test('is not rewritten when present, and put back when removed', async () => {
    assert.ok(existsSync(autostart));
    const kept = readFileSync(autostart, 'utf8') + '# kept by the user\n';
    writeFileSync(autostart, kept);
    const old = new Date((Math.floor(Date.now() / 1000) - 3600) * 1000);  // whole seconds
    utimesSync(autostart, old, old);
    let driver = await openApp(service, ['--background']);
    await sleep(1500);
    await closeApp(driver);
    assert.equal(readFileSync(autostart, 'utf8'), kept);
    assert.equal(Math.round(statSync(autostart).mtimeMs / 1000), old.getTime() / 1000);

    rmSync(autostart);
    driver = await openApp(service, ['--background']);
    await waitFor('the entry', () => existsSync(autostart));
    await closeApp(driver);
    assert.ok(readFileSync(autostart, 'utf8').split('\n').includes(`Exec=${APP} --background`));
  });

  // Opened for reading, a FIFO would hold the main thread until something wrote to it.
  test('a FIFO in its place neither holds start-up nor stays', async () => {
    rmSync(autostart, { force: true });
    execFileSync('mkfifo', [autostart]);
    const driver = await openApp(service);
    await waitFor('the window to show', () => windowState() === 'mapped');
    await waitFor('the entry to be replaced', () => lstatSync(autostart).isFile());
    await closeApp(driver);
    assert.ok(readFileSync(autostart, 'utf8').split('\n').includes(`Exec=${APP} --background`));
  });
});
