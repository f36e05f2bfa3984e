'use strict';
// Shared set-up of the page tests: a local server for the page under the window's
// content-security policy, headless Chromium, and a recording stand-in for the native bridge.
// index.html and style.css come from frontend/, app.js from the folder VOND_PAGE_BUILD names (the
// build's frontend folder, or the one run.sh joins the modules into).
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const { heightShort, stillMoving } = require('./whole_view');
const { layoutFaults, CONTROLS_FIT } = require('./measures');

const ROOT = path.resolve(__dirname, '..', '..');
const FRONTEND = path.join(ROOT, 'frontend');
if (!process.env.VOND_PAGE_BUILD) throw new Error('VOND_PAGE_BUILD is not set: run tests/page/run.sh');
const BUILT = path.resolve(process.env.VOND_PAGE_BUILD);
const LOCALES = path.join(ROOT, 'i18n', 'locales');
const SCREENSHOTS = path.join(__dirname, 'screenshots');
// Pictures of the views for review are written only when asked for (run.sh look): writing them
// checks nothing and took most of the run.
const PICTURES = process.env.VOND_PAGE_PICTURES === '1';

const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8' };

// Fixed "now" of every test: 10 March 2026, 12:00 UTC.
const NOW_MS = Date.UTC(2026, 2, 10, 12, 0, 0);
const NOW = NOW_MS / 1000;

// The UI languages as `i18n` lists them: [code, own name] in menu order, from the one table.
const LANGS = JSON.parse(fs.readFileSync(path.join(ROOT, 'i18n', 'languages.json'), 'utf8'))
  .map((row) => [row.code, row.name]);

function readCatalog(lang) {
  try {
    return JSON.parse(fs.readFileSync(path.join(LOCALES, lang + '.json'), 'utf8'));
  } catch (e) {
    return {};
  }
}

// The strings `i18n` hands to the page for a language. A language whose catalog is still being
// written gets the English texts marked with its code, so a test can still tell the languages
// apart; its own texts win wherever they exist.
function catalog(lang) {
  const en = readCatalog('en');
  if (lang === 'en') return en;
  const marked = {};
  for (const [k, v] of Object.entries(en)) marked[k] = '‹' + lang + '› ' + v;
  return Object.assign(marked, readCatalog(lang));
}

// Fills {name} placeholders the simple way, for expected texts.
function fill(text, args = {}) {
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in args ? String(args[name]) : whole));
}

function baseStatus(overrides = {}) {
  return Object.assign({
    version: '1.4.2',
    platform: 'macos',
    service: true,
    uptime_secs: 3600,
    definitions_version: 20260310,
    hashes: 125000,
    rules: 340,
    domains: 9000,
    action: 'quarantine',
    watched: ['/Users/ana/Downloads', '/Users/ana/Desktop', '/Applications'],
    files_scanned: 1234567,
    threats_found: 3,
    quarantined: 2,
    pending: 0,
    last_update_check: NOW - 3600,
    last_update_error: null,
    paused_until: null,
    mail: { enabled: false, clients: [], messages: 0, alerts: 0, last_scan: 0 },
    scan: null,
    last_scan: null,
  }, overrides);
}

const CHECK_IDS = ['firewall', 'filevault', 'gatekeeper', 'sip', 'autoupdate'];
const FDA_FIX = 'x-apple.systempreferences:com.apple.preference.security?Firewall';

function checksAllMet() {
  return CHECK_IDS.map((id) => ({ id, ok: true, fix: id === 'firewall' ? FDA_FIX : null }));
}

function i18nAnswer(lang = 'en', choice = 'auto') {
  return { value: { lang, choice, langs: LANGS, strings: catalog(lang) } };
}

