'use strict';
// The script of the Vond window, joined at build time from frontend/js/ (join.cmake gives the
// order). It reaches the application only through the injected bridge (`vond.invoke` and
// `vond.listen`); every text comes from the catalog that `i18n` returns, and everything that comes
// from outside reaches the document through textContent or the html`` template, which escapes.

// ---------------------------------------------------------------------------------------------
// Page state

let page = 'dashboard';
let L = { lang: 'en', choice: 'auto', langs: [], strings: {} };
let status = null;

// The System Settings page for Full Disk Access: the settings page's button and the cleaner's rows
// that were refused open it.
const FDA_URL = 'x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles';

// ---------------------------------------------------------------------------------------------
// Bridge and small helpers

const invoke = (cmd, args) => window.vond.invoke(cmd, args || {});
const listen = (event, handler) => window.vond.listen(event, handler);

const $ = (id) => document.getElementById(id);
const $$ = (selector) => Array.from(document.querySelectorAll(selector));
const has = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);

// One service request through the relay; `cmd` must be the request's first key.
function call(cmd, fields) {
  return invoke('daemon', { request: Object.assign({ cmd }, fields) });
}

function t(key, args) {
  const strings = L.strings || {};
  let text = has(strings, key) ? strings[key] : undefined;
  if (text === undefined && has(args, 'n') && args.n != null) {
    const category = intl(Intl.PluralRules).select(Number(args.n));
    text = [key + '.' + category, key + '.other', key + '.many']
      .map((k) => (has(strings, k) ? strings[k] : undefined))
      .find((s) => s !== undefined);
  }
  if (text === undefined) return key;
  // One pass: what a value brings in is not filled again.
  return String(text).replace(/\{(\w+)\}/g, (whole, name) => {
    const value = has(args, name) ? args[name] : undefined;
    if (value == null) return whole;
    if (typeof value === 'string' && value.startsWith('@')) return t(value.slice(1));
    return String(value);
  });
}

function tt(value) {
  return typeof value === 'string' && value.startsWith('@') ? t(value.slice(1)) : value;
}

// What a scan runs on: a catalog key's text, or a path or name of the service's as it is shown.
function targetText(target) {
  return typeof target === 'string' && target.startsWith('@') ? tt(target) : visibleText(target);
}

// The service answers with a Msg, a list of them, or (older services) a plain text.
function reply(value) {
  if (Array.isArray(value)) return value.map(reply).join(', ');
  if (value == null) return '';
  if (typeof value === 'object' && typeof value.code === 'string' && value.code !== '') {
    return value.args == null ? t(value.code) : t(value.code, value.args);
  }
  return String(value);
}

