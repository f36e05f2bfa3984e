'use strict';
// Names from outside as the page shows them and acts on them: every row's controls send exactly
// the value of the record the row was drawn from (the HTML parser turns CR and CR LF inside
// attribute values into LF and drops NUL), names are isolated from the bidirectional text around
// them and their formatting characters are shown, the last part of a path is cut at "/" alone,
// and a badge takes its colour class from the known values only.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const N = h.NOW;

// Names that differ only where the parser would make them alike, each with its neighbour: CR and
// CR LF would become the LF name, NUL the name without it.
const ODD = ['big\rfile', 'big\r\nfile', 'big\nfile', 'big\0file', 'bigfile', 'big\tfile'];

// Clicks the button matching `button` in the row of list `list` whose text holds `marker`, twice
// when `twice` (a confirmed action), as the page's own click; the arguments of the last call of
// `key` that followed, as the bridge received them (exact JSON text).
async function clickIn(p, list, marker, button, twice, key) {
  const json = await p.page.evaluate(([l, m, b, two, k]) => {
    const row = [...document.querySelectorAll(`#${l} > *`)].find((r) => r.textContent.includes(m));
    const control = row == null ? null : row.querySelector(b);
    if (control == null) return null;
    const before = window.__stub.calls.length;
    control.click();
    if (two) control.click();
    const calls = window.__stub.calls.slice(before).filter((c) => c.key === k);
    return calls.length === 0 ? 'no call' : calls[calls.length - 1].json;
  }, [list, marker, button, !!twice, key]);
  assert.ok(json != null, `no ${button} in the row of ${marker} in ${list}`);
  assert.notEqual(json, 'no call', `${button} in the row of ${marker} sent no ${key}`);
  return JSON.parse(json);
}

const asMac = (p) => p.page.evaluate(() => Object.defineProperty(Navigator.prototype, 'userAgent', {
  configurable: true,
  get: () => 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
}));

// Each view with rows whose values are the odd names: how to open it, and per row the buttons
// with the command they send and where in its arguments the value goes.
const VIEWS = [
  {
    view: 'pending detections',
    answers: {
      'daemon:status': { value: h.baseStatus({ pending: ODD.length }) },
      'daemon:pending': { value: ODD.map((id, k) => ({ id, threat: `Threat ${k}`, original_path: `/x/${k}` })) },
    },
    list: 'pending',
    marker: (k) => `Threat ${k}`,
    buttons: [
      ['[data-decide="keep"]', 'daemon:decide', (a) => a.request.id],
      ['[data-decide="allow"]', 'daemon:decide', (a) => a.request.id, true],
      ['[data-decide="delete"]', 'daemon:decide', (a) => a.request.id, true],
    ],
  },
  {
    view: 'quarantine',
    answers: { 'daemon:quarantine_list': { value: ODD.map((id, k) => ({ id, threat: `Threat ${k}`, original_path: `/x/${k}`, quarantined_at: N - k })) } },
    open: async (p) => {
      await p.page.click('.side [data-page="history"]');
      await p.page.click('[data-tab="quarantine"]');
      await p.settle();
    },
    list: 'quarantine',
    marker: (k) => `Threat ${k}`,
    buttons: [
      ['[data-decide="allow"]', 'daemon:decide', (a) => a.request.id, true],
      ['[data-decide="delete"]', 'daemon:decide', (a) => a.request.id, true],
    ],
  },
  {
    view: 'e-mail alerts',
    answers: {
      'daemon:status': { value: h.baseStatus({ mail: { enabled: true, clients: ['Mail'], messages: 3, alerts: ODD.length } }) },
      'daemon:mail_alerts': { value: ODD.map((id, k) => ({ id, time: N, threat: `Threat ${k}`, client: 'Mail', path: `/m/${k}`, mail: { from: 'f', subject: 's', attachment: '' } })) },
    },
    list: 'mail-alerts',
    marker: (k) => `Threat ${k}`,
    buttons: [['[data-dismiss]', 'daemon:mail_dismiss', (a) => a.request.id]],
  },
  {
    view: 'startup items',
    answers: {
      startup_list: { value: ODD.map((v, k) => ({ label: `agent ${k}`, source: `/L/${v}.plist`, program: null, scope: 'user', enabled: true, signer: null, suspicious: [], can_toggle: true })) },
      startup_toggle: { value: null },
      reveal: { value: null },
    },
    open: async (p) => {
      await asMac(p);
      await p.page.click('.side [data-page="tools"]');
      await p.settle();
    },
    list: 'st-list',
    marker: (k) => `agent ${k}`,
    value: (v) => `/L/${v}.plist`,
    buttons: [
      ['[data-reveal]', 'reveal', (a) => a.path],
      ['[data-toggle]', 'startup_toggle', (a) => a.source],
    ],
  },
  {
    view: 'applications',
    answers: {
      apps_list: { value: ODD.map((v, k) => ({ name: `App ${k}`, path: `/Applications/${v}.app`, bundle_id: `b${k}`, version: null, protected: false })) },
      app_details: { error: 'not measured' },
      app_uninstall: { value: { trashed: [], failed: [] } },
    },
    open: async (p) => {
      await p.page.click('.side [data-page="tools"]');
      await p.page.click('[data-tool="apps"]');
      await p.settle();
    },
    list: 'app-list',
    marker: (k) => `App ${k}`,
    value: (v) => `/Applications/${v}.app`,
    buttons: [['[data-uninstall]', 'app_uninstall', (a) => a.path, true]],
  },
  {
    view: 'large files',
    answers: {
      large_files: { value: ODD.map((v, k) => ({ path: `/Users/ana/d${k}/${v}.iso`, bytes: 1e9, modified: N })) },
      reveal: { value: null },
      trash_file: { value: null },
    },
    open: async (p) => {
      await p.page.click('.side [data-page="tools"]');
      await p.page.click('[data-tool="large"]');
      await p.settle();
    },
    list: 'large-list',
    marker: (k) => `/d${k}/`,
    value: (v, k) => `/Users/ana/d${k}/${v}.iso`,
    buttons: [
      ['[data-reveal]', 'reveal', (a) => a.path],
      ['[data-trash]', 'trash_file', (a) => a.path, true],
    ],
  },
];

