'use strict';
// Every language's texts fit where they stand, at the narrowest window (640 px), at the width
// where the dashboard folds (860 px) and wide (1280 px): the gauge's words inside its arc, the
// hero's text beside or above its actions, the side bar's labels inside their buttons, and the
// buttons and tabs of every page inside their boxes; the tab rows, statistics and settings also
// where the statistics stand four in a row at their tightest, and narrower than the page is made
// for. The texts are the real catalogs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;
const WIDTHS = [640, 860, 1280];
const CODES = h.LANGS.map(([code]) => code);
const { PAGES } = require('./pages');
const { tabClearances, tabFaults } = require('./measures');
const PENDING = [{ id: 'q1', threat: 'Trojan.MacOS.Agent', original_path: '/Users/ana/Downloads/installer.pkg' }];

// Opens the page at each width and calls `each` once per language there, switched as the
// application switches it (lang-changed, then the strings again); `where` names the case.
async function acrossLanguages(answers, each) {
  for (const width of WIDTHS) {
    const p = await h.openPage(env, { viewport: { width, height: 760 }, answers });
    await p.stopTransitions();
    for (const lang of CODES) {
      await p.answer('i18n', h.i18nAnswer(lang, lang));
      await p.emit('lang-changed', lang);
      await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
      await p.page.evaluate(() => refresh());
      await each(p, lang, `${width} px ${lang}`);
    }
    await p.close();
  }
}

// How far the caption, the score and the level word reach past the inner edge of the arc
// (a circle of radius 80 drawn 16 wide in a 200-unit drawing), in pixels; 0 or less is inside.
function gaugeReach() {
  const svg = document.querySelector('.gauge svg').getBoundingClientRect();
  const cx = svg.left + svg.width / 2;
  const cy = svg.top + svg.height / 2;
  const inner = ((80 - 16 / 2) * svg.width) / 200;
  const out = {};
  for (const id of ['g-caption', 'g-score', 'g-label']) {
    const el = document.getElementById(id) || document.querySelector('.' + id);
    const range = document.createRange();
    range.selectNodeContents(el);
    let far = 0;
    for (const r of range.getClientRects()) {
      for (const x of [r.left, r.right]) for (const y of [r.top, r.bottom]) far = Math.max(far, Math.hypot(x - cx, y - cy));
    }
    out[id] = { reach: Math.round((far - inner) * 10) / 10, text: el.textContent, size: parseFloat(getComputedStyle(el).fontSize) };
  }
  return out;
}

const LEVELS = [
  ['excellent', { value: h.baseStatus({ last_scan: N - 3600 }) }],
  ['good', { value: h.baseStatus() }],
  ['fair', { value: h.baseStatus({ paused_until: N + 600 }) }],
  ['poor', { error: 'down' }],
];

test('the gauge\'s caption, score and level word stay inside the arc in every language and width', async () => {
  const faults = [];
  await acrossLanguages({}, async (p, lang, where) => {
    const cat = h.catalog(lang);
    for (const [level, status] of LEVELS) {
      await p.answer('daemon:status', status);
      await p.page.evaluate(() => refresh());
      const got = await p.page.evaluate(gaugeReach);
      assert.equal(got['g-label'].text, cat['score.' + level]);
      for (const [id, m] of Object.entries(got)) {
        if (m.reach > 0) faults.push(`${where} ${level}: ${id} "${m.text}" runs ${m.reach} px across the arc`);
        if (m.size < 11) faults.push(`${where} ${level}: ${id} "${m.text}" shrunk to ${m.size} px`);
      }
    }
  });
  assert.deepEqual(faults, []);
});

test('a language chosen while another page shows fits the gauge once the dashboard is back', async () => {
  const p = await h.openPage(env, { viewport: { width: 640, height: 760 }, answers: { 'daemon:status': { value: h.baseStatus({ last_scan: N - 3600 }) } } });
  // German shrinks its long level word; English afterwards gets its full size back.
  for (const [lang, shrunk] of [['de', true], ['en', false]]) {
    await p.page.click('[data-page="settings"]');
    await p.settle();
    await p.answer('i18n', h.i18nAnswer(lang, lang));
    await p.emit('lang-changed', lang);
    await p.until((l) => document.documentElement.lang === l, lang, 'language ' + lang);
    await p.page.click('[data-page="dashboard"]');
    await p.settle();
    const label = (await p.page.evaluate(gaugeReach))['g-label'];
    assert.equal(label.text, h.catalog(lang)['score.excellent']);
    assert.ok(label.reach <= 0, `${lang}: "${label.text}" runs ${label.reach} px across the arc`);
    assert.equal(label.size < 17, shrunk, `${lang}: ${label.size} px`);
  }
  await p.close();
});