function esc(value) {
  if (value == null) return '';
  return String(value).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

// ---------------------------------------------------------------------------------------------
// Markup: every list row is written with html``, which escapes each value it is given, so a view
// cannot put a service's text into the page as markup by forgetting to.

// Markup that html`` inserts unchanged; only html`` and each() make it.
class Markup {
  constructor(text) { this.text = text; }
  toString() { return this.text; }
}

// A value as markup: Markup unchanged, a list item by item, anything else as escaped text (quotes
// included, so it is safe in any attribute, quoted either way).
function markupOf(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(markupOf).join('');
  return esc(value).replace(/'/g, '&#39;');
}

// A line break in the template and the indentation after it are left out, so a row can be
// written over several lines without adding text between its elements.
function html(strings, ...values) {
  const text = (i) => strings[i].replace(/\n\s*/g, '');
  let out = text(0);
  values.forEach((value, i) => { out += markupOf(value) + text(i + 1); });
  return new Markup(out);
}

// A name from outside as it is shown: control characters as their pictures (CR as ␍, NUL as ␀)
// and directional formatting characters as their code points, so that `com.apple.\u202Etnega`
// reads as written and not as "com.apple.agent", and two names differing only there look different.
const BIDI_FORMATTING = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
function visibleText(value) {
  if (value == null) return '';
  return String(value)
    .replace(/[\u0000-\u001f\u007f]/g, (c) => String.fromCharCode(c === '\u007f' ? 0x2421 : 0x2400 + c.charCodeAt(0)))
    .replace(BIDI_FORMATTING, (c) => '[U+' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0') + ']');
}

// A name in a row: shown as visibleText, isolated from the text around it, so that a name written
// right to left cannot reorder the date or the name beside it.
function isolated(value) {
  return new Markup('<bdi>' + markupOf(visibleText(value)) + '</bdi>');
}

// The rows of a list: render(item, index) for each item, joined.
function each(items, render) {
  return new Markup(items.map((item, i) => markupOf(render(item, i))).join(''));
}

// What setRows last wrote to an element: the markup and a copy of the nodes it made. A list is
// written again only when the markup changed or its nodes were changed since (a button disabled
// or relabelled by a click), so a refresh whose answers did not change leaves the list alone.
const rowsWritten = new WeakMap();

// The records each list's rows were drawn from. A row's control acts on its row's record, never
// on a value read back from an attribute: the HTML parser turns CR and CR LF in attribute values
// into LF and drops NUL, so `big\rfile.iso` would come back as another file's name.
const rowRecords = new WeakMap();

// What tells a list's rows apart across its draws, by list: a record's key (its item, whatever
// state the item is in now), or the whole record where the view gives none.
const rowKeys = new WeakMap();

// The only way rows reach the page: anything but html`` markup is refused. `records` are what the
// rows were drawn from, in order; a row marked data-row="i" stands for records[i]. `key` gives what
// names a record's item when the item's state may change between draws (a job switched off).
function setRows(element, markup, records, key) {
  if (!(markup instanceof Markup)) throw new TypeError('rows must be html`` markup');
  // Records whose rows write the same markup (names that differ only in what the parser changes)
  // are taken over even when the list is left as it is.
  const last = rowsWritten.get(element);
  const same = last !== undefined && last.text === markup.text && element.isEqualNode(last.nodes);
  if (!same) watchFocus(element);
  rowRecords.set(element, Array.isArray(records) ? records : []);
  rowKeys.set(element, typeof key === 'function' ? key : JSON.stringify);
  if (same) return;
  element.innerHTML = markup.text;
  rowsWritten.set(element, { text: markup.text, nodes: element.cloneNode(true) });
  focusBackToRow(element);
}

// A row's buttons say what they do, not to what: each is described by its row's own title and
// path lines, through ids made from the list's id and the row's index. `title` and `path` are the
// lines' ids, `about` the buttons' attribute.
function rowLines(list, i) {
  const id = list + '-' + i;
  return { title: id + '-title', path: id + '-path', about: html` aria-describedby="${id}-title ${id}-path"` };
}

// The record that the row holding `control` was drawn from; a control outside such a row has none.
// A row may stand in a group of rows inside its list.
function rowRecord(control) {
  const row = control.closest('[data-row]');
  let list = row == null ? null : row.parentElement;
  while (list != null && !rowRecords.has(list)) list = list.parentElement;
  const records = list == null ? undefined : rowRecords.get(list);
  const index = row == null ? -1 : Number(row.dataset.row);
  if (records === undefined || !(index in records)) throw new Error('the control belongs to no drawn row');
  return records[index];
}

// Writes that skip what would leave the element as it is: every refresh draws the same texts,
// states and classes again, and a write that changes nothing still costs a mutation, a style pass
// and a repaint. The views write through these; other code on the page writes as the engine does.

// The text of an element whose only child is a text node holding it, or of an empty one set to ''.
function setText(el, text) {
  const value = text == null ? '' : String(text);
  const only = el.firstChild;
  const same = only == null ? value === '' : only === el.lastChild && only.nodeType === Node.TEXT_NODE && only.data === value;
  if (!same) el.textContent = value;
}

function setClass(el, name) {
  if (el.className !== String(name)) el.className = name;
}

function setHidden(el, hidden) {
  if (el.hidden === hidden) return;
  if (hidden) watchFocus(el);
  el.hidden = hidden;
  if (!hidden) focusBackTo(el);
}

function setDisabled(el, disabled) {
  if (el.disabled === disabled) return;
  if (disabled) watchFocus(el);
  el.disabled = disabled;
  if (!disabled) focusBackTo(el);
}

// A row taken out of its list by hand (the list itself is left as it is).
function removeRow(row) {
  watchFocus(row);
  row.remove();
}

// A progress bar's value.
function setProgress(bar, value) {
  if (bar.value !== Number(value)) bar.value = value;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== String(value)) el.setAttribute(name, value);
}

// ---------------------------------------------------------------------------------------------
// Focus after a write: a focused control that a write disables, hides or takes out of the page
// hands focus to a neighbour, so that the keyboard's place and a screen reader's are not reset to
// the start of the page. The write helpers above call watchFocus before such a write; once the
// whole draw is done (a microtask later) settleFocus looks for the neighbour, in this order:
//   1. in a list of rows, the same control of the same row drawn anew, else the first control of
//      the row that now stands in its place, or of the nearest row after it, or before it;
//   2. the elements named by data-stand-in (ids, the first that can have focus) on the control
//      or the nearest element around it that names any;
//   3. the tab of the tab panel around it;
//   4. the heading of the page shown.
// A control that was disabled or hidden gets focus back when it is enabled or shown again while
// focus still rests where it was handed (the work it started has ended); so does a control whose
// row left its list with no row to take its place (a list reloading through a loading row), in its
// row when the list is drawn again.

// Where focus stood before the first write of a draw that may take it away.
let focusWas = null;
// What handed focus to standIn and waits to take it back: { control, standIn } for a control still
// in the page, { row, standIn } for the place of a control whose row has left its list.
let focusBack = null;

// What can be given focus: shown, enabled and focusable by the engine (tabindex -1 included).
function canFocus(el) {
  return el != null && el.isConnected && !el.disabled && (el.tabIndex >= 0 || el.hasAttribute('tabindex'))
    && el.getClientRects().length > 0;
}

// Focus is on the document, or on an element that can no longer hold it.
function focusLost() {
  const el = document.activeElement;
  return el == null || el === document.body || el === document.documentElement || !canFocus(el);
}

function controlsOf(row) {
  return [...row.querySelectorAll('button, input, select, [tabindex]')].filter(canFocus);
}

function recordOf(list, row) {
  const records = rowRecords.get(list);
  const index = row.dataset.row === undefined ? -1 : Number(row.dataset.row);
  return records !== undefined && index in records ? records[index] : undefined;
}

// What knows the row again once its list is drawn anew: its record's key, or its nodes where it
// has no record.
function rowMatcher(list, row) {
  const record = recordOf(list, row);
  if (record !== undefined) {
    const keyOf = rowKeys.get(list);
    const key = keyOf(record);
    return (other) => {
      const drawn = recordOf(list, other);
      return drawn !== undefined && keyOf(drawn) === key;
    };
  }
  const copy = row.cloneNode(true);
  return (other) => other.isEqualNode(copy);
}

function watchFocus(el) {
  const active = document.activeElement;
  if (focusWas != null || active == null || active === document.body || !el.contains(active)) return;
  // The row of a list drawn by setRows that holds the control.
  let row = active;
  while (row != null && !(row.parentElement != null && rowsWritten.has(row.parentElement))) row = row.parentElement;
  const stander = active.closest('[data-stand-in]');
  const panel = active.closest('[role="tabpanel"]');
  focusWas = {
    control: active,
    visible: active.matches(':focus-visible'),
    row: row == null ? null : {
      list: row.parentElement,
      index: [...row.parentElement.children].indexOf(row),
      again: rowMatcher(row.parentElement, row),
      control: controlsOf(row).indexOf(active),
    },
    standIns: stander == null ? [] : stander.dataset.standIn.split(' ').map((id) => $(id)),
    tab: panel == null ? null : document.querySelector(`[role="tab"][aria-controls="${panel.id}"]`),
  };
  queueMicrotask(settleFocus);
}

// The neighbour in the list the control stood in, or null.
function rowNeighbour(place) {
  if (place == null || !place.list.isConnected) return null;
  const rows = [...place.list.children];
  const again = rows.find(place.again);
  if (again !== undefined) {
    const controls = controlsOf(again);
    if (controls.length > 0) return controls[place.control] || controls[0];
  }
  const after = rows.slice(place.index).filter((row) => row !== again);
  const before = rows.slice(0, place.index).filter((row) => row !== again).reverse();
  for (const row of [...after, ...before]) {
    const [first] = controlsOf(row);
    if (first !== undefined) return first;
  }
  return null;
}

function settleFocus() {
  const was = focusWas;
  focusWas = null;
  if (was == null || !focusLost()) return;
  const neighbour = rowNeighbour(was.row);
  const to = [neighbour, ...was.standIns, was.tab, document.querySelector('.page:not([hidden]) h1')].find(canFocus);
  if (to === undefined) return;
  to.focus({ focusVisible: was.visible });
  if (was.control.isConnected) focusBack = { control: was.control, standIn: to };
  else focusBack = was.row != null && neighbour == null ? { row: was.row, standIn: to } : null;
}

// `el` was just enabled or shown: the control waiting inside it takes focus back, when focus rests
// where that control handed it, or has just fallen from there in this draw.
function focusBackTo(el) {
  const back = focusBack;
  if (back == null || back.control == null || !el.contains(back.control) || !canFocus(back.control)) return;
  const active = document.activeElement;
  const fell = focusWas != null && focusWas.control === back.standIn && focusLost();
  if (active !== back.standIn && !fell) return;
  focusBack = null;
  back.control.focus({ focusVisible: fell ? focusWas.visible : back.standIn.matches(':focus-visible') });
}

// `list` was just drawn: a control whose row had left it takes focus back in its row drawn again,
// the same control of the row, when focus rests where that control handed it.
function focusBackToRow(list) {
  const back = focusBack;
  if (back == null || back.row == null || back.row.list !== list || document.activeElement !== back.standIn) return;
  const again = [...list.children].find(back.row.again);
  const controls = again === undefined ? [] : controlsOf(again);
  if (controls.length === 0) return;
  focusBack = null;
  (controls[back.row.control] || controls[0]).focus({ focusVisible: back.standIn.matches(':focus-visible') });
}

// ---------------------------------------------------------------------------------------------
// Numbers, times, storage, messages

// One formatter per kind, language and options, made on first use: making one costs far more
// than formatting, and every refresh formats the same few values again.
const formatters = new Map();
function intl(Kind, options) {
  const key = Kind.name + ' ' + L.lang + ' ' + JSON.stringify(options || {});
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Kind(L.lang, options);
    formatters.set(key, formatter);
  }
  return formatter;
}