for (const v of VIEWS) {
  test(`every button of the ${v.view} sends exactly its row's value, CR, CR LF, LF, NUL and tab included`, async () => {
    const p = await h.openPage(env, { answers: v.answers });
    if (v.open) await v.open(p);
    for (const [k, odd] of ODD.entries()) {
      const want = v.value ? v.value(odd, k) : odd;
      for (const [button, key, sent, twice] of v.buttons) {
        const args = await clickIn(p, v.list, v.marker(k), button, twice, key);
        assert.equal(JSON.stringify(sent(args)), JSON.stringify(want), `${button} of row ${k}`);
      }
    }
    await p.close();
  });
}

test('the cleaner measures and remembers exactly the ids of its items', async () => {
  const items = ODD.map((id, k) => ({ id, group: 'system', app: '@clean.app.system', what: ['user_caches', 'logs', 'crash_reports', 'temp', 'trash', 'user_caches'][k], default_on: true }));
  const p = await h.openPage(env, { answers: { clean_items: { value: items } } });
  await p.page.evaluate(() => {
    Object.defineProperty(window.__stub.answers, 'clean_item', {
      configurable: true,
      get() {
        const c = window.__stub.calls[window.__stub.calls.length - 1];
        return { value: { id: c.args.id, status: 'ok', bytes: 1, files: 1, errors: 0 } };
      },
    });
  });
  await p.page.click('.side [data-page="cleaner"]');
  await p.until(() => document.querySelectorAll('#cl-list input[data-cl]').length === 6, null, 'the items');
  // One box changed and back: the whole choice is stored.
  await p.page.click('#cl-list label.cl-item:nth-of-type(2) input');
  await p.page.click('#cl-list label.cl-item:nth-of-type(2) input');
  assert.equal(await p.page.evaluate(() => localStorage.getItem('cleaner.checked')), JSON.stringify(ODD));
  await p.page.click('#cl-analyze');
  await p.until(() => document.querySelector('#cl-summary .okmark') != null, null, 'the analysis');
  const asked = (await p.calls()).filter((c) => c.key === 'clean_item').map((c) => JSON.parse(c.json).id);
  assert.equal(JSON.stringify(asked), JSON.stringify(ODD));
  await p.close();
});

// ---------------------------------------------------------------------------------------------
// Bidirectional text, the last part of a path, badge classes

// Where each character of the text nodes below `sel` is drawn: [character, left edge], in the
// order of the text.
function glyphs(sel) {
  const out = [];
  const walker = document.createTreeWalker(document.querySelector(sel), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const r = range.getBoundingClientRect();
      if (r.width > 0) out.push([node.data[i], r.left]);
    }
  }
  return out;
}

// The characters of `part`, in the order of the text, are drawn left to right.
function readsInOrder(drawn, part) {
  const text = drawn.map(([c]) => c).join('');
  const at = text.indexOf(part);
  assert.ok(at >= 0, `"${part}" is not in "${text}"`);
  const xs = drawn.slice(at, at + part.length).map(([, x]) => x);
  return xs.every((x, i) => i === 0 || x > xs[i - 1]);
}

