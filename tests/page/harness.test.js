'use strict';
// The harness the other page tests stand on: a page that an earlier test used starts as a new
// one, and the layout checker reports every kind of fault it looks for.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });

// What a test could leave behind on its page, and what the next one would see of it.
const state = (p) => p.page.evaluate(async () => ({
  stored: localStorage.length,
  session: sessionStorage.length,
  now: Date.now(),
  width: innerWidth,
  dark: matchMedia('(prefers-color-scheme: dark)').matches,
  version: (await window.vond.invoke('daemon', { request: { cmd: 'status' } })).version,
}));

test('a page an earlier test used starts as a new one', async () => {
  const first = await h.openPage(env, {
    viewport: { width: 1280, height: 700 },
    colorScheme: 'dark',
    answers: { 'daemon:status': { value: h.baseStatus({ version: '9.9.9' }) } },
  });
  await first.page.evaluate(() => { localStorage.setItem('cleaner.checked', '[]'); sessionStorage.setItem('x', '1'); });
  await first.tick(60000);
  await first.page.evaluate(() => console.error('left behind'));
  assert.deepEqual(await state(first), { stored: 1, session: 1, now: h.NOW_MS + 60000, width: 1280, dark: true, version: '9.9.9' });
  await first.close({ allow: /left behind/ });

  const next = await h.openPage(env);
  assert.equal(next.page, first.page, 'the page is taken again');
  assert.deepEqual(await state(next), { stored: 0, session: 0, now: h.NOW_MS, width: 900, dark: false, version: '1.4.2' });
  // The bridge is this test's alone (a second one would fail to install), and so are the
  // console problems.
  await next.close();
});

// A fixture for each kind of fault, inside the page's content.
const FIXTURE = `
  <div id="fx" style="box-sizing: content-box; width: 300px; padding: 0 10px; border: 2px solid">
    <button id="fx-cut" style="width: 40px; white-space: nowrap; overflow: hidden">a rather long label</button>
    <span id="fx-out" style="display: block; width: 330px">wide</span>
    <div id="fx-wrap" style="display: flex; flex-wrap: wrap; width: 120px"><button>one</button><button>two</button><button>three</button></div>
    <div id="fx-row" style="display: flex">
      <span id="fx-a" style="width: 100px">a</span><span id="fx-b" style="width: 100px; margin-left: -50px">b</span>
    </div>
    <button id="fx-hidden" hidden style="width: 1px">hidden</button>
  </div>`;

test('the layout checker reports what is cut, outside its holder, too narrow, covered, broken over lines or sideways', async () => {
  const p = await h.openPage(env);
  await p.page.evaluate((html) => document.querySelector('#page-dashboard').insertAdjacentHTML('afterbegin', html), FIXTURE);
  const cases = [
    { rule: { sel: '#fx-cut' }, want: ['"a rather long label" is cut'] },
    { rule: { sel: '#fx-cut', cutUnless: 'button' }, want: [] },
    { rule: { sel: '#fx-hidden' }, want: [] },
    // The content box of #fx is 300 px wide; its border box 324 px.
    { rule: { sel: '#fx-out', in: '#fx' }, want: ['"wide" leaves its fx by 30 px'] },
    { rule: { sel: '#fx-out', in: '#fx', box: 'border' }, want: ['"wide" leaves its fx by 18 px'] },
    { rule: { sel: '#fx-a', minWidth: 120 }, want: ['"a" keeps 100 px'] },
    { rule: { sel: '#fx-row', apart: true, cut: false }, want: ['"a" and "b" overlap'] },
    { rule: { sel: '#fx-wrap', together: true, cut: false }, want: ['"onetwothree" breaks over more than one line'] },
    { rule: { sel: '#fx-row', together: true, cut: false }, want: [] },
  ];
  for (const c of cases) assert.deepEqual(await p.layoutFaults({ rules: [c.rule] }, 'here'), c.want.map((f) => 'here: ' + f), JSON.stringify(c.rule));
  assert.deepEqual(await p.layoutFaults({ sideways: '.content', rules: [] }), []);
  const over = await p.page.evaluate(() => {
    const content = document.querySelector('.content');
    content.insertAdjacentHTML('beforeend', `<div style="width: ${content.clientWidth + 40}px">wide</div>`);
    return content.scrollWidth - content.clientWidth;
  });
  assert.ok(over >= 40, String(over));
  assert.deepEqual(await p.layoutFaults({ sideways: '.content', rules: [] }), [`the content scrolls sideways by ${over} px`]);
  await p.close();
});
