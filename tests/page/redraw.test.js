'use strict';
// The 2-second refresh asks the service every time but touches the document only where an answer
// changed: with the same answers, no node, text or attribute changes after the first draw.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;

const ROW = { id: 'p1', threat: 'EICAR-Test-File', original_path: '/Users/ana/Downloads/<b>eicar</b>.com' };
const MAIL = { enabled: true, clients: ['Mail'], messages: 12, alerts: 1, last_scan: 0 };
const ALERT = { id: 'a1', time: N - 60, threat: 'Trojan.A', client: 'Mail', path: '/m/1.eml', mail: { from: 'x@y', subject: 'Hi', attachment: 'a.zip' } };

// Starts recording every mutation of the document.
async function observe(p) {
  await p.page.evaluate(() => {
    window.__describe = (r) => {
      const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
      return r.type + ' ' + (el && el.id ? '#' + el.id : el && el.tagName) + (r.attributeName ? ' @' + r.attributeName : '');
    };
    window.__mutations = [];
    window.__observer = new MutationObserver((records) => { window.__mutations.push(...records.map(window.__describe)); });
    window.__observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  });
}

// The mutations made since the last call (the page's timers are fake: records not yet delivered
// are taken from the observer).
async function mutations(p) {
  await p.settle();
  return p.page.evaluate(() => {
    const seen = window.__mutations.concat(window.__observer.takeRecords().map(window.__describe));
    window.__mutations = [];
    return seen;
  });
}

test('refreshes with unchanged answers leave the document as the first draw left it', async () => {
  const cases = [
    { name: 'all well', answers: {} },
    { name: 'service off', answers: { 'daemon:status': { error: 'The Vond service is not running.' } } },
    {
      name: 'paused, waiting rows, mail alerts, a scan running',
      answers: {
        'daemon:status': {
          value: h.baseStatus({
            paused_until: N + 3630, pending: 1, mail: MAIL, watched: [],
            scan: { target: '@target.full', done: 40, total: 200, current: '/Users/ana/a.txt' },
          }),
        },
        'daemon:pending': { value: [ROW] },
        'daemon:mail_alerts': { value: [ALERT] },
        security_checks: { value: h.checksAllMet().map((c) => Object.assign(c, { ok: c.id !== 'sip' })) },
      },
    },
  ];
  for (const c of cases) {
    const p = await h.openPage(env, { answers: c.answers });
    await p.tick(2000);
    await observe(p);
    const before = (await p.keys()).length;
    for (let i = 0; i < 3; i++) await p.tick(2000);
    assert.ok((await p.keys()).length > before, c.name + ': the refresh still asks');
    assert.deepEqual(await mutations(p), [], c.name);
    // Every page: the refresh of a shown history or settings page is quiet too.
    for (const name of ['scan', 'history', 'settings', 'dashboard']) {
      await p.page.click(`.side [data-page="${name}"]`);
      await p.tick(2000);
      await mutations(p);
      await p.tick(2000);
      assert.deepEqual(await mutations(p), [], c.name + ' on ' + name);
    }
    await p.close();
  }
});

test('a confirmation that lapses leaves its list to the next refresh as it was drawn', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:pending': { value: [ROW] }, 'daemon:status': { value: h.baseStatus({ pending: 1 }) } } });
  await p.tick(2000);
  const button = '#pending button[data-decide="delete"]';
  await p.page.evaluate((css) => { window.__button = document.querySelector(css); }, button);
  await p.page.click(button);
  await p.tick(4000);
  await observe(p);
  for (let i = 0; i < 3; i++) await p.tick(2000);
  assert.deepEqual(await mutations(p), []);
  assert.ok(await p.page.evaluate((css) => document.querySelector(css) === window.__button, button), 'the same button node');
  await p.close();
});

test('a changed answer touches only what shows it', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:pending': { value: [ROW] }, 'daemon:status': { value: h.baseStatus({ pending: 1 }) } } });
  await p.tick(2000);
  await observe(p);
  await p.answer('daemon:status', { value: h.baseStatus({ pending: 1, files_scanned: 1234568 }) });
  await p.tick(2000);
  assert.deepEqual(await mutations(p), ['childList #s-files']);
  assert.equal(await p.text('s-files'), '1,234,568');

  await p.answer('daemon:pending', { value: [] });
  await p.answer('daemon:status', { value: h.baseStatus({ files_scanned: 1234568 }) });
  await p.tick(2000);
  const seen = await mutations(p);
  assert.ok(seen.includes('childList #pending'), seen.join(', '));
  assert.ok(seen.includes('attributes #pending-section @hidden'), seen.join(', '));
  assert.equal(await p.hidden('pending-section'), true);
  await p.close();
});