test('a name with directional formatting reads as written and leaves the date beside it in order', async () => {
  const agent = 'com.apple.\u202Etnega';
  const file = '/Users/ana/\u202Egpj.exe';
  const hebrew = '/Users/ana/\u05E9\u05DC\u05D5\u05DD 7';
  // In German the date begins with digits, which right-to-left text before them would draw to it.
  // Wide enough for whole paths.
  const p = await h.openPage(env, {
    viewport: { width: 1280, height: 660 },
    answers: {
      i18n: h.i18nAnswer('de'),
      startup_list: { value: [{ label: agent, source: '/L/a.plist', program: '/bin/a', scope: 'user', enabled: true, signer: null, suspicious: [], can_toggle: false }] },
      large_files: { value: [{ path: file, bytes: 1e9, modified: N }, { path: hebrew, bytes: 1e9, modified: N }] },
    },
  });
  await p.page.click('.side [data-page="tools"]');
  await p.settle();
  const title = await p.page.evaluate(glyphs, '#st-list .title');
  assert.ok(readsInOrder(title, 'tnega'), 'the label reads "tnega" left to right');
  assert.equal(title.map(([c]) => c).join(''), 'com.apple.[U+202E]tnega');

  await p.page.click('[data-tool="large"]');
  await p.settle();
  const date = new Intl.DateTimeFormat('de', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date(N * 1000));
  for (const row of [1, 2]) {
    const line = await p.page.evaluate(glyphs, `#large-list li:nth-child(${row}) .path`);
    assert.ok(readsInOrder(line, ' · ' + date), `row ${row}: the date follows the path in order`);
    const at = line.map(([c]) => c).join('').indexOf(' · ' + date);
    const pathRight = Math.max(...line.slice(0, at).map(([, x]) => x));
    assert.ok(line[at + 3][1] > pathRight, `row ${row}: the date stands right of the whole path`);
  }
  assert.equal(await p.page.textContent('#large-list li:nth-child(1) .title'), '[U+202E]gpj.exe');
  assert.equal(await p.page.getAttribute('#large-list li:nth-child(1) .path', 'title'), '/Users/ana/[U+202E]gpj.exe');
  await p.close();
});

test('control characters in a name are shown as their pictures, so two such names look different', async () => {
  const p = await h.openPage(env, {
    answers: { large_files: { value: ODD.map((v, k) => ({ path: `/d${k}/${v}`, bytes: 1e9, modified: N })) } },
  });
  await p.page.click('.side [data-page="tools"]');
  await p.page.click('[data-tool="large"]');
  await p.settle();
  const titles = await p.page.$$eval('#large-list .title', (els) => els.map((e) => e.textContent));
  assert.deepEqual(titles, ['big␍file', 'big␍␊file', 'big␊file', 'big␀file', 'bigfile', 'big␉file']);
  await p.close();
});

test('the last part of a path is what follows its last slash, backslashes and all', async () => {
  const trashed = '/Users/ana/Downloads/junk.bin\\Thesis final.docx';
  const p = await h.openPage(env, {
    answers: {
      large_files: { value: [{ path: trashed, bytes: 1e9, modified: N }] },
      trash_file: { value: null },
      'daemon:quarantine_list': { value: [{ id: 'q1', threat: 'T', original_path: trashed, quarantined_at: N }] },
    },
  });
  await p.page.click('.side [data-page="tools"]');
  await p.page.click('[data-tool="large"]');
  await p.settle();
  assert.equal(await p.page.textContent('#large-list .title'), 'junk.bin\\Thesis final.docx');
  await p.page.click('[data-trash]');
  await p.page.click('[data-trash]');
  await p.settle();
  assert.equal(await p.text('action-msg'), h.fill(h.catalog('en')['tools.trashed'], { name: 'junk.bin\\Thesis final.docx' }));
  await p.page.click('.side [data-page="history"]');
  await p.page.click('[data-tab="quarantine"]');
  await p.settle();
  assert.equal(await p.page.textContent('#quarantine .title'), 'junk.bin\\Thesis final.docx — T');
  await p.close();
});

test('an event badge and a risk badge take their colour class from the known values alone', async () => {
  const p = await h.openPage(env, {
    answers: {
      'daemon:events': {
        value: [
          { id: 3, time: N, kind: 'detection', message: 'a' },
          { id: 2, time: N, kind: 'info good', message: 'b' },
          { id: 1, time: N, kind: 'update high detection', message: 'c' },
        ],
      },
      extensions_list: {
        value: [
          { browser: 'Chrome', profile: 'Default', id: 'a', name: 'A', version: '1', risk: 'low good', permissions: [] },
          { browser: 'Chrome', profile: 'Default', id: 'b', name: 'B', version: '1', risk: 'medium', permissions: [] },
        ],
      },
    },
  });
  await p.page.click('.side [data-page="history"]');
  await p.settle();
  assert.deepEqual(await p.page.$$eval('#events .badge', (els) => els.map((e) => [e.className, getComputedStyle(e).color])),
    [['badge detection', 'rgb(214, 51, 51)'], ['badge', 'rgb(93, 102, 117)'], ['badge', 'rgb(93, 102, 117)']]);
  await p.page.click('.side [data-page="tools"]');
  await p.page.click('[data-tool="ext"]');
  await p.settle();
  assert.deepEqual(await p.page.$$eval('#ext-list li > .badge', (els) => els.map((e) => e.className)), ['badge', 'badge medium']);
  await p.close();
});
