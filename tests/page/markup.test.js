'use strict';
// List rows reach the page only through html``, which escapes every value it is given: the
// template itself, called inside the loaded page, and each list with service texts that hold
// markup.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const N = h.NOW;

// Every character that markup could start from, with entities that must not be taken as such.
const NASTY = `<b>bold</b> & "dq" 'sq' &amp; <img src=x>`;
const NASTY_TEXT = '&lt;b&gt;bold&lt;/b&gt; &amp; &quot;dq&quot; &#39;sq&#39; &amp;amp; &lt;img src=x&gt;';

test('html escapes every value, in text and in attributes quoted either way', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate((v) => {
    const box = document.createElement('div');
    setRows(box, html`<p title="${v}" data-x='${v}'>${v}</p>`);
    const el = box.firstElementChild;
    return {
      text: html`<p>${v}</p>`.toString(),
      attributes: el.getAttributeNames(),
      title: el.title,
      single: el.dataset.x,
      content: el.textContent,
      children: el.children.length,
    };
  }, NASTY);
  assert.equal(got.text, '<p>' + NASTY_TEXT + '</p>');
  assert.deepEqual(got.attributes, ['title', 'data-x']);
  assert.equal(got.title, NASTY);
  assert.equal(got.single, NASTY);
  assert.equal(got.content, NASTY);
  assert.equal(got.children, 0);
  await p.close();
});

test('html writes numbers and booleans as text and null or undefined as nothing', async () => {
  const p = await h.openPage(env);
  const cases = [
    [0, '0'], [42, '42'], [-1.5, '-1.5'], [NaN, 'NaN'], [false, 'false'], [true, 'true'],
    [null, ''], [undefined, ''], ['', ''],
  ];
  // undefined does not survive the trip into the page as an array element: sent by index.
  const got = await p.page.evaluate((n) => {
    const values = [0, 42, -1.5, NaN, false, true, null, undefined, ''];
    return values.slice(0, n).map((v) => html`<i>${v}</i>`.toString());
  }, cases.length);
  assert.deepEqual(got, cases.map(([, want]) => '<i>' + want + '</i>'));
  await p.close();
});

test('markup from html and each passes through once; anything else is escaped', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate((v) => ({
    nested: html`<ul>${html`<li>${v}</li>`}</ul>`.toString(),
    each: html`<ul>${each([v, 2, null], (x, i) => html`<li data-i="${i}">${x}</li>`)}</ul>`.toString(),
    eachPlain: each(['<a>', 'b'], (x) => x).toString(),
    eachEmpty: html`<ul>${each([], (x) => html`<li>${x}</li>`)}</ul>`.toString(),
    // Lists of lists, with markup and plain values mixed.
    arrays: html`${[html`<b>`, '<b>', [html`<i>`, ['&', 3]]]}`.toString(),
    eachOfEach: each([['a', '<'], ['b']], (row) => html`<tr>${each(row, (c) => html`<td>${c}</td>`)}</tr>`).toString(),
    // Only markup that html`` made is trusted, not what looks like it.
    lookalike: html`${{ text: '<b>', toString() { return '<b>'; } }}`.toString(),
    stringObject: html`${new String('<b>')}`.toString(),
  }), NASTY);
  assert.deepEqual(got, {
    nested: '<ul><li>' + NASTY_TEXT + '</li></ul>',
    each: '<ul><li data-i="0">' + NASTY_TEXT + '</li><li data-i="1">2</li><li data-i="2"></li></ul>',
    eachPlain: '&lt;a&gt;b',
    eachEmpty: '<ul></ul>',
    arrays: '<b>&lt;b&gt;<i>&amp;3',
    eachOfEach: '<tr><td>a</td><td>&lt;</td></tr><tr><td>b</td></tr>',
    lookalike: '&lt;b&gt;',
    stringObject: '&lt;b&gt;',
  });
  await p.close();
});

test('line breaks and indentation of the template are left out, those of values kept', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate(() => html`
    <li>
      <span>${'a\n  b'}</span> <span>c</span>
    </li>`.toString());
  assert.equal(got, '<li><span>a\n  b</span> <span>c</span></li>');
  await p.close();
});

test('setRows takes html markup only', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate(() => {
    const list = document.createElement('ul');
    setRows(list, html`<li>${'<b>x</b>'}</li>`);
    const before = list.innerHTML;
    const refused = ['<li><b>x</b></li>', { text: '<li>' }, null].map((bad) => {
      try {
        setRows(list, bad);
        return 'taken';
      } catch (e) {
        return e instanceof TypeError ? 'refused' : String(e);
      }
    });
    return { before, refused, after: list.innerHTML };
  });
  assert.deepEqual(got, {
    before: '<li>&lt;b&gt;x&lt;/b&gt;</li>',
    refused: ['refused', 'refused', 'refused'],
    after: '<li>&lt;b&gt;x&lt;/b&gt;</li>',
  });
  await p.close();
});

