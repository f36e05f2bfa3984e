'use strict';
// Rows and controls that keep their shape: every row with a button armed for its confirming click,
// the applications' one size column and fixed control, the paths beside buttons, the e-mail alerts'
// messages, the tab rows joined at every width with their padding and focus ring, the large file's
// date at the end of its cut path, the cleaner's warnings at their natural width up to about half
// the card; the language select in the page's style; the status line's blur where the engine draws
// it.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { armingShapes, tabClearances, tabFaults, rowShares } = require('./measures');

const env = h.suite({ before, after });
const N = h.NOW;
const LANGS = h.LOOK.langs;
const CODES = h.LANGS.map(([code]) => code);

const APPS = [
  { name: 'Photo Editor', path: '/Applications/Photo Editor.app', bundle_id: 'com.pixel.PhotoEditor', version: '3.2', protected: false },
  { name: 'Safari', path: '/Applications/Safari.app', bundle_id: 'com.apple.Safari', version: '17.4', protected: true },
  { name: 'Notes Lite With A Rather Long Name', path: '/Users/ana/Applications/Notes Lite.app', bundle_id: null, version: null, protected: false },
];

function openTools(options = {}) {
  return h.openPage(env, {
    viewport: options.viewport,
    answers: Object.assign({
      startup_list: { value: [] },
      apps_list: { value: APPS },
      app_details: { value: { bytes: 812000000, leftovers: [], leftover_bytes: 0 } },
      large_files: { value: [] },
      extensions_list: { value: [] },
    }, options.answers || {}),
  });
}

// Each application row's height and where its size ends.
const appShape = () => [...document.querySelectorAll('#app-list > li')].map((li) => ({
  height: Math.round(li.getBoundingClientRect().height),
  size: Math.round(li.querySelector('.size').getBoundingClientRect().right),
}));

