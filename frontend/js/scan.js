// ---------------------------------------------------------------------------------------------
// Scan page

(function scanView() {
  function renderScan(s) {
    const p = s.scan;
    setHidden($('scan-section'), p == null);
    $$('button.scan').forEach((b) => { setDisabled(b, p != null); });
    if (p == null) return;
    const percent = p.total > 0 ? Math.min(99, Math.floor((p.done * 100) / p.total)) : 0;
    const target = targetText(p.target);
    setText($('scan-text'), p.total > 0
      ? t('ui.scan_progress', { target, done: fmtNumber(p.done), total: fmtNumber(p.total) })
      : t('ui.scan_counting', { target }));
    setProgress($('scan-bar'), percent);
    setText($('scan-current'), visibleText(p.current));
  }

  function renderStats(s) {
    setText($('s-defs'), s.definitions_version ? String(s.definitions_version) : '—');
    setText($('s-defs-sub'), typeof s.last_update_error === 'string' && s.last_update_error !== ''
      ? t('ui.update_failed')
      : t('ui.defs_sub', { hashes: s.hashes, rules: s.rules }));
    setText($('s-files'), fmtNumber(s.files_scanned));
    setText($('s-threats'), String(s.threats_found));
    setText($('s-quar'), String(s.quarantined));
    setText($('s-ver'), 'Vond ' + s.version);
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
    setDisabled(button, true);
    say(t('ui.checking_updates'));
    const answer = await call('update_now');
    setDisabled(button, false);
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
