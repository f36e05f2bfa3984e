'use strict';
// The page's text, number, size, time and storage helpers, called inside the loaded page.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const env = h.suite({ before, after });
const en = h.catalog('en');
const DAY = 86400;

// Runs expr(args) in the page for each case, with the language state set to `lang` and, when
// given, its own strings.
async function evalCases(p, cases) {
  return p.page.evaluate((list) => list.map((c) => {
    const saved = L;
    if (c.lang) L = Object.assign({}, L, { lang: c.lang }, c.strings ? { strings: c.strings } : {});
    try {
      return Function('"use strict"; return (' + c.expr + ');')();
    } finally {
      L = saved;
    }
  }), cases);
}

async function check(p, cases) {
  const got = await evalCases(p, cases);
  cases.forEach((c, i) => assert.deepEqual(got[i], c.want, c.expr + (c.lang ? ' [' + c.lang + ']' : '')));
}

test('t: lookup, plural forms, placeholders and @ arguments', async () => {
  const p = await h.openPage(env);
  await check(p, [
    { expr: 't("no.such.key")', want: 'no.such.key' },
    { expr: 't("constructor")', want: 'constructor' },
    { expr: 't("time.min")', want: en['time.min'] },
    { expr: 't("time.min", {n: 12345})', want: h.fill(en['time.min'], { n: 12345 }) },
    { expr: 't("ui.scan_counting", {target: "@target.downloads"})', want: h.fill(en['ui.scan_counting'], { target: en['target.downloads'] }) },
    { expr: 't("ui.ok_sub", {n: 1})', want: h.fill(en['ui.ok_sub.one'], { n: 1 }) },
    { expr: 't("ui.ok_sub", {n: "4"})', want: h.fill(en['ui.ok_sub.other'], { n: 4 }) },
    { expr: 't("ui.ok_sub")', want: 'ui.ok_sub' },
    { expr: 't("ui.ok_sub", {n: null})', want: 'ui.ok_sub' },
    { expr: 't("dash.history_sub", {threats: null, quarantined: 2})', want: h.fill(en['dash.history_sub'], { quarantined: 2 }) },
    // What a value brings in is not filled again.
    { expr: 't("dash.history_sub", {threats: "{quarantined}", quarantined: 2})', want: h.fill(en['dash.history_sub'], { threats: '{quarantined}', quarantined: 2 }) },
    { expr: 't("ui.error", {error: "@"})', want: h.fill(en['ui.error'], { error: '' }) },
    { expr: 't("ui.error", {error: "@no.such"})', want: h.fill(en['ui.error'], { error: 'no.such' }) },
    { expr: 'tt("@target.mail")', want: en['target.mail'] },
    { expr: 'tt("/Users/ana/x")', want: '/Users/ana/x' },
    { expr: 'tt(5)', want: 5 },
  ]);
  await p.close();
});

// Arguments a01..a28, each naming the next twice and the last naming a01: filled again by every
// later name, "{a01}" would double 27 times.
const doubling = {};
for (let i = 1; i <= 28; i++) {
  const next = '{a' + String(i === 28 ? 1 : i + 1).padStart(2, '0') + '}';
  doubling['a' + String(i).padStart(2, '0')] = next + next;
}

test('t: values are inserted as they are, never filled again', async () => {
  const p = await h.openPage(env);
  const strings = { bomb: '{a01}', pair: '{a}{b}', braces: '{{a}}', inner: '<{b}>' };
  const cases = [
    { expr: `t("bomb", ${JSON.stringify(doubling)})`, want: '{a02}{a02}' },
    { expr: `reply({code: "bomb", args: ${JSON.stringify(doubling)}})`, want: '{a02}{a02}' },
    { expr: 't("pair", {a: "{b}", b: "B"})', want: '{b}B' },
    { expr: 't("pair", {a: "A", b: "{a}"})', want: 'A{a}' },
    { expr: 't("pair", {a: "{b}", b: "{a}"})', want: '{b}{a}' },
    { expr: 't("pair", {a: "@inner", b: "B"})', want: '<{b}>B' },
    { expr: 't("pair", {a: "{", b: "x}", x: "Q"})', want: '{x}' },
    { expr: 't("braces", {a: "b", b: "X"})', want: '{b}' },
    // A code the catalog lacks shows as itself, unfilled.
    { expr: 'reply({code: "{a}", args: {a: "{a}{a}"}})', want: '{a}' },
  ];
  await check(p, cases.map((c) => Object.assign({ lang: 'en', strings }, c)));
  await p.close();
});