// A list that was changed outside the refresh (a button disabled by its click, a row removed) is
// written again although its rows' markup is the same as last time.
test('a list changed since it was written is written again', async () => {
  const p = await h.openPage(env, { answers: { 'daemon:pending': { value: [ROW] }, 'daemon:status': { value: h.baseStatus({ pending: 1 }) } } });
  await p.tick(2000);
  const changes = [
    (list) => { list.querySelector('button').disabled = true; },
    (list) => { list.querySelector('li').remove(); },
    (list) => { list.querySelector('.title').textContent = 'other'; },
  ];
  for (const [i, change] of changes.entries()) {
    await p.page.evaluate(`(${change})(document.getElementById('pending'))`);
    await p.tick(2000);
    const state = await p.page.evaluate(() => {
      const list = document.getElementById('pending');
      return { rows: list.children.length, title: list.querySelector('.title').textContent, disabled: list.querySelector('button').disabled };
    });
    assert.deepEqual(state, { rows: 1, title: 'EICAR-Test-File', disabled: false }, 'change ' + i);
  }
  await p.close();
});

// The saving is the views' own, through core's write helpers: a helper that would leave an element
// as it is writes nothing, one that changes it writes; the platform's setters and setAttribute stay
// as the engine made them, so other code on the page (a test here) gets every write it makes.
test('the write helpers skip what would leave an element as it is; the platform\'s own writes are untouched', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate(() => {
    const cases = [
      // [what, element markup, write, whether the document changes]
      ['text, same', '<p>a</p>', (el) => setText(el, 'a'), false],
      ['text, other', '<p>a</p>', (el) => setText(el, 'b'), true],
      ['text, empty to empty', '<p></p>', (el) => setText(el, ''), false],
      ['text, null on empty', '<p></p>', (el) => setText(el, null), false],
      ['text, a number as its text', '<p>7</p>', (el) => setText(el, 7), false],
      ['text, same text in two nodes', '<p>a<b>b</b></p>', (el) => setText(el, 'ab'), true],
      ['class, same', '<p class="state off"></p>', (el) => setClass(el, 'state off'), false],
      ['class, other', '<p class="state off"></p>', (el) => setClass(el, 'state'), true],
      ['hidden, same', '<p hidden></p>', (el) => setHidden(el, true), false],
      ['hidden, other', '<p hidden></p>', (el) => setHidden(el, false), true],
      ['disabled, same', '<button disabled></button>', (el) => setDisabled(el, true), false],
      ['disabled, other', '<button></button>', (el) => setDisabled(el, true), true],
      ['progress, same', '<progress max="100" value="40"></progress>', (el) => setProgress(el, 40), false],
      ['progress, other', '<progress max="100" value="40"></progress>', (el) => setProgress(el, 41), true],
      ['attribute, same', '<p aria-selected="true"></p>', (el) => setAttr(el, 'aria-selected', 'true'), false],
      ['attribute, other', '<p aria-selected="true"></p>', (el) => setAttr(el, 'aria-selected', 'false'), true],
      // Writes made without the helpers reach the document even when they change nothing.
      ['textContent, same', '<p>a</p>', (el) => { el.textContent = 'a'; }, true],
      ['className, same', '<p class="x"></p>', (el) => { el.className = 'x'; }, true],
      ['hidden property, same', '<p hidden></p>', (el) => { el.hidden = true; }, true],
      ['disabled property, same', '<button disabled></button>', (el) => { el.disabled = true; }, true],
      ['progress value, same', '<progress max="100" value="40"></progress>', (el) => { el.value = 40; }, true],
      ['setAttribute, same', '<p title="a"></p>', (el) => { el.setAttribute('title', 'a'); }, true],
    ];
    const box = document.createElement('div');
    document.body.append(box);
    const seen = cases.map(([what, markup, write, changes]) => {
      box.innerHTML = markup;
      const el = box.firstElementChild;
      const observer = new MutationObserver(() => {});
      observer.observe(box, { subtree: true, childList: true, attributes: true, characterData: true });
      write(el);
      const changed = observer.takeRecords().length > 0;
      observer.disconnect();
      return { what, changed, changes };
    });
    box.remove();
    return seen;
  });
  assert.deepEqual(got.map((c) => c.what + ': ' + c.changed), got.map((c) => c.what + ': ' + c.changes));
  await p.close();
});
