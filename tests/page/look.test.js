'use strict';
// Layout and look: the dashboard's looks and the running scan inside their boxes, the dashboard's
// columns, the dark appearance, hidden elements, the status line, long paths, the
// content-security policy; what a picture of the look run takes in and when, and the look run's
// pictures of the dashboard and the scan page.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;

const PENDING = [
  { id: 'q1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
  { id: 'q2', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026.pkg' },
];
const MAIL_ALERTS = [
  {
    id: 'm1', time: N - 300, threat: 'Html.Phishing.Invoice', client: 'Mail',
    path: '/Users/ana/Library/Mail/V10/INBOX.mbox/Messages/20001.emlx',
    mail: { from: 'billing@example.test', subject: 'Invoice overdue', attachment: 'invoice.html' },
  },
  {
    id: 'm2', time: N - 4000, threat: 'Trojan.Downloader.Macro', client: 'Thunderbird',
    path: '/Users/ana/Library/Thunderbird/Profiles/default-release/ImapMail/imap.example.test/INBOX',
    mail: { from: 'quarterly-reports@accounting.example.test', subject: 'Re: the figures you asked for, with the spreadsheet attached', attachment: 'figures-2026-Q1-final.xlsm' },
  },
];
const LOOKS = [
  { name: 'dashboard-ok', status: { last_scan: N - 2 * 86400, mail: { enabled: true, clients: ['Mail'], messages: 1284, alerts: 0, last_scan: 0 } } },
  { name: 'dashboard-paused', status: { paused_until: N + 42 * 60 } },
  {
    name: 'dashboard-attention',
    status: { pending: 2, threats_found: 5, mail: { enabled: true, clients: ['Mail', 'Thunderbird'], messages: 1284, alerts: 2, last_scan: N - 600 } },
    pending: PENDING,
    alerts: MAIL_ALERTS,
  },
  { name: 'dashboard-off', status: null },
];

// The dashboard in one of its looks, with its score details open.
async function openLook(look) {
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': look.status ? { value: h.baseStatus(look.status) } : { error: 'down' },
      'daemon:pending': { value: look.pending || [] },
      'daemon:mail_alerts': { value: look.alerts || [] },
    },
  });
  await p.page.click('#score-details');
  return p;
}

test('the dashboard in its four looks keeps its controls inside their boxes', async () => {
  const faults = [];
  for (const look of LOOKS) {
    const p = await openLook(look);
    faults.push(...(await p.layoutFaults(h.CONTROLS_FIT, look.name)));
    await p.close();
  }
  assert.deepEqual(faults, []);
});

const RUNNING = h.baseStatus({
  scan: { target: '@target.downloads', total: 4810, done: 1733, found: 1, current: '/Users/ana/Downloads/archive/photos-2025/very/deep/folder/structure/IMG_20250712_181530_long_file_name.heic', started: N - 50 },
  watched: ['/Users/ana/Downloads', '/Users/ana/Desktop', '/Users/ana/Documents', '/Applications'],
});

test('the scan page with a running scan keeps its controls inside their boxes', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: RUNNING } } });
  await p.page.click('[data-page="scan"]');
  await p.page.evaluate(() => say('Scan started: Downloads'));
  assert.deepEqual(await p.layoutFaults(h.CONTROLS_FIT), []);
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Pictures for the look run: what a picture takes in and when (checked in every run), and the
// pictures themselves (written in the look run alone)

const pngSize = (png) => ({ width: png.readUInt32BE(16), height: png.readUInt32BE(20) });

test('a picture takes in the whole view, the dashboard\'s mail alerts, score factors and last tile included', async () => {
  const p = await openLook(LOOKS.find((l) => l.name === 'dashboard-attention'));
  await p.page.setViewportSize({ width: 640, height: 660 });
  await p.page.evaluate(() => say(t('ui.checking_updates')));
  const whole = await p.page.evaluate(() => document.querySelector('.content').scrollHeight);
  assert.ok(whole > 1200, 'the view is far higher than the window: ' + whole);
  const png = await p.shoot();
  assert.deepEqual(pngSize(png), { width: 640, height: whole });
  assert.deepEqual(p.page.viewportSize(), { width: 640, height: 660 }, 'the window\'s size is put back');

  await p.page.setViewportSize({ width: 640, height: whole });
  const out = await p.page.evaluate((height) => ['#mail-alerts > li:last-child', '#factors > li:last-child', '[data-goto="cleaner"]', '#action-msg']
    .filter((sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return r.height === 0 || r.bottom > height; }), whole);
  assert.deepEqual(out, []);
  await p.close();
});