// Answers keyed by command name, or "daemon:" and the request's cmd. Each is {value}, {error}
// (the rejection text) or {hang: true} (not answered until the test releases it).
function defaultAnswers() {
  return {
    i18n: i18nAnswer('en'),
    system_info: { value: { os: 'macOS 14.5', cpu: 'Apple M2', ram_gb: 16.0 } },
    security_checks: { value: checksAllMet() },
    downloads_dir: { value: '/Users/ana/Downloads' },
    pick_path: { value: '/Users/ana/report.pdf' },
    install_service: { value: 'The Vond service is installed.' },
    open_settings: { value: null },
    'daemon:status': { value: baseStatus() },
    'daemon:pending': { value: [] },
    'daemon:mail_alerts': { value: [] },
    'daemon:events': { value: [] },
    'daemon:quarantine_list': { value: [] },
    'daemon:scan_start': { value: { code: 'ev.scan_started', args: { target: '@target.full' } } },
    'daemon:scan_cancel': { value: null },
    'daemon:update_now': { value: [{ code: 'ev.up_to_date', args: {} }, 'definitions 20260310'] },
    'daemon:pause': { value: null },
    'daemon:resume': { value: null },
    'daemon:decide': { value: { code: 'ev.deleted', args: { path: '/Users/ana/Downloads/x.exe' } } },
    'daemon:mail_dismiss': { value: null },
    'daemon:set_option': { value: { code: 'ev.mail_protection_on' } },
  };
}

// Runs in the page before any of its scripts: the frozen global bridge, answering from
// window.__stub.answers and recording every call in order.
function installBridge(answers) {
  const listeners = {};
  const stub = {
    answers,
    calls: [],
    waiting: [],
    // From now on key answers `answer`, and so do the calls of key that are still waiting.
    release(key, answer) {
      stub.answers[key] = answer;
      const due = stub.waiting.filter((w) => w.key === key);
      stub.waiting = stub.waiting.filter((w) => w.key !== key);
      due.forEach((w) => settle(answer, w.resolve, w.reject));
    },
    emit(event, payload) {
      (listeners[event] || []).forEach((handler) => handler({ event, payload }));
    },
  };
  const keyOf = (cmd, args) => (cmd === 'daemon' && args && args.request ? 'daemon:' + args.request.cmd : cmd);
  function settle(answer, resolve, reject) {
    if ('error' in answer) reject(answer.error);
    else resolve(JSON.parse(JSON.stringify(answer.value === undefined ? null : answer.value)));
  }
  window.__stub = stub;
  Object.defineProperty(window, 'vond', {
    value: Object.freeze({
      invoke(cmd, args) {
        const json = JSON.stringify(args === undefined ? null : args);
        stub.calls.push({ cmd, key: keyOf(cmd, args), json, args: JSON.parse(json) });
        const key = keyOf(cmd, args);
        const answer = stub.answers[key];
        if (answer === undefined) return Promise.reject('no answer for ' + key);
        return new Promise((resolve, reject) => {
          if (answer.hang) stub.waiting.push({ key, resolve, reject });
          else settle(answer, resolve, reject);
        });
      },
      listen(event, handler) {
        (listeners[event] = listeners[event] || []).push(handler);
        return Promise.resolve(() => {});
      },
    }),
    writable: false,
    configurable: false,
  });
}

function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    const file = path.join(name === 'app.js' ? BUILT : FRONTEND, name);
    if (name === 'favicon.ico') {
      // Chromium asks for it on its own; the page has none.
      res.writeHead(204, { 'Content-Security-Policy': CSP });
      res.end();
      return;
    }
    if (!['index.html', 'app.js', 'style.css'].includes(name) || !fs.existsSync(file)) {
      res.writeHead(404, { 'Content-Security-Policy': CSP });
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(name)], 'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: 'http://127.0.0.1:' + server.address().port }));
  });
}

function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-quic', '--disable-sync',
    ],
  });
}

// One server and one browser per test file. Pages are kept between tests (see openPage), each in
// a context of its own: the fake clock belongs to the context.
function suite(hooks) {
  const env = { free: [] };
  hooks.before(async () => {
    Object.assign(env, await startServer());
    env.browser = await launchBrowser();
  });
  hooks.after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await new Promise((resolve) => env.server.close(resolve));
  });
  return env;
}

