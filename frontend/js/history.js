// ---------------------------------------------------------------------------------------------
// History page: the event log and the quarantine, one tab each

(function historyView() {
  let tab = 'events';
  // The event kinds the catalogs name; a badge takes its class from these alone, so a kind the
  // service makes up cannot borrow another badge's colour ("good", "detection high").
  const KINDS = ['detection', 'mail', 'update', 'volume', 'scan', 'error', 'info'];

  // Only the tab's panel is shown; a name that is neither tab shows no panel and marks no tab.
  function showTab(name) {
    tab = name;
    const tabs = $$('[data-tab]');
    selectTab(tabs, tabs.find((b) => b.dataset.tab === name));
    $$('#page-history .tab-panel').forEach((panel) => { setHidden(panel, panel.id !== 'tab-' + name); });
  }

  // A service event's text: its catalog code in the UI language when it has one, else the plain
  // message an older service sends.
  function evText(e) {
    if (typeof e.code === 'string' && e.code !== '') return t(e.code, e.args || {});
    return e.message;
  }

  function renderEvents(events) {
    const rows = Array.isArray(events) ? events : [];
    if (rows.length === 0) {
      setRows($('events'), html`<li class="empty">${t('ui.no_events')}</li>`);
      return;
    }
    setRows($('events'), each(rows, (e) => html`
      <li>
        <div class="when">
          <span class="time">${fmtTime(e.time)}</span>
          <span class="badge${KINDS.includes(e.kind) ? ' ' + e.kind : ''}">${t('kind.' + e.kind)}</span>
        </div>
        <div class="main">${evText(e)}</div>
      </li>`));
  }

  // Newest first. Left alone while a restore or delete waits for its confirming click, so that
  // click lands on the same button.
  function renderQuarantine(entries) {
    const list = $('quarantine');
    if (holdsArmed(list)) return;
    const rows = Array.isArray(entries) ? entries.slice().reverse() : [];
    if (rows.length === 0) {
      setRows(list, html`<li class="empty">${t('ui.quarantine_empty')}</li>`);
      return;
    }
    setRows(list, each(rows, (q, i) => {
      const lines = rowLines('quarantine', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            <div class="title" id="${lines.title}">${isolated(fileName(q.original_path))} — ${isolated(q.threat)}</div>
            <div class="path" id="${lines.path}" title="${visibleText(q.original_path)}">${isolated(q.original_path)} · ${fmtTime(q.quarantined_at)}</div>
          </div>
          <div class="btns">
            ${confirmable(html` data-decide="allow" data-id="${q.id}"${lines.about}`, 'ui.restore', 'ui.confirm_allow')}
            ${confirmable(html` class="danger" data-decide="delete" data-id="${q.id}"${lines.about}`, 'ui.delete', 'ui.confirm_delete')}
          </div>
        </li>`;
    }), rows);
  }

  onRefresh('lists', {
    ask: () => (page === 'history' ? call('events', { limit: 100 }) : null),
    draw: (s, events) => renderEvents(events),
  });
  onRefresh('lists', {
    ask: () => (page === 'history' && tab === 'quarantine' ? call('quarantine_list') : null),
    draw: (s, entries) => renderQuarantine(entries),
  });
  onPage('history', { tab: showTab });

  onClick((b) => b.dataset.tab !== undefined, (b) => showTab(b.dataset.tab));
})();