// A box that scrolls inside the content as high as the window lets it (as the cleaner's lists
// do), and one of a fixed height, which no window makes whole.
const SCROLLERS = `
  <div id="fx-grows" style="overflow-y: auto; max-height: calc(100vh - 300px)"><div style="height: 1500px"></div></div>
  <div id="fx-fixed" style="overflow-y: auto; height: 80px"><div style="height: 200px"></div></div>`;

test('a picture grows a box that scrolls with the window until it shows all it holds', async () => {
  const p = await h.openPage(env);
  await p.page.evaluate((fixture) => document.querySelector('#page-dashboard').insertAdjacentHTML('afterbegin', fixture), SCROLLERS);
  const scrolls = (id) => p.page.evaluate((name) => {
    const el = document.getElementById(name);
    return el.scrollHeight > el.clientHeight;
  }, id);
  assert.equal(await scrolls('fx-grows'), true);
  const { height } = pngSize(await p.shoot());
  assert.ok(height > 1500, String(height));
  await p.page.setViewportSize({ width: 900, height });
  assert.deepEqual([await scrolls('fx-grows'), await scrolls('fx-fixed')], [false, true]);
  assert.equal(await p.page.evaluate(() => document.querySelector('.content').scrollHeight), height);
  await p.close();
});

// Each case starts transitions and takes its picture at once: the dashboard turned dark (the
// shield's and the score arc's colours, which the page sees running) and the running scan's bar
// moved on (drawn by the engine inside the progress element, which no script sees). The picture
// must equal one taken at its size with every transition off.
const MOVES = [
  {
    name: 'the dashboard turned dark',
    status: h.baseStatus(),
    move: (p) => p.page.emulateMedia({ colorScheme: 'dark' }),
  },
  {
    name: 'the scan bar moved on',
    status: RUNNING,
    move: async (p) => {
      await p.page.click('[data-page="scan"]');
      await p.page.evaluate(() => { document.getElementById('scan-bar').value = 99; });
    },
  },
];

test('a picture is taken once the view has stopped moving', async () => {
  for (const c of MOVES) {
    const p = await h.openPage(env, { answers: { 'daemon:status': { value: c.status } } });
    await c.move(p);
    const png = await p.shoot();
    await p.page.addStyleTag({ content: '*, *::before, *::after, ::-webkit-progress-value { transition: none !important; }' });
    await p.page.setViewportSize({ width: 900, height: pngSize(png).height });
    assert.ok(png.equals(await p.page.screenshot()), c.name);
    await p.close();
  }
});

// Redraws from the status, so that the hero and the lines are in the new language.
const redraw = (p) => p.page.evaluate(() => refresh());

test('pictures of the dashboard in its four looks', h.PICTURES_ONLY, async () => {
  for (const look of LOOKS) {
    const p = await openLook(look);
    await h.pictureMatrix(p, look.name, async () => {
      await redraw(p);
      // The status line at the foot of the view.
      if (look.name === 'dashboard-attention') await p.page.evaluate(() => say(t('ui.checking_updates')));
    });
    await p.close();
  }
});

test('pictures of the scan page, idle and with a running scan', h.PICTURES_ONLY, async () => {
  for (const [view, status] of [['scan-idle', h.baseStatus()], ['scan-running', RUNNING]]) {
    const p = await h.openPage(env, { answers: { 'daemon:status': { value: status } } });
    await p.page.click('[data-page="scan"]');
    await h.pictureMatrix(p, view, async () => {
      await redraw(p);
      if (view === 'scan-running') await p.page.evaluate(() => say(reply({ code: 'ev.scan_started', args: { target: '@target.downloads' } })));
    });
    await p.close();
  }
});

async function columns(p) {
  return p.page.evaluate(() => [...document.querySelectorAll('.dash-col')].map((c) => {
    const r = c.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width) };
  }));
}

