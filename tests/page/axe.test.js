'use strict';
// Accessibility rules (axe-core, the WCAG 2.2 A and AA rules) over every view: the dashboard in
// its four looks, the scan page idle and scanning, the cleaner with its results, the four tools
// tabs, the two history tabs and the settings, in English, German and Russian, at 640 and 1280 px,
// light and dark. The one accepted finding is the contrast of the colours that the look
// prescribes, listed in ALLOWED by rule, element and the exact pair of colours.
const fs = require('node:fs');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;
const AXE = fs.readFileSync(path.join(__dirname, '..', '..', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];

// The prescribed colours, light and dark, and a colour drawn at some opacity over another (the
// side bar's version line is its text colour at 60 %).
const LOOK = {
  light: { card: '#ffffff', btn: '#ffffff', accent: '#3b74f0', side: '#1b2130', sideFg: '#c9d1df' },
  dark: { card: '#1b1f27', btn: '#232933', accent: '#6f9bff', side: '#0d1015', sideFg: '#b8c0cd' },
};
const STATE = { ok: '#1a9e5c', paused: '#e5ad1a', attention: '#ed7319', off: '#d63333' };
function over(fg, bg, alpha) {
  const c = (hex, i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  return '#' + [0, 1, 2].map((i) => Math.round(c(fg, i) * alpha + c(bg, i) * (1 - alpha)).toString(16).padStart(2, '0')).join('');
}

// What the look prescribes and falls short of 4.5:1 (or 3:1 for large text): per scheme, the
// elements (a selector the failing element matches) and the pairs of foreground and background
// they are drawn in.
const ALLOWED = [
  { rule: 'color-contrast', sel: 'button.primary', why: 'white on the accent', pairs: (l) => [['#ffffff', l.accent]] },
  { rule: 'color-contrast', sel: 'button.outline', why: 'the accent on the card', pairs: (l) => [[l.accent, l.card]] },
  { rule: 'color-contrast', sel: '.cl-group', why: 'the cleaner\'s group rows in the accent', pairs: (l) => [[l.accent, l.card]] },
  { rule: 'color-contrast', sel: '.state', why: 'the real-time line in a state colour', pairs: (l) => Object.values(STATE).map((c) => [c, l.card]) },
  { rule: 'color-contrast', sel: '.badge.good, .badge.update, .badge.good *', why: 'good badges in --ok', pairs: (l) => [[STATE.ok, l.card]] },
  { rule: 'color-contrast', sel: '.badge.error, .badge.medium', why: 'warning badges in --attention', pairs: (l) => [[STATE.attention, l.card]] },
  { rule: 'color-contrast', sel: '.badge.bad, .badge.high, .badge.detection', why: 'bad badges in --off', pairs: (l) => [[STATE.off, l.card]] },
  { rule: 'color-contrast', sel: '.cl-table td.warn, .cl-table td.warn *', why: 'the cleaner\'s warnings in --attention', pairs: (l) => [[STATE.attention, l.card]] },
  { rule: 'color-contrast', sel: 'button.danger, button.danger *', why: 'danger buttons\' text in --off', pairs: (l) => [[STATE.off, l.btn]] },
  { rule: 'color-contrast', sel: '.alert-title', why: 'the dangerous e-mails\' title in --off', pairs: (l) => [[STATE.off, l.card]] },
  { rule: 'color-contrast', sel: '.side-foot', why: 'the version line at 60 % opacity', pairs: (l) => [[over(l.sideFg, l.side, 0.6), l.side]] },
];

// Runs in the page after axe-core: the violations of the rules run, with each element's selector,
// whether it matches each allowed selector, and the colours axe read.
async function violations({ tags, allowed }) {
  const result = await axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
  const hex = (c) => (typeof c === 'string' ? c.toLowerCase() : c);
  return result.violations.flatMap((v) => v.nodes.map((n) => {
    const el = document.querySelector(n.target[0]);
    const data = (n.any.concat(n.all, n.none).find((c) => c.data && c.data.fgColor) || {}).data || {};
    return {
      rule: v.id,
      target: n.target.join(' '),
      matches: allowed.map((a) => a.rule === v.id && el != null && el.matches(a.sel)),
      colours: [hex(data.fgColor), hex(data.bgColor)],
      summary: n.failureSummary.replace(/\s+/g, ' ').slice(0, 240),
    };
  }));
}

const PENDING = [
  { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
  { id: 'p2', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026.pkg' },
];
const ALERTS = [{ id: 'a1', time: N - 60, threat: 'Trojan.Downloader', client: 'Mail', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/Messages/20001.emlx',
  mail: { from: 'billing@invoices.example', subject: 'Your invoice for March is ready', attachment: 'invoice-2026-03.zip' } }];
const MAIL = { enabled: true, clients: ['Mail'], messages: 1284, alerts: 0 };
const SCAN = { target: '@target.downloads', total: 4810, done: 1733, found: 1, current: '/Users/ana/Downloads/archive/IMG_20250712_181530.heic', started: N - 50 };
// The dashboard's looks (the attention one with its pending card, a dangerous e-mail and the
// score's details open) and the scan page idle and scanning, each by its status.
const LOOKS = {
  ok: h.baseStatus({ last_scan: N - 2 * 86400, mail: MAIL }),
  paused: h.baseStatus({ paused_until: N + 42 * 60, mail: MAIL }),
  attention: h.baseStatus({ pending: 2, threats_found: 5, mail: Object.assign({}, MAIL, { alerts: 1 }) }),
  off: null,
  scanning: h.baseStatus({ scan: SCAN, mail: MAIL }),
};

const CLEAN_ITEMS = [
  { id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true },
  { id: 'system.logs', group: 'system', app: '@clean.app.system', what: 'logs', default_on: true },
  { id: 'chrome.cache', group: 'browser', app: 'Google Chrome', what: 'cache', default_on: true },
  { id: 'chrome.history', group: 'browser', app: 'Google Chrome', what: 'history', default_on: true },
  { id: 'firefox.cache', group: 'browser', app: 'Firefox', what: 'cache', default_on: false },
  { id: 'slack.cache', group: 'apps', app: 'Slack', what: 'user_caches', default_on: true },
];
const CLEAN_REPORTS = {
  'system.caches': { status: 'ok', bytes: 734003200, files: 18234, errors: 0 },
  'system.logs': { status: 'ok', bytes: 52428800, files: 96, errors: 12 },
  'chrome.cache': { status: 'running', bytes: 0, files: 0, errors: 0 },
  'chrome.history': { status: 'denied', bytes: 0, files: 0, errors: 0 },
  'slack.cache': { status: 'ok', bytes: 4200000000, files: 7, errors: 0 },
};

function answers() {
  return {
    'daemon:pending': { value: [] },
    'daemon:mail_alerts': { value: ALERTS },
    'daemon:events': { value: [
      { id: 1, time: N - 7200, kind: 'detection', code: 'ev.quarantined', args: { path: '/Users/ana/Downloads/eicar.com', threat: 'EICAR-Test-File' } },
      { id: 2, time: N - 3600, kind: 'update', code: 'ev.up_to_date', args: {} },
      { id: 3, time: N - 60, kind: 'error', message: 'definitions could not be fetched' },
    ] },
    'daemon:quarantine_list': { value: [{ id: 'q1', threat: 'Adware.Fixture', original_path: '/Users/ana/Downloads/setup.dmg', quarantined_at: N - 300 }] },
    clean_items: { value: CLEAN_ITEMS },
    startup_list: { value: [
      { label: 'com.adware.updater', source: '/Users/ana/Library/LaunchAgents/com.adware.updater.plist', program: null, scope: 'user', enabled: false, signer: null, suspicious: ['script', 'location'], can_toggle: true },
      { label: 'com.zeta.helper', source: '/Library/LaunchAgents/com.zeta.helper.plist', program: '/Applications/Zeta.app/Contents/MacOS/helper', scope: 'agent', enabled: true, signer: 'Developer ID Application: Zeta Ltd', suspicious: [], can_toggle: true },
    ] },
    apps_list: { value: [
      { name: 'Photo Editor', path: '/Applications/Photo Editor.app', bundle_id: 'com.pixel.PhotoEditor', version: '3.2', protected: false },
      { name: 'Safari', path: '/Applications/Safari.app', bundle_id: 'com.apple.Safari', version: '17.4', protected: true },
    ] },
    app_details: { value: { bytes: 812000000, leftovers: ['/Users/ana/Library/Caches/com.pixel.PhotoEditor'], leftover_bytes: 52428800 } },
    large_files: { value: [{ path: '/Users/ana/Movies/holiday-2025.mov', bytes: 4.2e9, modified: N - 86400 }] },
    extensions_list: { value: [
      { browser: 'Chrome', profile: 'Default', id: 'abcdefghijklmnop', name: 'Coupon Finder', version: '2.1', risk: 'high', permissions: ['<all_urls>', 'tabs'] },
      { browser: 'Firefox', profile: 'default-release', id: 'blocker@example.org', name: 'Blocker', version: '1.58.0', risk: 'medium', permissions: [] },
    ] },
  };
}

// Shows a look of the dashboard or the scan page: its status answered and drawn.
async function look(p, name, pg) {
  await p.answer('daemon:status', LOOKS[name] ? { value: LOOKS[name] } : { error: 'down' });
  await p.answer('daemon:pending', { value: name === 'attention' ? PENDING : [] });
  await p.page.evaluate((n) => { showPage(n); return refresh(); }, pg);
  await p.settle();
}

// The views, each brought up by its function, in an order in which each one's data is loaded.
const VIEWS = [
  ['dashboard ok', (p) => look(p, 'ok', 'dashboard')],
  ['dashboard paused', (p) => look(p, 'paused', 'dashboard')],
  ['dashboard attention', async (p) => {
    await look(p, 'attention', 'dashboard');
    await p.page.evaluate(() => { document.getElementById('factors').hidden = false; });
  }],
  ['dashboard off', (p) => look(p, 'off', 'dashboard')],
  ['scan idle', (p) => look(p, 'ok', 'scan')],
  ['scan running', (p) => look(p, 'scanning', 'scan')],
  ['cleaner', async (p) => {
    await look(p, 'ok', 'cleaner');
    await p.until(() => document.querySelector('#cl-list [data-cl]') != null, null, 'the cleaner\'s items');
    if (await p.page.evaluate(() => document.querySelector('#cl-summary .okmark') == null)) {
      await p.page.evaluate(() => document.getElementById('cl-analyze').click());
      await p.until(() => document.querySelector('#cl-summary .okmark') != null, null, 'the analysis');
    }
  }],
  ...['startup', 'apps', 'large', 'ext'].map((tool) => [`tools ${tool}`, async (p) => {
    await p.emit('show-tab', 'tools:' + tool);
    await p.until((t) => document.querySelector(`#tool-${t} li:not(.empty)`) != null
      && !document.getElementById('app-list').textContent.includes('…'), tool, `the ${tool} list`);
  }]),
  ['history events', async (p) => {
    await p.emit('show-tab', 'events');
    await p.until(() => document.querySelector('#events li:not(.empty)') != null, null, 'the events');
  }],
  ['history quarantine', async (p) => {
    await p.emit('show-tab', 'quarantine');
    await p.until(() => document.querySelector('#quarantine li:not(.empty)') != null, null, 'the quarantine');
  }],
  ['settings', (p) => look(p, 'ok', 'settings')],
];

// axe-core waits on timers, which the page's paused clock holds: they are let run a moment at a
// time until its answer is in. It is loaded into the page once, by the driver (the page's policy
// allows no script of its own making).
async function runAxe(p) {
  if (!(await p.page.evaluate(() => window.axe !== undefined))) await p.page.evaluate(AXE);
  let done = false;
  const found = p.page.evaluate(violations, { tags: TAGS, allowed: ALLOWED.map((a) => ({ rule: a.rule, sel: a.sel })) })
    .finally(() => { done = true; });
  while (!done) await p.page.clock.runFor(1);
  return found;
}

describe('axe-core', { concurrency: 3 }, () => {
  for (const lang of ['en', 'de', 'ru']) {
    for (const scheme of ['light', 'dark']) {
      test(`every view in ${lang}, ${scheme}, at 640 and 1280 px: nothing but the prescribed colours' contrast`, async () => {
        const findings = [];
        const p = await h.openPage(env, {
          colorScheme: scheme,
          // As high as the longest view: the rules look only at what is on screen.
          viewport: { width: 640, height: 2400 },
          answers: Object.assign(answers(), { i18n: h.i18nAnswer(lang, lang), 'daemon:status': { value: LOOKS.ok } }),
        });
        await p.page.evaluate((r) => {
          Object.defineProperty(window.__stub.answers, 'clean_item', {
            configurable: true,
            get() {
              const id = window.__stub.calls[window.__stub.calls.length - 1].args.id;
              return { value: Object.assign({ id }, r[id] || { status: 'ok', bytes: 0, files: 0, errors: 0 }) };
            },
          });
        }, CLEAN_REPORTS);
        await p.stopTransitions();
        for (const width of [640, 1280]) {
          await p.page.setViewportSize({ width, height: 2400 });
          for (const [view, show] of VIEWS) {
            await show(p);
            assert.ok(await p.page.evaluate(() => document.querySelector('.content').scrollHeight <= innerHeight), `${width} px ${view}: all of it on screen`);
            for (const f of await runAxe(p)) {
              const allowedBy = ALLOWED.filter((a, i) => f.matches[i] && a.pairs(LOOK[scheme]).some(([fg, bg]) => fg === f.colours[0] && bg === f.colours[1]));
              const colours = f.colours[0] ? ` (${f.colours.join(' on ')})` : '';
              if (allowedBy.length === 0) findings.push(`${width} px ${view}: ${f.rule} ${f.target}${colours}: ${f.summary}`);
            }
          }
        }
        assert.deepEqual(findings, []);
        await p.close();
      });
    }
  }
});