// The hero's text block and its actions; what the actions hold stays inside them, and they
// inside the hero.
function heroBoxes() {
  const hero = document.getElementById('hero');
  const cs = getComputedStyle(hero);
  const r = hero.getBoundingClientRect();
  const right = r.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight);
  const text = document.querySelector('.hero-text').getBoundingClientRect();
  const actions = document.querySelector('.hero-actions').getBoundingClientRect();
  return { right, text: { right: text.right, bottom: text.bottom, width: text.width }, actions: { left: actions.left, right: actions.right, top: actions.top } };
}
const HERO_FIT = {
  rules: [
    { sel: '.hero-actions button, .hero-actions .seg > span', in: '.hero-actions', box: 'border' },
    { sel: '.hero-actions', in: '.hero', cut: false },
  ],
};

const HERO_STATES = [
  ['ok', { value: h.baseStatus() }],
  ['paused', { value: h.baseStatus({ paused_until: N + 42 * 60 }) }],
  ['off', { error: 'down' }],
];

test('the hero\'s text keeps its width and its actions wrap beside or below it, in every language and width', async () => {
  const faults = [];
  const check = (ok, what) => { if (!ok) faults.push(what); };
  await acrossLanguages({}, async (p, lang, where) => {
    for (const [state, status] of HERO_STATES) {
      await p.answer('daemon:status', status);
      await p.page.evaluate(() => refresh());
      const { right, text, actions } = await p.page.evaluate(heroBoxes);
      check(text.width >= 220, `${where} ${state}: the text block is ${Math.round(text.width)} px wide`);
      check(actions.top >= text.bottom - 0.5 || actions.left >= text.right - 0.5, `${where} ${state}: the actions overlap the text`);
      check(Math.abs(actions.right - right) <= 1, `${where} ${state}: the actions are not at the right`);
      faults.push(...(await p.layoutFaults(HERO_FIT, `${where} ${state}`)));
    }
  });
  assert.deepEqual(faults, []);
});

// Each navigation label inside its button's content box and clear of the pending dot.
const NAV_FIT = {
  rules: [
    { sel: '.nav button [data-i18n]', in: '.nav button', slack: 0 },
    { sel: '.nav button', apart: true, cut: false },
  ],
};

// Marks the navigation buttons active or not: all alike (a boolean) or one by one (a list).
function markNav(states) {
  [...document.querySelectorAll('.nav button')].forEach((b, i) => b.classList.toggle('active', Array.isArray(states) ? states[i] : states));
}

test('every side bar label fits inside its button, active or not, in every language and width', async () => {
  const faults = [];
  await acrossLanguages({
    'daemon:status': { value: h.baseStatus({ pending: 1 }) },
    'daemon:pending': { value: PENDING },
  }, async (p, lang, where) => {
    assert.equal(await p.hidden('nav-pending'), false);
    const was = await p.page.evaluate(() => [...document.querySelectorAll('.nav button')].map((b) => b.classList.contains('active')));
    for (const active of [false, true]) {
      await p.page.evaluate(markNav, active);
      faults.push(...(await p.layoutFaults(NAV_FIT, where + (active ? ' (active)' : ''))));
    }
    await p.page.evaluate(markNav, was);
  });
  assert.deepEqual(faults, []);
});