test('the applications\' sizes stand in one column and arming Uninstall changes no row, in every language and width', async () => {
  const faults = [];
  const p = await openTools();
  await p.stopTransitions();
  await p.page.click('.side [data-page="tools"]');
  await p.page.click('[data-tool="apps"]');
  await p.until(() => !document.querySelector('#app-list').textContent.includes('…'), null, 'the sizes');
  for (const lang of LANGS) {
    await h.switchLang(p, lang);
    for (const width of [640, 860, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      const where = `${lang} ${width} px`;
      // The shape before and after the first row's Uninstall is armed; then the mark is taken off
      // as its timer would.
      const [was, armed] = await p.page.evaluate(`(() => {
        const measure = ${appShape.toString()};
        const before = measure();
        const b = document.querySelector('#app-list > li:nth-child(1) [data-uninstall]');
        b.click();
        const after = measure();
        delete b.dataset.armed;
        b.textContent = b.dataset.text;
        return [before, after];
      })()`);
      if (new Set(was.map((r) => r.size)).size !== 1) faults.push(`${where}: sizes end at ${was.map((r) => r.size)}`);
      if (JSON.stringify(armed) !== JSON.stringify(was)) faults.push(`${where}: arming changed ${JSON.stringify(was)} into ${JSON.stringify(armed)}`);
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

// The buttons that a first click arms, each with the "show-tab" payload that brings it up.
const ARMABLE = [
  ['dashboard', '#pending li:nth-child(1) [data-decide="allow"]'],
  ['dashboard', '#pending li:nth-child(2) [data-decide="delete"]'],
  ['quarantine', '#quarantine li:nth-child(1) [data-decide="allow"]'],
  ['quarantine', '#quarantine li:nth-child(1) [data-decide="delete"]'],
  ['tools:large', '#large-list li:nth-child(1) [data-trash]'],
  ['tools:apps', '#app-list li:nth-child(1) [data-uninstall]'],
  ['cleaner', '#cl-run'],
];
const PENDING = [
  { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/eicar.com' },
  { id: 'p2', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer-with-a-rather-long-name-2026.pkg' },
];
const QUARANTINED = [{ id: 'q1', threat: 'Adware.Fixture', original_path: '/Users/ana/Downloads/setup.dmg', quarantined_at: N - 300 }];
const LARGE = [{ path: '/Users/ana/Movies/holiday-2025.mov', bytes: 4.2e9, modified: N }];
const ROWS = {
  'daemon:status': { value: h.baseStatus({ pending: PENDING.length }) },
  'daemon:pending': { value: PENDING },
  'daemon:quarantine_list': { value: QUARANTINED },
  large_files: { value: LARGE },
  clean_items: { value: [] },
};

test('arming a button moves nothing: its row, its card and every button of the row keep their place and size, in every language at 640 and 900 px', async () => {
  const faults = [];
  const p = await openTools({ answers: ROWS });
  await p.stopTransitions();
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [640, 900]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const [where, sel] of ARMABLE) {
        await p.emit('show-tab', where);
        await p.until((s) => document.querySelector(s) != null && !document.querySelector('#app-list').textContent.includes('…'), sel, sel);
        const got = await p.page.evaluate(`(${armingShapes.toString()})(${JSON.stringify(sel)})`);
        const name = `${lang} ${width} px ${sel}`;
        if (!got.armed) faults.push(`${name}: the first click did not arm it`);
        if (JSON.stringify(got.after) !== JSON.stringify(got.before)) faults.push(`${name}: ${JSON.stringify(got.before)} became ${JSON.stringify(got.after)}`);
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

// The lists whose rows hold a path beside buttons, each with the "show-tab" payload that brings it
// up.
const PATH_ROWS = [['dashboard', 'pending'], ['quarantine', 'quarantine'], ['tools:large', 'large-list'], ['tools:apps', 'app-list']];

test('a row\'s path keeps at least half of its row, its buttons beside it or under it, in every language at 640, 900 and 1280 px', async () => {
  const faults = [];
  const p = await openTools({ answers: ROWS });
  await p.stopTransitions();
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [640, 900, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const [where, list] of PATH_ROWS) {
        await p.emit('show-tab', where);
        await p.until((l) => document.querySelector(`#${l} .path`) != null && !document.querySelector('#app-list').textContent.includes('…'), list, list);
        const rows = await p.page.evaluate(`(${rowShares.toString()})(${JSON.stringify(list)}, '.path')`);
        rows.forEach((row, i) => {
          if (row.share < 0.5) faults.push(`${lang} ${width} px #${list} row ${i + 1}: the path keeps ${row.share} of its row, the buttons ${row.beside ? 'beside' : 'under'} it`);
        });
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

test('an e-mail alert\'s message keeps most of its row, its button beside it or under it, in every language and width', async () => {
  const faults = [];
  const alerts = [{ id: 'a1', time: N - 60, threat: 'Trojan.Downloader', client: 'Mail', path: '/Users/ana/Library/Mail/V10/INBOX.mbox/Messages/20001.emlx',
    mail: { from: 'billing@invoices.example', subject: 'Your invoice for March is ready', attachment: 'invoice-2026-03.zip' } }];
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': { value: h.baseStatus({ mail: { enabled: true, clients: ['Mail'], messages: 12, alerts: 1 } }) },
      'daemon:mail_alerts': { value: alerts },
    },
  });
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [640, 760, 860, 900, 1100, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const row of await p.page.evaluate(`(${rowShares.toString()})('mail-alerts', '.main')`)) {
        if (row.share < 2 / 3) faults.push(`${lang} ${width} px: the message keeps ${row.share} of its row, the button ${row.beside ? 'beside' : 'under'} it`);
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

// The tabs of a row: each one's box, whether its text runs out, and the panel's top.
function tabRow(sel) {
  const row = document.querySelector(sel);
  const panel = [...row.parentElement.querySelectorAll('.tab-panel')].find((x) => !x.hidden);
  const rb = row.getBoundingClientRect();
  return {
    row: { left: rb.left, right: rb.right },
    panelTop: panel.getBoundingClientRect().top,
    tabs: [...row.querySelectorAll('[role="tab"]')].map((t) => {
      const b = t.getBoundingClientRect();
      return { text: t.textContent, top: b.top, bottom: b.bottom, left: b.left, right: b.right, cut: t.scrollWidth > t.clientWidth + 1, active: t.classList.contains('active') };
    }),
  };
}

test('the tools and history tabs stay one joined row at every width, in every language', async () => {
  const faults = [];
  const p = await openTools();
  await p.stopTransitions();
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [640, 700, 760, 860, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      const rows = await p.page.evaluate(`(() => {
        ${tabRow.toString()}
        return [['tools', '#page-tools .tabs'], ['history', '#page-history .tabs']].map(([pg, sel]) => {
          showPage(pg);
          return [pg, tabRow(sel)];
        });
      })()`);
      for (const [pg, r] of rows) {
        const where = `${lang} ${width} px ${pg}`;
        const tops = new Set(r.tabs.map((t) => Math.round(t.top)));
        const bottoms = new Set(r.tabs.map((t) => Math.round(t.bottom)));
        if (tops.size !== 1 || bottoms.size !== 1) faults.push(`${where}: the tabs are not one row of one height`);
        for (const t of r.tabs) {
          if (t.cut) faults.push(`${where}: "${t.text}" is cut`);
          if (t.left < r.row.left - 0.5 || t.right > r.row.right + 0.5) faults.push(`${where}: "${t.text}" leaves the row`);
        }
        // The active tab meets its panel (it overlaps the panel's top border).
        const active = r.tabs.find((t) => t.active);
        if (active.bottom < r.panelTop + 1) faults.push(`${where}: the active tab stands off its panel`);
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

test('tabs stay inside their row and keep their full side padding while it has room, and every name stays clear of its tab\'s focus ring, in every language and width', async () => {
  const faults = [];
  const p = await openTools();
  await p.stopTransitions();
  // The ring shows for focus given after a key press.
  await p.page.keyboard.press('Tab');
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [640, 700, 760, 900, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const [pg, attr, names] of [['tools', 'data-tool', ['startup', 'apps', 'large', 'ext']], ['history', 'data-tab', ['events', 'quarantine']]]) {
        await p.page.evaluate((n) => showPage(n), pg);
        for (const name of names) {
          // Each tab chosen in turn: the chosen one's name is bolder.
          await p.page.evaluate((sel) => document.querySelector(sel).click(), `[${attr}="${name}"]`);
          await p.settle();
          const row = await p.page.evaluate(`(${tabClearances.toString()})(${JSON.stringify(`#page-${pg} .tabs`)}, 12)`);
          faults.push(...tabFaults(row, `${lang} ${width} px, ${name} chosen`));
        }
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

test('a large file keeps its date whole at the end of its cut path, and its cut name shows whole as a tooltip', async () => {
  const name = 'holiday-2025-with-a-name-far-too-long-for-its-row-'.repeat(3) + 'in-any-window.mov';
  const file = '/Users/ana/Movies/' + 'a-folder-with-a-long-name/'.repeat(6) + name;
  const p = await openTools({ answers: { large_files: { value: [{ path: file, bytes: 4.2e9, modified: N }] } } });
  await p.page.click('.side [data-page="tools"]');
  await p.page.click('[data-tool="large"]');
  await p.settle();
  const date = new Intl.DateTimeFormat('en', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date(N * 1000));
  for (const width of [640, 900, 1280]) {
    await p.page.setViewportSize({ width, height: 660 });
    const got = await p.page.evaluate(() => {
      const line = document.querySelector('#large-list .path');
      const lb = line.getBoundingClientRect();
      // The date's own glyphs: its text drawn inside the line.
      const range = document.createRange();
      const node = [...line.querySelectorAll('*')].map((e) => e.lastChild).filter((n) => n && n.nodeType === 3).pop();
      range.selectNodeContents(node);
      const db = range.getBoundingClientRect();
      const title = document.querySelector('#large-list .title');
      return {
        date: node.data, inside: db.left >= lb.left - 0.5 && db.right <= lb.right + 0.5,
        pathCut: line.querySelector('.cut').scrollWidth > line.querySelector('.cut').clientWidth,
        tip: title.title, titleCut: title.scrollWidth > title.clientWidth, pathTip: line.title,
      };
    });
    assert.deepEqual(got, { date: ' · ' + date, inside: true, pathCut: true, tip: name, titleCut: true, pathTip: file }, `${width} px`);
  }
  await p.close();
});

test('a cleaner warning takes its natural width up to about half the card, and wraps beyond', async () => {
  const items = [
    { id: 'chrome.cache', group: 'browser', app: 'Google Chrome', what: 'cache', default_on: true },
    { id: 'long.cache', group: 'apps', app: 'An Application With A Very Long Name That Goes On And On', what: 'cache', default_on: true },
    { id: 'system.caches', group: 'system', app: '@clean.app.system', what: 'user_caches', default_on: true },
  ];
  const reports = { 'chrome.cache': 'running', 'long.cache': 'running', 'system.caches': 'denied' };
  const p = await h.openPage(env, { answers: { clean_items: { value: items } } });
  await p.page.evaluate((r) => {
    Object.defineProperty(window.__stub.answers, 'clean_item', {
      configurable: true,
      get() {
        const id = window.__stub.calls[window.__stub.calls.length - 1].args.id;
        return { value: { id, status: r[id], bytes: 0, files: 0, errors: 0 } };
      },
    });
  }, reports);
  await p.page.click('.side [data-page="cleaner"]');
  await p.until(() => document.querySelectorAll('#cl-list [data-cl]').length === 3, null, 'the items');
  await p.page.click('#cl-analyze');
  await p.until(() => document.querySelector('#cl-summary .okmark') != null, null, 'the analysis');
  const faults = [];
  for (const lang of LANGS) {
    await h.switchLang(p, lang);
    for (const width of [640, 900, 1280]) {
      await p.page.setViewportSize({ width, height: 660 });
      const cells = await p.page.evaluate(() => {
        const card = document.querySelector('.cl-result').getBoundingClientRect().width;
        return [...document.querySelectorAll('#cl-table td.warn')].map((td) => {
          // The text's own lines, and its width on one line in the same font.
          const rects = [];
          const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(node);
            rects.push(...[...range.getClientRects()].filter((r) => r.width > 0));
          }
          const probe = document.createElement('span');
          probe.textContent = td.textContent;
          probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap';
          td.appendChild(probe);
          const natural = probe.getBoundingClientRect().width;
          probe.remove();
          const left = Math.min(...rects.map((r) => r.left));
          const right = Math.max(...rects.map((r) => r.right));
          return { text: td.textContent, width: right - left, natural, lines: new Set(rects.map((r) => Math.round(r.top))).size, card };
        });
      });
      assert.equal(cells.length, 3);
      for (const c of cells) {
        const where = `${lang} ${width} px "${c.text}"`;
        if (c.width > c.card * 0.5 + 1) faults.push(`${where}: ${Math.round(c.width)} px of a ${Math.round(c.card)} px card`);
        // Short enough for half the card: on one line at its natural width.
        if (c.natural <= c.card * 0.45 && (c.lines !== 1 || c.width < c.natural - 1)) faults.push(`${where}: squeezed to ${Math.round(c.width)} px, ${c.lines} lines`);
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});

test('the language select is drawn in the page\'s style: the button face, its height and the page\'s arrow, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const p = await h.openPage(env, { colorScheme: scheme });
    await p.stopTransitions();
    await p.page.click('.side [data-page="settings"]');
    const got = await p.page.evaluate(() => {
      const s = document.getElementById('lang');
      const b = document.querySelector('#page-settings .update');
      const cs = getComputedStyle(s);
      const bs = getComputedStyle(b);
      return {
        appearance: cs.appearance, face: cs.backgroundColor === bs.backgroundColor, border: cs.borderTopColor === bs.borderTopColor,
        arrow: decodeURIComponent(cs.backgroundImage).match(/stroke='(#[0-9a-f]+)'/)[1], height: Math.round(s.getBoundingClientRect().height * 2) / 2,
        button: Math.round(b.getBoundingClientRect().height * 2) / 2,
      };
    });
    assert.deepEqual(got, { appearance: 'none', face: true, border: true, arrow: scheme === 'light' ? '#5d6675' : '#98a2b0', height: got.button, button: got.button }, scheme);
    await p.close();
  }
});

test('where the engine composites, the status line keeps its 88 % over a 6 px blur', async () => {
  const p = await h.openPage(env);
  await p.page.evaluate(() => say('Checking for updates…'));
  const got = await p.page.evaluate(() => {
    const cs = getComputedStyle(document.getElementById('action-msg'));
    return { composited: matchMedia('(-webkit-transform-3d)').matches, blur: cs.backdropFilter, background: cs.backgroundColor };
  });
  assert.deepEqual(got, { composited: true, blur: 'blur(6px)', background: 'color(srgb 0.952941 0.960784 0.972549 / 0.88)' });
  await p.close();
});