function fmtNumber(n, options) {
  return intl(Intl.NumberFormat, options).format(n);
}

function fmtTime(ts) {
  return intl(Intl.DateTimeFormat, {
    day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).format(new Date(ts * 1000));
}

function fmtDate(ts) {
  return intl(Intl.DateTimeFormat, { day: '2-digit', month: 'short', year: 'numeric' })
    .format(new Date(ts * 1000));
}

// Powers of 1000; the unit is chosen before rounding, so 999,999 bytes read 1,000 KB.
function fmtBytes(n) {
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = Number(n) || 0;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const digits = value < 10 && unit > 0 ? 1 : 0;
  return fmtNumber(value, { maximumFractionDigits: digits }) + ' ' + units[unit];
}

// Whole periods of 24 hours back from now, not calendar days.
function ago(ts) {
  const days = Math.trunc((Date.now() / 1000 - ts) / 86400);
  return intl(Intl.RelativeTimeFormat, { numeric: 'auto' }).format(-days, 'day');
}

function minutesLeft(until) {
  const m = Math.max(1, Math.ceil((until - Date.now() / 1000) / 60));
  if (m >= 60) return t('time.hm', { h: Math.floor(m / 60), m: String(m % 60).padStart(2, '0') });
  return t('time.min', { n: m });
}

// The last part of a path. A backslash is an ordinary character in a name on the Mac, so only
// "/" divides.
function fileName(path) {
  if (path == null) return '';
  const parts = String(path).split('/');
  return parts[parts.length - 1];
}

function say(text) {
  setText($('action-msg'), text);
}

function errorText(reason) {
  if (reason != null && typeof reason === 'object' && reason.message != null) return reason.message;
  return reason;
}

const store = {
  get(key, fallback) {
    try {
      const text = localStorage.getItem(key);
      if (text == null) return fallback;
      const value = JSON.parse(text);
      return value == null ? fallback : value;
    } catch (e) {
      return fallback;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch (e) {
      // Without storage the page works on, it only forgets.
    }
  },
};

// Second-click confirmation: true on the confirming click; the first click only relabels the
// button for 4 s (its label, when it was drawn with one by confirmable).
function armed(button, confirmKey) {
  if (button.dataset.armed) return true;
  const shown = button.querySelector(':scope > .label') || button;
  button.dataset.armed = '1';
  button.dataset.text = shown.textContent;
  setText(shown, t(confirmKey));
  // The lapsed button is left as it was drawn, so that the next refresh finds its list unchanged
  // and keeps the nodes instead of rebuilding them under the user's pointer.
  setTimeout(() => {
    delete button.dataset.armed;
    if (button.dataset.text !== undefined) setText(shown, button.dataset.text);
    delete button.dataset.text;
  }, 4000);
  return false;
}

// A row's button that `armed` relabels, with its other attributes: its text in a label, and both
// of its texts on it, which the style sheet sizes it for, so that arming moves nothing in its row.
function confirmable(attributes, ownKey, confirmKey) {
  return html`<button${attributes} data-label="${t(ownKey)}" data-confirm="${t(confirmKey)}"><span class="label">${t(ownKey)}</span></button>`;
}

// A list that holds a button waiting for its confirming click is left as it is.
function holdsArmed(list) {
  return list.querySelector('[data-armed]') != null;
}

// ---------------------------------------------------------------------------------------------
// Views: each view module keeps its names in a scope of its own and registers here what the rest
// of the page asks of it. main.js wires what is registered to the document and the window.

// A branch's result: the click ends here and starts no refresh.
const QUIET = Symbol('quiet');

// The click branches in the order registered (core's, then each view's in join order); the first
// whose `when` holds for the clicked button runs. A `quiet` branch starts no refresh after it
// succeeded. No button may answer to two branches (a page test checks), so that the order between
// views decides nothing.
const clickBranches = [];
function onClick(when, run, options) {
  clickBranches.push({ when, run, quiet: options != null && options.quiet === true });
}

// The change branches in the order registered; the first whose `when` holds for the control runs.
const changeBranches = [];
function onChange(when, run) {
  changeBranches.push({ when, run });
}

// What a refresh draws once `status` answered, in three rounds, each round's hooks in the order
// registered: `status` from the status alone, `details` what waits for the e-mail alerts,
// `lists` the lists asked for last. A hook is draw(s), or { ask(s), draw(s, answer) }: a round's
// asks go out together and its draws run once every one answered; a hook whose ask gave null
// draws nothing. The `off` round draws the view of a service that does not answer.
const refreshRounds = { off: [], status: [], details: [], lists: [] };
function onRefresh(round, hook) {
  refreshRounds[round].push(typeof hook === 'function' ? { draw: hook } : hook);
}

async function drawRound(round, s) {
  const hooks = refreshRounds[round];
  const asks = hooks.map((hook) => (hook.ask == null ? undefined : hook.ask(s)));
  // A round that asked nothing draws at once.
  const answers = asks.some((a) => a != null && typeof a.then === 'function') ? await Promise.all(asks) : asks;
  hooks.forEach((hook, i) => {
    if (hook.ask == null || asks[i] != null) hook.draw(s, answers[i]);
  });
}

// What showPage and the window events ask of a view, by page name; each hook is optional:
//   open()         showPage has shown the view's page
//   sub(text)      "show-tab" named the page with a sub-name, "<page>:<text>" (text not empty)
//   tab(name)      "show-tab" named no page (the history page takes that as its tab)
//   tile(tile)     a dashboard tile has opened the page
//   langChanged()  the strings were loaded anew; awaited, one view after the other
const pageHooks = {};
function onPage(name, hooks) {
  pageHooks[name] = hooks;
}

// Runs a view's hook when it has one; its result, else undefined.
function pageHook(name, hook, ...args) {
  const hooks = has(pageHooks, name) ? pageHooks[name] : null;
  return hooks != null && typeof hooks[hook] === 'function' ? hooks[hook](...args) : undefined;
}

// Jobs of the start: `atStart` ones are awaited one after the other once the strings are in, before
// the first refresh; `every` ones run right after the first refresh and then every `ms`.
const startJobs = [];
const repeatedJobs = [];
function atStart(job) {
  startJobs.push(job);
}
function every(ms, job) {
  repeatedJobs.push({ ms, job });
}

// ---------------------------------------------------------------------------------------------
// Pages, texts and the refresh

// Marks `selected` as the chosen one of its tabs: the class active, the selected state for
// assistive technology, and the one Tab stop of the list (the first tab when none is chosen).
function selectTab(tabs, selected) {
  tabs.forEach((tab, i) => {
    const on = tab === selected;
    tab.classList.toggle('active', on);
    setAttr(tab, 'aria-selected', on ? 'true' : 'false');
    tab.tabIndex = on || (selected == null && i === 0) ? 0 : -1;
  });
  // In a row of tabs too narrow for them all, the chosen one is scrolled into the row's view.
  const row = selected == null ? null : selected.parentElement;
  if (row != null && row.scrollWidth > row.clientWidth) {
    const t = selected.getBoundingClientRect();
    const r = row.getBoundingClientRect();
    if (t.left < r.left) row.scrollLeft -= r.left - t.left;
    else if (t.right > r.right) row.scrollLeft += t.right - r.right;
  }
}

// In a list of tabs the arrow keys, Home and End move to another tab and choose it, as its click.
function tabKey(event) {
  const tab = event.target instanceof Element ? event.target.closest('[role="tab"]') : null;
  const list = tab == null ? null : tab.closest('[role="tablist"]');
  const steps = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 };
  if (list == null || !(event.key in steps || event.key === 'Home' || event.key === 'End')) return false;
  const tabs = [...list.querySelectorAll('[role="tab"]')];
  const at = tabs.indexOf(tab);
  const next = event.key === 'Home' ? tabs[0]
    : event.key === 'End' ? tabs[tabs.length - 1]
      : tabs[(at + steps[event.key] + tabs.length) % tabs.length];
  event.preventDefault();
  // The keys move focus by script, and WebKit draws no ring for that after a click; in a list of
  // tabs the ring shows where the keys took focus.
  next.focus({ focusVisible: true });
  next.click();
  return true;
}

function showPage(name) {
  page = name;
  const nav = $$('.side [data-page]');
  selectTab(nav, nav.find((b) => b.dataset.page === name));
  $$('.page').forEach((section) => { setHidden(section, section.id !== 'page-' + name); });
  pageHook(name, 'open');
  refresh();
}

onClick((b) => b.dataset.page !== undefined, (b) => showPage(b.dataset.page));

async function loadLang() {
  L = await invoke('i18n');
  document.documentElement.lang = L.lang;
  $$('[data-i18n]').forEach((el) => { setText(el, t(el.dataset.i18n)); });
  $$('[data-i18n-ph]').forEach((el) => { el.placeholder = t(el.dataset.i18nPh); });
  const select = $('lang');
  select.replaceChildren(new Option(t('lang.auto'), 'auto'));
  (L.langs || []).forEach(([code, name]) => select.add(new Option(name, code)));
  select.value = L.choice;
}

async function refresh() {
  let s;
  try {
    s = await call('status');
  } catch (e) {
    status = null;
    refreshRounds.off.forEach((hook) => hook.draw());
    return;
  }
  // An older service may lack what the page reads.
  if (s.mail == null) s.mail = { enabled: false, clients: [], messages: 0, alerts: 0 };
  if (s.watched == null) s.watched = [];
  status = s;

  await drawRound('status', s);
  await drawRound('details', s);
  await drawRound('lists', s);
}