// Rows the tools page builds, with their longest button texts: a large file with Show and the
// armed move to the Trash, an application with the armed uninstall.
function addToolRows(texts) {
  const list = document.createElement('ul');
  list.className = 'list';
  list.id = 'fit-rows';
  const row = (title, path, size, buttons) => '<li><div class="main"><div class="title">' + title + '</div>'
    + '<div class="path">' + path + '</div></div>' + (size ? '<span class="size">' + size + '</span>' : '')
    + '<div class="btns">' + buttons + '</div></li>';
  list.innerHTML = row('IMG_2045.mov', '/Users/ana/Movies/IMG_2045.mov · 12 Mar 2026', '4.2 GB',
    '<button>' + texts.reveal + '</button><button class="danger">' + texts.trash + '</button>')
    + row('Photo Editor Pro', '/Applications/Photo Editor Pro.app', '812 MB',
      '<button class="danger">' + texts.uninstall + '</button>');
  document.getElementById('tool-startup').appendChild(list);
}

test('buttons and tabs with long labels stay inside their boxes in every language and width', async () => {
  const faults = [];
  await acrossLanguages({
    'daemon:status': { value: h.baseStatus({ pending: 1, scan: { target: '@target.downloads', total: 100, done: 40, found: 0, current: '/Users/ana/Downloads/a.zip', started: N - 5 } }) },
    'daemon:pending': { value: PENDING },
  }, async (p, lang, where) => {
    const cat = h.catalog(lang);
    for (const name of PAGES) {
      // The click as the page's own: the pointer's way there is not what this test checks.
      await p.page.evaluate((n) => document.querySelector(`.side [data-page="${n}"]`).click(), name);
      await p.settle();
      if (name === 'tools') {
        await p.page.evaluate(addToolRows, { reveal: cat['tools.reveal'], trash: cat['tools.confirm_trash'], uninstall: cat['tools.confirm_uninstall'] });
      }
      if (name === 'history') {
        // Both tabs' looks: the second one active.
        await p.page.evaluate(() => document.querySelector('[data-tab="quarantine"]').classList.add('active'));
      }
      faults.push(...(await p.layoutFaults(h.CONTROLS_FIT, `${where} ${name}`)));
      if (name === 'tools') await p.page.evaluate(() => document.getElementById('fit-rows').remove());
    }
    // The pending row with a decision armed for its confirming click.
    await p.page.evaluate(() => document.querySelector('.side [data-page="dashboard"]').click());
    await p.settle();
    await p.page.evaluate(() => document.querySelector('#pending [data-decide="allow"]').click());
    await p.page.evaluate(() => document.querySelector('#pending [data-decide="delete"]').click());
    assert.equal(await p.page.textContent('#pending [data-decide="delete"]'), cat['ui.confirm_delete']);
    faults.push(...(await p.layoutFaults(h.CONTROLS_FIT, `${where} dashboard, armed`)));
    await p.tick(4000);
  });
  assert.deepEqual(faults, []);
});

// Narrower than the page is made for, a window can show it only on a screen too small for the
// window's minimum at the desktop's text scale: a 640 px window at text scale 1.5 and 1.25 shows
// 426 and 512 px. At 770 px the statistics stand four in a row at their tightest.
test('the tab rows, the statistics and the settings fit their boxes and their pages never scroll sideways, at 770 px and narrower than the page is made for, in every language', async () => {
  const faults = [];
  const p = await h.openPage(env, {
    answers: { startup_list: { value: [] }, apps_list: { value: [] }, large_files: { value: [] }, extensions_list: { value: [] } },
  });
  await p.stopTransitions();
  // The ring shows for focus given after a key press.
  await p.page.keyboard.press('Tab');
  for (const lang of CODES) {
    await h.switchLang(p, lang);
    for (const width of [426, 512, 770]) {
      await p.page.setViewportSize({ width, height: 660 });
      for (const [name, tab] of [['scan'], ['tools', '[data-tool="large"]'], ['history', '[data-tab="quarantine"]'], ['settings']]) {
        await p.page.evaluate((n) => showPage(n), name);
        await p.settle();
        const where = `${width} px ${lang} ${name}`;
        faults.push(...(await p.layoutFaults(h.CONTROLS_FIT, where)));
        if (tab) {
          await p.page.evaluate((sel) => document.querySelector(sel).click(), tab);
          await p.settle();
          faults.push(...tabFaults(await p.page.evaluate(`(${tabClearances.toString()})('#page-${name} .tabs', 12)`), where));
        }
      }
    }
  }
  assert.deepEqual(faults, []);
  await p.close();
});
