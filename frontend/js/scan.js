// ---------------------------------------------------------------------------------------------
// Scan page

(function scanView() {
  function renderScan(s) {
    const p = s.scan;
    $('scan-section').hidden = p == null;
    $$('button.scan').forEach((b) => { b.disabled = p != null; });
    if (p == null) return;
    const percent = p.total > 0 ? Math.min(99, Math.floor((p.done * 100) / p.total)) : 0;
    const target = targetText(p.target);
    $('scan-text').textContent = p.total > 0
      ? t('ui.scan_progress', { target, done: fmtNumber(p.done), total: fmtNumber(p.total) })
      : t('ui.scan_counting', { target });
    $('scan-bar').value = percent;
    $('scan-current').textContent = visibleText(p.current);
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
    setRows($('protected'), s.watched.length === 0
      ? html`<li class="empty">${t('ui.no_watched')}</li>`
      : each(s.watched, (path) => html`<li><div class="main"><div class="path">${isolated(path)}</div></div></li>`));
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

  onRefresh('status', renderScan);
  onRefresh('details', renderStats);
  onRefresh('details', renderWatched);

  onClick((b) => b.id === 'scan-downloads', scanDownloads);
  onClick((b) => b.id === 'scan-mail', () => startScan({ kind: 'mail' }));
  onClick((b) => b.id === 'scan-full' || b.id === 'd-scan', () => startScan({ kind: 'full' }));
  onClick((b) => b.id === 'scan-file' || b.id === 'scan-folder', (b) => scanPicked(b.id === 'scan-folder'));
  onClick((b) => b.id === 'scan-stop', () => call('scan_cancel'));
  // The scan page's button and the settings page's.
  onClick((b) => b.classList.contains('update'), updateNow);
})();