test('t: plural categories come from the UI language, then .other, then .many', async () => {
  const p = await h.openPage(env);
  const pl = { 'f.one': 'jeden plik', 'f.few': '{n} pliki', 'f.many': '{n} plików' };
  const onlyMany = { 'g.one': 'one', 'g.many': 'many {n}' };
  await check(p, [
    { lang: 'pl', strings: pl, expr: 't("f", {n: 1})', want: 'jeden plik' },
    { lang: 'pl', strings: pl, expr: 't("f", {n: 22})', want: '22 pliki' },
    { lang: 'pl', strings: pl, expr: 't("f", {n: "5"})', want: '5 plików' },
    { lang: 'pl', strings: pl, expr: 't("f", {n: 12})', want: '12 plików' },
    { lang: 'en', strings: onlyMany, expr: 't("g", {n: 2})', want: 'many 2' },
    { lang: 'en', strings: { 'h': 'exact', 'h.one': 'plural' }, expr: 't("h", {n: 1})', want: 'exact' },
  ]);
  await p.close();
});

test('reply and esc', async () => {
  const p = await h.openPage(env);
  await check(p, [
    { expr: 'reply(["plain text", {code: "ev.kept", args: {path: "/a/b"}}])', want: 'plain text, ' + h.fill(en['ev.kept'], { path: '/a/b' }) },
    { expr: 'reply({code: "ev.up_to_date"})', want: en['ev.up_to_date'] },
    { expr: 'reply({code: "ev.scan_started", args: {target: "@target.full"}})', want: h.fill(en['ev.scan_started'], { target: en['target.full'] }) },
    { expr: 'reply("from an older service")', want: 'from an older service' },
    { expr: 'reply(null)', want: '' },
    { expr: 'reply(undefined)', want: '' },
    { expr: 'reply([])', want: '' },
    { expr: 'reply(42)', want: '42' },
    // An object that is no Msg is written the way any other value is, not as JSON.
    { expr: 'reply({code: "", args: {n: 1}})', want: '[object Object]' },
    { expr: 'reply(["a", {args: {}}])', want: 'a, [object Object]' },
    { expr: 'esc(\'<img src="x" onerror=a()>&amp;\')', want: '&lt;img src=&quot;x&quot; onerror=a()&gt;&amp;amp;' },
    { expr: 'esc(null)', want: '' },
    { expr: 'esc(undefined)', want: '' },
    { expr: 'esc(0)', want: '0' },
  ]);
  await p.close();
});

test('fmtBytes chooses the unit before rounding and writes the UI language', async () => {
  const p = await h.openPage(env);
  await check(p, [
    { expr: 'fmtBytes(0)', want: '0 B' },
    { expr: 'fmtBytes(999)', want: '999 B' },
    { expr: 'fmtBytes(1500)', want: '1.5 KB' },
    { expr: 'fmtBytes(9999)', want: '10 KB' },
    { expr: 'fmtBytes(15400)', want: '15 KB' },
    { expr: 'fmtBytes(999999)', want: '1,000 KB' },
    { expr: 'fmtBytes(52428800)', want: '52 MB' },
    { expr: 'fmtBytes(3.2e12)', want: '3.2 TB' },
    { expr: 'fmtBytes(4.5e15)', want: '4,500 TB' },
    { lang: 'de', expr: 'fmtBytes(1500)', want: '1,5 KB' },
    { lang: 'de', expr: 'fmtBytes(999999)', want: '1.000 KB' },
    { lang: 'pl', expr: 'fmtBytes(1500)', want: '1,5 KB' },
    { lang: 'pl', expr: 'fmtBytes(4.5e16)', want: '45\u00a0000 TB' },
  ]);
  await p.close();
});

