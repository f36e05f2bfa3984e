// ---------------------------------------------------------------------------------------------
// Clicks and changes (joined last: the branches name every view's handlers)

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
  { when: (b) => b.dataset.tab !== undefined, run: (b) => showTab(b.dataset.tab) },
  { when: (b) => b.id === 'score-details', run: () => { $('factors').hidden = !$('factors').hidden; }, quiet: true },
  { when: (b) => b.dataset.fix !== undefined, run: (b) => applyFix(JSON.parse(b.dataset.fix)) },
  { when: (b) => b.dataset.settings !== undefined, run: openSettings, quiet: true },
  { when: (b) => b.id === 'cl-analyze', run: () => runCleaner(false), quiet: true },
  { when: (b) => b.id === 'cl-run', run: cleanerRunClick, quiet: true },
  { when: (b) => b.dataset.tool !== undefined, run: (b) => showTool(b.dataset.tool), quiet: true },
  { when: (b) => b.dataset.reload !== undefined, run: reloadTool, quiet: true },
  { when: (b) => b.dataset.reveal !== undefined, run: reveal, quiet: true },
  { when: (b) => b.dataset.toggle !== undefined, run: toggleStartup, quiet: true },
  { when: (b) => b.dataset.uninstall !== undefined, run: uninstallApp, quiet: true },
  { when: (b) => b.dataset.trash !== undefined, run: trashLargeFile, quiet: true },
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

// A tile that opens a page is reached with Tab and opened with Enter or Space, as a button is.
document.addEventListener('keydown', (event) => {
  const target = event.target instanceof Element ? event.target : null;
  if (target == null || !target.matches('[data-goto]') || (event.key !== 'Enter' && event.key !== ' ')) return;
  // Space would scroll the page as well.
  event.preventDefault();
  openTile(target);
});

// Tried in this order; the first whose `when` holds for the changed control runs.
const changeBranches = [
  { when: (el) => el.classList.contains('mail-toggle'), run: setMailProtection },
  { when: (el) => el.id === 'lang', run: chooseLang },
  { when: (el) => el.dataset.cl !== undefined, run: cleanerItemChanged },
  { when: (el) => el.dataset.clgroup !== undefined, run: cleanerGroupChanged },
  { when: (el) => el.id === 'st-sus', run: renderStartup },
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
    // "cleaner:" with any further text also analyses, results or not.
    if (pg === 'cleaner' && (parts[1] || '') !== '') runCleaner(false);
    if (pg === 'tools' && (parts[1] || '') !== '') showTool(parts[1]);
    return;
  }
  // Anything else names a history tab (the tray sends "events" and "quarantine").
  showPage('history');
  showTab(parts.join(':'));
  refresh();
}

async function onLangChanged() {
  await loadLang();
  await cleanerLangChanged();
  redrawTools();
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