// A context with its one page, and where its console problems go.
async function newSlot(env) {
  const context = await env.browser.newContext({ timezoneId: 'UTC', locale: 'en-US' });
  const page = await context.newPage();
  const slot = { context, page, problems: [], bridge: null };
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') slot.problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => slot.problems.push('page error: ' + e.message));
  return slot;
}

// Makes a kept page as good as new: off the page, with empty storage, the pointer outside the
// window and no bridge of an earlier test left to install.
async function resetSlot(env, slot) {
  await slot.page.goto('about:blank');
  const cdp = await slot.context.newCDPSession(slot.page);
  await cdp.send('Storage.clearDataForOrigin', { origin: env.url, storageTypes: 'all' });
  await cdp.detach();
  await slot.page.mouse.move(-1, -1);
  if (slot.bridge) await slot.bridge.dispose();
  slot.bridge = null;
  slot.problems = [];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the look run draws every view in: the languages with the longest and the widest texts,
// the narrowest window, the one the program opens with and a wide one, both schemes.
const LOOK = { langs: ['en', 'de', 'ru', 'hu', 'pl'], widths: [640, 900, 1280], schemes: ['light', 'dark'] };

// The language switched as the application switches it: "lang-changed", then the strings again.
async function switchLang(p, lang) {
  await p.answer('i18n', i18nAnswer(lang, lang));
  await p.emit('lang-changed', lang);
  await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
}

// Pictures of one view in every language, width and scheme of the look run, named
// <view>-<lang>-<width>-<scheme>, each of the whole view once it has stopped moving (see
// shoot). `show(p, lang)` brings the view up after each change of language; `again(p)`, when
// given, after each change of width or scheme.
async function pictureMatrix(p, view, show, again) {
  for (const lang of LOOK.langs) {
    await switchLang(p, lang);
    await show(p, lang);
    await p.settle();
    for (const scheme of LOOK.schemes) {
      await p.page.emulateMedia({ colorScheme: scheme });
      for (const width of LOOK.widths) {
        await p.page.setViewportSize({ width, height: 660 });
        if (again) await again(p);
        await p.settle();
        await p.picture(`${view}-${lang}-${width}-${scheme}`);
      }
    }
  }
  await p.page.emulateMedia({ colorScheme: 'light' });
}

// The options that make a picture-only test run in the look run alone.
const PICTURES_ONLY = { skip: !PICTURES && 'pictures only: tests/page/run.sh look' };

// Opens the page with fake timers paused at NOW and the bridge answering `answers` (merged over
// the defaults). Console errors, CSP reports and uncaught page errors are collected; close()
// fails the test on any that the test did not expect.
async function openPage(env, options = {}) {
  const answers = Object.assign(defaultAnswers(), options.answers || {});
  // A new context costs a renderer process and most of a test's time, so a page that an
  // earlier test closed is taken again.
  const slot = env.free.pop() || (await newSlot(env));
  await resetSlot(env, slot);
  const { page } = slot;
  await page.setViewportSize(options.viewport || { width: 900, height: 660 });
  await page.emulateMedia({ colorScheme: options.colorScheme || 'light' });
  const problems = slot.problems;
  // The installed clock runs until paused; pausing a minute later leaves room for a slow start.
  // On a kept page the same two calls set the clock back to NOW.
  await page.clock.install({ time: NOW_MS - 60000 });
  await page.clock.pauseAt(NOW_MS);
  slot.bridge = await page.addInitScript(installBridge, answers);
  await page.goto(env.url + '/index.html');

  const p = {
    page,
    problems,
    async calls() { return page.evaluate(() => window.__stub.calls); },
    async keys() { return (await p.calls()).map((c) => c.key); },
    async clearCalls() { await page.evaluate(() => { window.__stub.calls = []; }); },
    async answer(key, answer) { await page.evaluate(([k, a]) => { window.__stub.answers[k] = a; }, [key, answer]); },
    // Answers the calls of key that hang, and every later one, with answer.
    async release(key, answer) { await page.evaluate(([k, a]) => window.__stub.release(k, a), [key, answer]); await p.settle(); },
    async emit(event, payload) { await page.evaluate(([e, pl]) => window.__stub.emit(e, pl), [event, payload]); await p.settle(); },
    async tick(ms) { await page.clock.runFor(ms); await p.settle(); },
    // Lets the page finish what its resolved promises started.
    async settle() { for (let i = 0; i < 3; i++) await page.evaluate(() => new Promise((r) => queueMicrotask(r))); },
    // Colours are read at once instead of after the style sheet's transitions.
    async stopTransitions() { await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' }); },
    async text(id) { return page.evaluate((i) => document.getElementById(i).textContent, id); },
    async hidden(id) { return page.evaluate((i) => document.getElementById(i).hidden, id); },
    // Waits (in real time, generously: the machine may be busy) until fn holds in the page.
    async until(fn, arg, what) {
      const deadline = Date.now() + 30000;
      while (Date.now() < deadline) {
        if (await page.evaluate(fn, arg)) return;
        await sleep(25);
      }
      assert.fail('timed out waiting for ' + (what || fn.toString()));
    },
    // `where` (a text) names each fault.
    async layoutFaults(check, where) {
      return (await page.evaluate(layoutFaults, check)).map((f) => (where ? where + ': ' + f : f));
    },
    // Waits (in real time, as the engine runs them) until every transition and animation the
    // page sees has ended.
    async stillness() {
      const deadline = Date.now() + 30000;
      for (;;) {
        const moving = await page.evaluate(stillMoving);
        if (moving.length === 0) return;
        if (Date.now() > deadline) assert.fail('still moving: ' + moving.join(', '));
        await sleep(25);
      }
    },
    // A picture of the whole view, as it stands once nothing in it moves; the window's size is
    // put back after. The window is made as high as the view needs for nothing in it to scroll (at
    // least its own height): the content, and the boxes that scroll inside it, which grow with
    // the window; one that does not grow with it (growing changed nothing) stays as it is. The
    // transitions the page sees (getAnimations) are waited for, then pictures are taken until two
    // in a row are the same: the engine animates a progress bar's value inside the element's own
    // parts, which no script in the page sees.
    async shoot() {
      const size = page.viewportSize();
      await p.stillness();
      let height = size.height;
      for (let tries = 0, last = 0; tries < 20; tries++) {
        const short = await page.evaluate(heightShort);
        if (short <= 0 || short === last) break;
        last = short;
        height += short;
        await page.setViewportSize({ width: size.width, height });
      }
      await p.stillness();
      // A tall view on a busy machine can take longer than the driver's own 30 s; the test's
      // entry has its own guard against a hang.
      const shot = () => page.screenshot({ timeout: 0 });
      let png = await shot();
      for (let tries = 0; ; tries++) {
        const next = await shot();
        if (next.equals(png)) break;
        if (tries === 50) assert.fail('the view kept changing: ' + (await page.evaluate(stillMoving)).join(', '));
        png = next;
      }
      await page.setViewportSize(size);
      return png;
    },
    // The whole view written for review, when pictures are asked for.
    async picture(name) {
      if (!PICTURES) return;
      const png = await p.shoot();
      fs.mkdirSync(SCREENSHOTS, { recursive: true });
      fs.writeFileSync(path.join(SCREENSHOTS, name + '.png'), png);
    },
    async close({ allow } = {}) {
      // Given back once: two tests must never hold the same page.
      if (!env.free.includes(slot)) env.free.push(slot);
      const left = allow ? problems.filter((m) => !allow.test(m)) : problems;
      assert.deepEqual(left, [], 'console errors, CSP reports or page errors');
    },
  };
  // Started: the strings are in, or their failure is in the status line.
  await p.until(() => document.readyState === 'complete'
    && (Object.keys(L.strings || {}).length > 0 || document.getElementById('action-msg').textContent !== ''), null, 'start');
  await p.settle();
  return p;
}

module.exports = {
  NOW, NOW_MS, LANGS, CHECK_IDS, FDA_FIX, catalog, fill, baseStatus, checksAllMet, i18nAnswer,
  defaultAnswers, suite, openPage, sleep, PICTURES, PICTURES_ONLY, CONTROLS_FIT, LOOK, switchLang, pictureMatrix,
};