test('the dashboard has two columns above 860 px and one at 860 px or less', async () => {
  const wide = await h.openPage(env, { viewport: { width: 861, height: 660 } });
  const [l, r] = await columns(wide);
  assert.equal(l.y, r.y);
  assert.ok(r.x > l.x + l.w, 'the advisor stands beside the tiles');
  assert.ok(Math.abs(l.w / r.w - 1.35) < 0.02, 'widths in the ratio 1.35 to 1: ' + l.w + '/' + r.w);
  await wide.close();

  const narrow = await h.openPage(env, { viewport: { width: 860, height: 660 } });
  const [a, b] = await columns(narrow);
  assert.equal(a.x, b.x);
  assert.ok(b.y > a.y, 'the advisor goes under the tiles');
  await narrow.close();
});

test('the scan statistics take two columns at 760 px or less', async () => {
  for (const [width, perRow] of [[761, 4], [760, 2], [640, 2]]) {
    const p = await h.openPage(env, { viewport: { width, height: 660 } });
    await p.page.click('[data-page="scan"]');
    const tops = await p.page.evaluate(() => [...document.querySelectorAll('.stat')].map((s) => Math.round(s.getBoundingClientRect().y)));
    assert.equal(tops.filter((y) => y === tops[0]).length, perRow, String(width));
    await p.close();
  }
});

test('dark appearance takes the dark surfaces and keeps the state colours', async () => {
  const colours = (p) => p.page.evaluate(() => {
    const c = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
    return {
      bg: c('body', 'backgroundColor'),
      fg: c('body', 'color'),
      card: c('.tile', 'backgroundColor'),
      side: c('.side', 'backgroundColor'),
      primary: c('#d-scan', 'backgroundColor'),
      shield: c('#hero .shield-body', 'fill'),
    };
  });
  const light = await h.openPage(env);
  const dark = await h.openPage(env, { colorScheme: 'dark' });
  await light.stopTransitions();
  await dark.stopTransitions();
  assert.deepEqual(await colours(light), {
    bg: 'rgb(243, 245, 248)', fg: 'rgb(20, 26, 36)', card: 'rgb(255, 255, 255)', side: 'rgb(27, 33, 48)', primary: 'rgb(59, 116, 240)', shield: 'rgb(26, 158, 92)',
  });
  assert.deepEqual(await colours(dark), {
    bg: 'rgb(18, 21, 27)', fg: 'rgb(232, 235, 239)', card: 'rgb(27, 31, 39)', side: 'rgb(13, 16, 21)', primary: 'rgb(111, 155, 255)', shield: 'rgb(26, 158, 92)',
  });
  await light.close();
  await dark.close();
});

test('hidden wins over a class that sets its own display; an empty status line takes no room', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ paused_until: N + 600 }) } } });
  const display = (sel) => p.page.evaluate((s) => getComputedStyle(document.querySelector(s)).display, sel);
  assert.equal(await display('#pause-group'), 'none');
  await p.page.evaluate(() => { document.querySelector('.tool-head').hidden = true; });
  assert.equal(await display('.tool-head'), 'none');
  assert.equal(await display('#action-msg'), 'none');
  await p.page.evaluate(() => say('Checking for updates…'));
  assert.equal(await display('#action-msg'), 'block');
  await p.close();
});

test('a long path is cut with an ellipsis on one line and stays selectable', async () => {
  const long = '/Users/ana/' + 'very-long-folder-name/'.repeat(12) + 'file.txt';
  const p = await h.openPage(env, { answers: { 'daemon:status': { value: h.baseStatus({ watched: [long] }) } } });
  await p.page.click('[data-page="scan"]');
  const got = await p.page.evaluate(() => {
    const el = document.querySelector('#protected .path');
    const cs = getComputedStyle(el);
    return { cut: el.scrollWidth > el.clientWidth, ellipsis: cs.textOverflow, wrap: cs.whiteSpace, select: cs.userSelect, text: el.textContent, body: getComputedStyle(document.body).userSelect };
  });
  assert.deepEqual(got, { cut: true, ellipsis: 'ellipsis', wrap: 'nowrap', select: 'text', text: long, body: 'none' });
  await p.close();
});

test('the page runs under the policy: an inline script is refused', async () => {
  const p = await h.openPage(env);
  const ran = await p.page.evaluate(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve('refused: ' + e.violatedDirective), { once: true });
    const s = document.createElement('script');
    s.textContent = 'window.__inline = 1';
    document.body.appendChild(s);
  }));
  assert.equal(ran, 'refused: script-src-elem');
  assert.equal(await p.page.evaluate(() => window.__inline), undefined);
  await p.close({ allow: /Content Security Policy/ });
});