// A view that wrote innerHTML itself could forget to escape: only setRows in core.js may.
test('no page module writes markup but setRows', () => {
  const dir = path.join(__dirname, '..', '..', 'frontend', 'js');
  const hits = [];
  for (const name of fs.readdirSync(dir).filter((f) => f.endsWith('.js'))) {
    fs.readFileSync(path.join(dir, name), 'utf8').split('\n').forEach((line, i) => {
      if (/innerHTML|outerHTML|insertAdjacentHTML|document\.write|createContextualFragment/.test(line)) {
        hits.push(name + ':' + (i + 1) + ': ' + line.trim());
      }
    });
  }
  assert.deepEqual(hits, ['core.js:' + setRowsLine(dir) + ': element.innerHTML = markup.text;']);
});

function setRowsLine(dir) {
  const lines = fs.readFileSync(path.join(dir, 'core.js'), 'utf8').split('\n');
  return lines.findIndex((l) => l.trim() === 'element.innerHTML = markup.text;') + 1;
}

test('service texts holding markup show as text in every list', async () => {
  const mark = (s) => s + NASTY;
  const p = await h.openPage(env, {
    answers: {
      'daemon:status': {
        value: h.baseStatus({
          pending: 1,
          watched: [mark('/Users/ana/')],
          mail: { enabled: true, clients: [mark('Mail')], messages: 1, alerts: 1, last_scan: 0 },
        }),
      },
      'daemon:pending': { value: [{ id: mark('q'), threat: mark('T'), original_path: mark('/p/') }] },
      'daemon:mail_alerts': {
        value: [{
          id: mark('a'), time: N - 60, threat: mark('M'), client: mark('Mail'), path: mark('/m/'),
          mail: { from: mark('f'), subject: mark('s'), attachment: mark('z') },
        }],
      },
      security_checks: { value: [{ id: mark('c'), ok: false, fix: mark('x-settings:') }] },
    },
  });
  const got = await p.page.evaluate(() => {
    const lists = ['pending', 'mail-alerts', 'factors', 'protected'];
    const text = (sel) => document.querySelector(sel).textContent;
    return {
      elements: lists.map((id) => [id, document.querySelectorAll('#' + id + ' b, #' + id + ' img').length]),
      pending: [text('#pending .title'), text('#pending .path'), document.querySelector('#pending .path').title,
        [...document.querySelectorAll('#pending button')].map((b) => b.dataset.id)],
      mail: [text('#mail-alerts .title'), text('#mail-alerts .main > div:nth-child(2)'), text('#mail-alerts .path'),
        document.querySelector('#mail-alerts .path').title, document.querySelector('#mail-alerts button').dataset.dismiss],
      factor: [...document.querySelectorAll('#factors li')].filter((li) => li.querySelector('.name').textContent.startsWith('factor.c'))
        .map((li) => [li.querySelector('.name').textContent, JSON.parse(li.querySelector('button').dataset.fix)]),
      watched: [...document.querySelectorAll('#protected .path')].map((el) => el.textContent),
    };
  });
  assert.deepEqual(got.elements, [['pending', 0], ['mail-alerts', 0], ['factors', 0], ['protected', 0]]);
  assert.deepEqual(got.pending, [mark('T'), mark('/p/'), mark('/p/'), [mark('q'), mark('q'), mark('q')]]);
  assert.deepEqual(got.mail, [
    mark('M') + ' · 03/10, 11:59:00 AM',
    h.fill(en['ui.mail_alert'], { from: mark('f'), subject: mark('s'), attachment: mark('z') }),
    mark('/m/'), mark('/m/'), mark('a'),
  ]);
  assert.deepEqual(got.factor, [['factor.' + mark('c'), { act: 'settings', url: mark('x-settings:') }]]);
  assert.deepEqual(got.watched, [mark('/Users/ana/')]);

  // The ids go back to the service as they came.
  await p.clearCalls();
  await p.page.click('[data-decide="keep"]');
  await p.settle();
  assert.deepEqual((await p.calls())[0].args, { request: { cmd: 'decide', id: mark('q'), decision: 'keep' } });
  await p.clearCalls();
  await p.page.click('[data-dismiss]');
  await p.settle();
  assert.deepEqual((await p.calls())[0].args, { request: { cmd: 'mail_dismiss', id: mark('a') } });
  await p.close();
});
