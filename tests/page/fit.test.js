'use strict';
// Every language's texts fit where they stand, at the narrowest window (640 px), at the width
// where the dashboard folds (860 px) and wide (1280 px): the gauge's words inside its arc, the
// hero's text beside or above its actions, the side bar's labels inside their buttons, and the
// buttons and tabs of every page inside their boxes. The texts are the real catalogs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;
const WIDTHS = [640, 860, 1280];
const CODES = h.LANGS.map(([code]) => code);
const PAGES = ['dashboard', 'scan', 'cleaner', 'tools', 'history', 'settings'];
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

// The hero's text block, its actions and what the actions hold, against the hero's content box.
function heroBoxes() {
  const hero = document.getElementById('hero');
  const cs = getComputedStyle(hero);
  const r = hero.getBoundingClientRect();
  const inner = {
    left: r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft),
    right: r.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight),
  };
  const text = document.querySelector('.hero-text').getBoundingClientRect();
  const actions = document.querySelector('.hero-actions').getBoundingClientRect();
  const parts = [...document.querySelectorAll('.hero-actions button, .hero-actions .seg > span')]
    .filter((el) => el.offsetParent !== null)
    .map((el) => {
      const b = el.getBoundingClientRect();
      return { text: el.textContent, left: b.left, right: b.right, cut: el.scrollWidth > el.clientWidth + 1 };
    });
  return { inner, text: { left: text.left, right: text.right, top: text.top, bottom: text.bottom, width: text.width }, actions: { left: actions.left, right: actions.right, top: actions.top, bottom: actions.bottom }, parts };
}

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
      const { inner, text, actions, parts } = await p.page.evaluate(heroBoxes);
      check(text.width >= 220, `${where} ${state}: the text block is ${Math.round(text.width)} px wide`);
      check(actions.top >= text.bottom - 0.5 || actions.left >= text.right - 0.5, `${where} ${state}: the actions overlap the text`);
      check(actions.left >= inner.left - 0.5 && actions.right <= inner.right + 0.5, `${where} ${state}: the actions leave the hero`);
      check(Math.abs(actions.right - inner.right) <= 1, `${where} ${state}: the actions are not at the right`);
      for (const part of parts) {
        check(part.left >= actions.left - 0.5 && part.right <= actions.right + 0.5, `${where} ${state}: "${part.text}" leaves the actions`);
        check(!part.cut, `${where} ${state}: "${part.text}" is cut`);
      }
    }
  });
  assert.deepEqual(faults, []);
});

// Each navigation label against its button's content box (and the pending dot), plain and active.
function navLabels() {
  const out = [];
  for (const button of document.querySelectorAll('.nav button')) {
    const was = button.classList.contains('active');
    for (const active of [false, true]) {
      button.classList.toggle('active', active);
      const label = button.querySelector('[data-i18n]');
      const cs = getComputedStyle(button);
      const b = button.getBoundingClientRect();
      const l = label.getBoundingClientRect();
      const dot = button.querySelector('.dot');
      let end = b.right - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth);
      if (dot && dot.offsetParent !== null) end = Math.min(end, dot.getBoundingClientRect().left);
      out.push({ text: label.textContent, active, over: Math.round((l.right - end) * 10) / 10, cut: label.scrollWidth > label.clientWidth });
    }
    button.classList.toggle('active', was);
  }
  return out;
}

test('every side bar label fits inside its button, active or not, in every language and width', async () => {
  const faults = [];
  await acrossLanguages({
    'daemon:status': { value: h.baseStatus({ pending: 1 }) },
    'daemon:pending': { value: PENDING },
  }, async (p, lang, where) => {
    assert.equal(await p.hidden('nav-pending'), false);
    for (const m of await p.page.evaluate(navLabels)) {
      const label = `${where} "${m.text}"${m.active ? ' (active)' : ''}`;
      if (m.over > 0.5) faults.push(`${label} runs ${m.over} px past the button's padding`);
      if (m.cut) faults.push(`${label} is cut`);
    }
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

// Every shown button, tab, select and search box of the shown page and of the side bar, against
// its own box (text not cut) and the box that holds it; list rows also keep room for their text.
function overflows() {
  const faults = [];
  const content = document.querySelector('.content');
  if (content.scrollWidth > content.clientWidth + 1) faults.push('the content scrolls sideways by ' + (content.scrollWidth - content.clientWidth) + ' px');
  const shown = (el) => el.offsetParent !== null;
  const controls = [...document.querySelectorAll('.page:not([hidden]) :is(button, select, input.search), .side button')].filter(shown);
  for (const el of controls) {
    const name = (el.textContent || el.placeholder || el.id).trim().replace(/\s+/g, ' ');
    if (el.scrollWidth > el.clientWidth + 1) faults.push(`"${name}" is cut inside its own box`);
    const holder = el.parentElement.closest('li, .tile, .hero, .card, .stat, .side, .page');
    const cs = getComputedStyle(holder);
    const hb = holder.getBoundingClientRect();
    const left = hb.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft);
    const right = hb.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight);
    const b = el.getBoundingClientRect();
    if (b.left < left - 0.5 || b.right > right + 0.5) {
      faults.push(`"${name}" leaves its ${holder.className.split(' ')[0] || holder.tagName} by ${Math.round(Math.max(left - b.left, b.right - right))} px`);
    }
  }
  for (const main of [...document.querySelectorAll('.page:not([hidden]) .list li .main')].filter(shown)) {
    const w = main.getBoundingClientRect().width;
    if (w < 120) faults.push(`the row "${main.textContent.slice(0, 30)}" keeps ${Math.round(w)} px for its text`);
  }
  return faults;
}

test('buttons and tabs with long labels stay inside their boxes in every language and width', async () => {
  const faults = [];
  await acrossLanguages({
    'daemon:status': { value: h.baseStatus({ pending: 1, scan: { target: '@target.downloads', total: 100, done: 40, found: 0, current: '/Users/ana/Downloads/a.zip', started: N - 5 } }) },
    'daemon:pending': { value: PENDING },
  }, async (p, lang, where) => {
    const cat = h.catalog(lang);
    for (const name of PAGES) {
      await p.page.click(`.side [data-page="${name}"]`);
      await p.settle();
      if (name === 'tools') {
        await p.page.evaluate(addToolRows, { reveal: cat['tools.reveal'], trash: cat['tools.confirm_trash'], uninstall: cat['tools.confirm_uninstall'] });
      }
      if (name === 'history') {
        // Both tabs' looks: the second one active.
        await p.page.evaluate(() => document.querySelector('[data-tab="quarantine"]').classList.add('active'));
      }
      faults.push(...(await p.page.evaluate(overflows)).map((f) => `${where} ${name}: ${f}`));
      if (name === 'tools') await p.page.evaluate(() => document.getElementById('fit-rows').remove());
    }
    // The pending row with a decision armed for its confirming click.
    await p.page.click('.side [data-page="dashboard"]');
    await p.settle();
    await p.page.click('#pending [data-decide="allow"]');
    await p.page.click('#pending [data-decide="delete"]');
    assert.equal(await p.page.textContent('#pending [data-decide="delete"]'), cat['ui.confirm_delete']);
    faults.push(...(await p.page.evaluate(overflows)).map((f) => `${where} dashboard, armed: ${f}`));
    await p.tick(4000);
  });
  assert.deepEqual(faults, []);
});
