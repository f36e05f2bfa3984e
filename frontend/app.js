'use strict';
// The script of the Vond window. It reaches the application only through the injected bridge
// (`vond.invoke` and `vond.listen`); every text comes from the catalog that `i18n` returns, and
// everything that comes from outside reaches the document through esc() or textContent.

// ---------------------------------------------------------------------------------------------
// Page state

let page = 'dashboard';
let tab = 'events';
let tool = 'startup';
let L = { lang: 'en', choice: 'auto', langs: [], strings: {} };
let status = null;
let checks = [];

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
    const category = new Intl.PluralRules(L.lang).select(Number(args.n));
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

function fmtNumber(n, options) {
  return new Intl.NumberFormat(L.lang, options).format(n);
}

function fmtTime(ts) {
  return new Intl.DateTimeFormat(L.lang, {
    day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).format(new Date(ts * 1000));
}

function fmtDate(ts) {
  return new Intl.DateTimeFormat(L.lang, { day: '2-digit', month: 'short', year: 'numeric' })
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
  return new Intl.RelativeTimeFormat(L.lang, { numeric: 'auto' }).format(-days, 'day');
}

function minutesLeft(until) {
  const m = Math.max(1, Math.ceil((until - Date.now() / 1000) / 60));
  if (m >= 60) return t('time.hm', { h: Math.floor(m / 60), m: String(m % 60).padStart(2, '0') });
  return t('time.min', { n: m });
}

function fileName(path) {
  if (path == null) return '';
  const parts = String(path).split(/[/\\]/);
  return parts[parts.length - 1];
}

function say(text) {
  $('action-msg').textContent = text;
}

function errorText(reason) {
  if (reason != null && typeof reason === 'object' && reason.message != null) return reason.message;
  return reason;
}

const store = {
  get(key, fallback) {
    try {
      const raw = localStorage.getItem(key);
      if (raw == null) return fallback;
      const value = JSON.parse(raw);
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
// button for 4 s.
function armed(button, confirmKey) {
  if (button.dataset.armed) return true;
  button.dataset.armed = '1';
  button.dataset.text = button.textContent;
  button.textContent = t(confirmKey);
  setTimeout(() => {
    delete button.dataset.armed;
    button.textContent = button.dataset.text;
  }, 4000);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Pages, texts and the refresh

function showPage(name) {
  page = name;
  $$('.side [data-page]').forEach((b) => b.classList.toggle('active', b.dataset.page === name));
  $$('.page').forEach((section) => { section.hidden = section.id !== 'page-' + name; });
  refresh();
}

async function loadLang() {
  L = await invoke('i18n');
  document.documentElement.lang = L.lang;
  $$('[data-i18n]').forEach((el) => { el.textContent = t(el.dataset.i18n); });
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
    renderOff();
    return;
  }
  // An older service may lack what the page reads.
  if (s.mail == null) s.mail = { enabled: false, clients: [], messages: 0, alerts: 0 };
  if (s.watched == null) s.watched = [];
  status = s;

  renderHero(s);
  renderScan(s);
  renderMail(s.mail, s.mail.alerts > 0 ? await call('mail_alerts') : []);
  renderDashLines(s);
  renderStats(s);
  renderWatched(s);

  const history = page === 'history';
  const [pending] = await Promise.all([
    call('pending'),
    history ? call('events', { limit: 100 }) : null,
    history && tab === 'quarantine' ? call('quarantine_list') : null,
  ]);
  renderPending(pending);
}

// ---------------------------------------------------------------------------------------------
// Dashboard: hero, lines, decisions, e-mail

const GLYPHS = {
  ok: 'M32 50 L45 63 L69 37',
  paused: 'M41 36 L41 64 M59 36 L59 64',
  attention: 'M50 30 L50 54 M50 67 L50 67',
  off: 'M37 37 L63 63 M63 37 L37 63',
};

function setHero(state, headline, subline) {
  $('hero').className = 'hero ' + state;
  $('glyph').setAttribute('d', GLYPHS[state]);
  $('headline').textContent = headline;
  $('subline').textContent = subline;
}

// What the page shows while the service does not answer; lists and counters keep their content.
function renderOff() {
  setHero('off', t('ui.off_title'), t('ui.off_sub'));
  ['mail-section', 'scan-section', 'pause-group', 'resume', 'mail-alerts-box'].forEach((id) => { $(id).hidden = true; });
  $('install').hidden = false;
  $('d-realtime').textContent = t('dash.rt_off');
  $('d-realtime').className = 'state off';
  $('d-lastscan').textContent = '—';
  $('d-history').textContent = '—';
  renderScore();
}

function renderHero(s) {
  const paused = s.paused_until != null;
  if (paused) {
    setHero('paused', t('ui.paused_title'), t('ui.paused_sub', { left: minutesLeft(s.paused_until) }));
  } else if (s.pending > 0) {
    setHero('attention', t('ui.pending_hero', { n: s.pending }), t('ui.pending_hero_sub'));
  } else if (s.mail.alerts > 0) {
    setHero('attention', t('ui.mail_alerts'), t('ui.mail_alert_hint', { client: s.mail.clients.join(', ') }));
  } else {
    setHero('ok', t('ui.ok_title'), t('ui.ok_sub', { n: s.watched.length }));
  }
  $('install').hidden = true;
  $('mail-section').hidden = false;
  $('pause-group').hidden = paused;
  $('resume').hidden = !paused;
}

function renderDashLines(s) {
  const paused = s.paused_until != null;
  if (s.scan != null) {
    $('d-lastscan').textContent = t('ui.scan_counting', { target: tt(s.scan.target) });
  } else if (s.last_scan) {
    $('d-lastscan').textContent = t('dash.last_scan', { when: ago(s.last_scan) });
  } else {
    $('d-lastscan').textContent = t('dash.never_scanned');
  }
  $('d-history').textContent = t('dash.history_sub', { threats: s.threats_found, quarantined: s.quarantined });
  if (paused) {
    $('d-realtime').textContent = t('dash.rt_paused', { left: minutesLeft(s.paused_until) });
    $('d-realtime').className = 'state paused';
  } else {
    $('d-realtime').textContent = t('dash.rt_on', { n: s.watched.length });
    $('d-realtime').className = 'state';
  }
  $('side-ver').textContent = 'Vond ' + s.version;
  renderScore();
  $('nav-pending').hidden = !s.pending;
  $('set-ver').textContent = t('set.version', {
    version: s.version,
    defs: s.definitions_version ? s.definitions_version : '—',
  });
}

// A list that holds a button waiting for its confirming click is left as it is.
function holdsArmed(list) {
  return list.querySelector('[data-armed]') != null;
}

function renderPending(entries) {
  const rows = Array.isArray(entries) ? entries : [];
  $('pending-section').hidden = rows.length === 0;
  const list = $('pending');
  if (holdsArmed(list)) return;
  list.innerHTML = rows.map((e) => {
    const id = esc(e.id);
    return '<li><div class="main">'
      + '<div class="title">' + esc(e.threat) + '</div>'
      + '<div class="path" title="' + esc(e.original_path) + '">' + esc(e.original_path) + '</div>'
      + '</div><div class="btns">'
      + '<button data-decide="allow" data-id="' + id + '">' + esc(t('ui.allow')) + '</button>'
      + '<button data-decide="keep" data-id="' + id + '">' + esc(t('ui.keep')) + '</button>'
      + '<button class="danger" data-decide="delete" data-id="' + id + '">' + esc(t('ui.delete')) + '</button>'
      + '</div></li>';
  }).join('');
}

function renderMail(mail, alerts) {
  const clients = Array.isArray(mail.clients) ? mail.clients : [];
  $$('.mail-toggle').forEach((box) => {
    box.checked = !!mail.enabled;
    box.disabled = clients.length === 0;
  });
  $('mail-state').textContent = clients.length
    ? t('ui.mail_clients', { list: clients.join(', ') }) + ' · ' + t('ui.mail_scanned', { n: mail.messages })
    : t('ui.mail_none');

  const rows = Array.isArray(alerts) ? alerts : [];
  $('mail-alerts-box').hidden = rows.length === 0;
  if (rows.length === 0) return;
  const names = [...new Set(rows.map((a) => a.client))];
  $('mail-hint').textContent = t('ui.mail_alert_hint', { client: names.join(', ') });
  $('mail-alerts').innerHTML = rows.slice().reverse().map((a) => {
    const m = a.mail || {};
    return '<li><div class="main">'
      + '<div class="title">' + esc(a.threat) + ' · ' + esc(fmtTime(a.time)) + '</div>'
      + '<div>' + esc(t('ui.mail_alert', { from: m.from, subject: m.subject, attachment: m.attachment || '—' })) + '</div>'
      + '<div class="path" title="' + esc(a.path) + '">' + esc(a.path) + '</div>'
      + '</div><div class="btns">'
      + '<button data-dismiss="' + esc(a.id) + '">' + esc(t('ui.dismiss')) + '</button>'
      + '</div></li>';
  }).join('');
}

async function decide(button) {
  const decision = button.dataset.decide;
  if (decision === 'allow' || decision === 'delete') {
    if (!armed(button, decision === 'allow' ? 'ui.confirm_allow' : 'ui.confirm_delete')) return QUIET;
  }
  say(reply(await call('decide', { id: button.dataset.id, decision })));
}

async function installService(button) {
  button.disabled = true;
  say(t('ui.installing'));
  const answer = await invoke('install_service');
  button.disabled = false;
  say(answer == null ? '' : String(answer));
}

async function setMailProtection(box) {
  try {
    say(reply(await call('set_option', { mail_protection: box.checked })));
  } catch (e) {
    say(t('ui.error', { error: errorText(e) }));
  }
  refresh();
}

function openTile(tile) {
  showPage(tile.dataset.goto);
}

// ---------------------------------------------------------------------------------------------
// Protection score

function factors() {
  const s = status;
  const on = s != null;
  const now = Date.now() / 1000;
  const list = [
    { id: 'service', w: 25, ok: on, fix: on ? null : { act: 'install' } },
    { id: 'realtime', w: 15, ok: on && s.paused_until == null, fix: on ? { act: 'resume' } : null },
    {
      id: 'defs', w: 10,
      ok: on && !s.last_update_error && now - s.last_update_check < 3 * 86400,
      fix: on ? { act: 'update' } : null,
    },
    { id: 'threats', w: 10, ok: on && !s.pending && !s.mail.alerts, fix: on ? { act: 'goto', page: 'dashboard' } : null },
    { id: 'scan', w: 10, ok: on && !!s.last_scan && now - s.last_scan < 7 * 86400, fix: on ? { act: 'scan' } : null },
  ];
  if (on && Array.isArray(s.mail.clients) && s.mail.clients.length > 0) {
    list.push({ id: 'mail', w: 5, ok: !!s.mail.enabled, fix: { act: 'mail' } });
  }
  checks.forEach((c) => {
    if (c.ok == null) return;
    list.push({ id: c.id, w: 5, ok: !!c.ok, fix: c.fix ? { act: 'settings', url: c.fix } : null });
  });
  return list;
}

// A caption or level word with a word wider than its line inside the arc is set smaller. Only a
// shown dashboard can be measured; showing it refreshes, which comes back here.
function fitGauge() {
  [document.querySelector('.g-caption'), $('g-label')].forEach((el) => {
    if (el.clientWidth === 0) return;
    el.style.fontSize = '';
    if (el.scrollWidth > el.clientWidth) {
      el.style.fontSize = (parseFloat(getComputedStyle(el).fontSize) * el.clientWidth) / el.scrollWidth + 'px';
    }
  });
}

const ARC_TRACK = 376.99;
const ARC_CIRCLE = 502.65;

function renderScore() {
  const all = factors();
  const total = all.reduce((sum, f) => sum + f.w, 0);
  const met = all.reduce((sum, f) => sum + (f.ok ? f.w : 0), 0);
  const score = Math.round((100 * met) / total);
  const level = score >= 90 ? 'excellent' : score >= 75 ? 'good' : score >= 50 ? 'fair' : 'poor';
  const colour = score >= 75 ? 'var(--ok)' : score >= 50 ? 'var(--attention)' : 'var(--off)';
  $('g-score').textContent = String(score);
  $('g-label').textContent = t('score.' + level);
  fitGauge();
  const arc = $('g-arc');
  arc.style.strokeDasharray = (ARC_TRACK * score) / 100 + ' ' + ARC_CIRCLE;
  arc.style.stroke = colour;

  const order = all.map((f, i) => ({ f, i }));
  order.sort((a, b) => Number(a.f.ok) - Number(b.f.ok) || b.f.w - a.f.w || a.i - b.i);
  $('factors').innerHTML = order.map(({ f }) => {
    const fix = !f.ok && f.fix
      ? '<button data-fix="' + esc(JSON.stringify(f.fix)) + '">' + esc(t('factor.fix')) + '</button>'
      : '';
    return '<li' + (f.ok ? '' : ' class="bad"') + '>'
      + '<span class="mark">' + (f.ok ? '✓' : '!') + '</span>'
      + '<span class="name">' + esc(t('factor.' + f.id)) + '</span>' + fix + '</li>';
  }).join('');
}

async function loadChecks() {
  try {
    const answer = await invoke('security_checks');
    checks = Array.isArray(answer) ? answer : [];
  } catch (e) {
    checks = [];
  }
  renderScore();
}

async function applyFix(fix) {
  switch (fix.act) {
    case 'install':
      say(t('ui.installing'));
      say(String((await invoke('install_service')) ?? ''));
      break;
    case 'resume':
      await call('resume');
      break;
    case 'update':
      say(t('ui.checking_updates'));
      say(reply(await call('update_now')));
      break;
    case 'scan':
      say(reply(await call('scan_start', { target: { kind: 'full' } })));
      break;
    case 'mail':
      say(reply(await call('set_option', { mail_protection: true })));
      break;
    case 'settings':
      await invoke('open_settings', { url: fix.url });
      setTimeout(loadChecks, 15000);
      break;
    case 'goto':
      showPage(fix.page);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Scan page

function renderScan(s) {
  const p = s.scan;
  $('scan-section').hidden = p == null;
  $$('button.scan').forEach((b) => { b.disabled = p != null; });
  if (p == null) return;
  const percent = p.total > 0 ? Math.min(99, Math.floor((p.done * 100) / p.total)) : 0;
  const target = tt(p.target);
  $('scan-text').textContent = p.total > 0
    ? t('ui.scan_progress', { target, done: fmtNumber(p.done), total: fmtNumber(p.total) })
    : t('ui.scan_counting', { target });
  $('scan-bar').value = percent;
  $('scan-current').textContent = p.current == null ? '' : p.current;
}

function renderStats(s) {
  $('s-defs').textContent = s.definitions_version ? String(s.definitions_version) : '—';
  $('s-defs-sub').textContent = typeof s.last_update_error === 'string' && s.last_update_error !== ''
    ? t('ui.update_failed')
    : t('ui.defs_sub', { hashes: s.hashes, rules: s.rules });
  $('s-files').textContent = fmtNumber(s.files_scanned);
  $('s-threats').textContent = String(s.threats_found);
  $('s-quar').textContent = String(s.quarantined);
  $('s-ver').textContent = 'Vond ' + s.version;
}

function renderWatched(s) {
  $('protected').innerHTML = s.watched.length === 0
    ? '<li class="empty">' + esc(t('ui.no_watched')) + '</li>'
    : s.watched.map((path) => '<li><div class="main"><div class="path">' + esc(path) + '</div></div></li>').join('');
}

async function startScan(target) {
  say(reply(await call('scan_start', { target })));
}

async function scanDownloads() {
  const path = await invoke('downloads_dir');
  await startScan({ kind: 'path', path, label: '@target.downloads' });
}

async function scanPicked(folder) {
  const path = await invoke('pick_path', { folder });
  if (typeof path === 'string' && path !== '') await startScan({ kind: 'path', path });
}

async function updateNow(button) {
  button.disabled = true;
  say(t('ui.checking_updates'));
  const answer = await call('update_now');
  button.disabled = false;
  say(reply(answer));
}

// ---------------------------------------------------------------------------------------------
// Clicks and changes

// A branch's result: the click ends here and starts no refresh.
const QUIET = Symbol('quiet');

// Tried in this order; the first whose `when` holds for the clicked button runs. A `quiet` branch
// starts no refresh after it succeeded.
const clickBranches = [
  { when: (b) => b.dataset.page !== undefined, run: (b) => showPage(b.dataset.page) },
  { when: (b) => b.dataset.pause !== undefined, run: (b) => call('pause', { minutes: Number(b.dataset.pause) }) },
  { when: (b) => b.id === 'install', run: installService },
  { when: (b) => b.id === 'resume', run: () => call('resume') },
  { when: (b) => b.dataset.decide !== undefined, run: decide },
  { when: (b) => b.id === 'scan-downloads', run: scanDownloads },
  { when: (b) => b.id === 'scan-mail', run: () => startScan({ kind: 'mail' }) },
  { when: (b) => b.id === 'scan-full' || b.id === 'd-scan', run: () => startScan({ kind: 'full' }) },
  { when: (b) => b.id === 'scan-file' || b.id === 'scan-folder', run: (b) => scanPicked(b.id === 'scan-folder') },
  { when: (b) => b.id === 'scan-stop', run: () => call('scan_cancel') },
  { when: (b) => b.dataset.dismiss !== undefined, run: (b) => call('mail_dismiss', { id: b.dataset.dismiss }) },
  { when: (b) => b.classList.contains('update'), run: updateNow },
  { when: (b) => b.id === 'score-details', run: () => { $('factors').hidden = !$('factors').hidden; }, quiet: true },
  { when: (b) => b.dataset.fix !== undefined, run: (b) => applyFix(JSON.parse(b.dataset.fix)) },
];

document.addEventListener('click', async (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (target == null) return;
  const tile = target.closest('[data-goto]');
  if (tile != null && target.closest('button, input, label') == null) {
    openTile(tile);
    return;
  }
  const button = target.closest('button');
  if (button == null) return;
  const branch = clickBranches.find((b) => b.when(button));
  if (branch == null) return;
  let quiet = false;
  try {
    const result = await branch.run(button);
    quiet = branch.quiet === true || result === QUIET;
  } catch (e) {
    say(t('ui.error', { error: errorText(e) }));
    button.disabled = false;
  }
  if (!quiet) refresh();
});

// Tried in this order; the first whose `when` holds for the changed control runs.
const changeBranches = [
  { when: (el) => el.classList.contains('mail-toggle'), run: setMailProtection },
];

document.addEventListener('change', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (target == null) return;
  const branch = changeBranches.find((c) => c.when(target));
  if (branch != null) branch.run(target);
});

// ---------------------------------------------------------------------------------------------
// Window events, failures nobody handled, start

function onShowTab(payload) {
  const parts = String(payload == null ? '' : payload).split(':');
  const pg = parts[0];
  if ($('page-' + pg) != null) {
    showPage(pg);
    return;
  }
  showPage('history');
  refresh();
}

async function onLangChanged() {
  await loadLang();
  refresh();
}

window.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  say(t('ui.error', { error: errorText(event.reason) }));
});

window.addEventListener('error', (event) => {
  event.preventDefault();
  say(t('ui.error', { error: event.error != null ? errorText(event.error) : event.message }));
});

function showSystem(info) {
  const parts = [info.os, info.cpu, info.ram_gb ? info.ram_gb + ' GB RAM' : ''];
  $('set-sys').textContent = parts.filter((p) => p != null && p !== '').join(' · ');
}

// A repeated job whose last run still waits lets the tick pass: a service that accepts requests
// and never answers would otherwise collect one waiting request (a thread and a socket on the
// native side) per tick.
function unlessWaiting(job) {
  let waiting = false;
  return () => {
    if (waiting) return;
    waiting = true;
    // A failure still reaches the status line as unhandled.
    job().finally(() => { waiting = false; });
  };
}

async function start() {
  await loadLang();
  try {
    showSystem(await invoke('system_info'));
  } catch (e) {
    // The system line stays empty.
  }
  const refreshTick = unlessWaiting(refresh);
  const checksTick = unlessWaiting(loadChecks);
  refreshTick();
  checksTick();
  setInterval(refreshTick, 2000);
  setInterval(checksTick, 300000);
}

listen('show-tab', (event) => onShowTab(event.payload));
listen('lang-changed', () => onLangChanged());
start().catch((e) => say(t('ui.error', { error: errorText(e) })));