test('minutesLeft and ago count from now', async () => {
  const p = await h.openPage(env);
  const N = h.NOW;
  await check(p, [
    { expr: `minutesLeft(${N + 30})`, want: '1 min' },
    { expr: `minutesLeft(${N + 61})`, want: '2 min' },
    { expr: `minutesLeft(${N + 59 * 60})`, want: '59 min' },
    { expr: `minutesLeft(${N + 3600})`, want: '1h 00m' },
    { expr: `minutesLeft(${N + 90 * 60})`, want: '1h 30m' },
    { expr: `minutesLeft(${N + 3 * 3600})`, want: '3h 00m' },
    { expr: `minutesLeft(${N - 600})`, want: '1 min' },
    { expr: `ago(${N - 60})`, want: 'today' },
    // 23 hours back is on the previous calendar day (it is noon) and still counts as today.
    { expr: `ago(${N - 23 * 3600})`, want: 'today' },
    { expr: `ago(${N - 25 * 3600})`, want: 'yesterday' },
    { expr: `ago(${N - 3 * DAY - 10})`, want: '3 days ago' },
    { lang: 'de', expr: `ago(${N - 25 * 3600})`, want: 'gestern' },
    { lang: 'pl', expr: `ago(${N - 3 * DAY - 10})`, want: '3 dni temu' },
  ]);
  await p.close();
});

test('fmtTime, fmtDate and fileName', async () => {
  const p = await h.openPage(env);
  const ts = h.NOW + 5;
  await check(p, [
    { expr: `fmtTime(${ts})`, want: '03/10, 12:00:05 PM' },
    { lang: 'de', expr: `fmtTime(${ts})`, want: '10.03., 12:00:05' },
    { lang: 'pl', expr: `fmtTime(${ts})`, want: '10.03, 12:00:05' },
    { expr: `fmtDate(${ts})`, want: 'Mar 10, 2026' },
    { lang: 'de', expr: `fmtDate(${ts})`, want: '10. März 2026' },
    { lang: 'pl', expr: `fmtDate(${ts})`, want: '10 mar 2026' },
    { expr: 'fileName("/Users/ana/Downloads/setup.dmg")', want: 'setup.dmg' },
    // A backslash is part of a name on the Mac: only "/" divides.
    { expr: 'fileName("C:\\\\Temp\\\\x.exe")', want: 'C:\\Temp\\x.exe' },
    { expr: 'fileName("/Users/ana/junk.bin\\\\Thesis final.docx")', want: 'junk.bin\\Thesis final.docx' },
    { expr: 'fileName("plain")', want: 'plain' },
    { expr: 'fileName("/dir/")', want: '' },
    { expr: 'fileName(null)', want: '' },
  ]);
  await p.close();
});

test('store keeps JSON values and falls back to the default', async () => {
  const p = await h.openPage(env);
  const got = await p.page.evaluate(() => {
    const out = [];
    localStorage.clear();
    out.push(store.get('cleaner.checked', ['d']));
    store.set('cleaner.checked', ['a', 'b']);
    out.push(store.get('cleaner.checked', ['d']));
    store.set('cleaner.checked', []);
    out.push(store.get('cleaner.checked', ['d']));
    localStorage.setItem('cleaner.checked', 'null');
    out.push(store.get('cleaner.checked', ['d']));
    localStorage.setItem('cleaner.checked', '{not json');
    out.push(store.get('cleaner.checked', ['d']));
    return out;
  });
  assert.deepEqual(got, [['d'], ['a', 'b'], [], ['d'], ['d']]);
  await p.close();
});
