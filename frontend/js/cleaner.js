// ---------------------------------------------------------------------------------------------
// Cleaner page: the native cleaner's items by group, the remembered choice, and runs that measure
// or remove the ticked items one at a time

(function cleanerView() {
  const CL_GROUPS = ['system', 'browser', 'apps'];
  const CL_STORE_KEY = 'cleaner.checked';

  let clItems = [];
  // Reports of the current or last run by item id, in the order they arrived.
  let clReports = new Map();
  let clBusy = false;
  let clLoading = null;
  // The list that a language change dropped: rows of a run still under way are named from it until
  // the reloaded list is in.
  let clStale = [];

  function clItem(id) {
    return clItems.find((item) => item.id === id) || clStale.find((item) => item.id === id);
  }

  function itemName(id) {
    const item = clItem(id);
    return item == null ? id : tt(item.app) + ' — ' + t('clean.what.' + item.what);
  }

  // The stored choice as a set of ids, or null when none was stored or it is no list: each item's
  // own default then decides.
  function storedSelection() {
    const value = store.get(CL_STORE_KEY, null);
    if (!Array.isArray(value)) return null;
    return new Set(value.filter((id) => typeof id === 'string'));
  }

  function selectedIds() {
    return $$('#cl-list input[data-cl]').filter((box) => box.checked).map((box) => rowRecord(box).id);
  }

  // Every caller shares the load in flight, so at most one clean_items request is out.
  function loadCleanerItems() {
    if (clLoading == null) {
      clLoading = fetchCleanerItems().finally(() => { clLoading = null; });
    }
    return clLoading;
  }

  async function fetchCleanerItems() {
    if (clItems.length > 0) return;
    let items;
    try {
      items = await invoke('clean_items');
    } catch (e) {
      const text = t('ui.error', { error: errorText(e) });
      say(text);
      // No boxes stay behind, so a run asked for now finds nothing ticked.
      setRows($('cl-list'), html`<p class="empty">${text}</p>`);
      return;
    }
    clItems = Array.isArray(items) ? items : [];
    clStale = [];
    renderCleanerList();
  }

  function renderCleanerList() {
    const stored = storedSelection();
    const ticked = (item) => (stored == null ? item.default_on === true : stored.has(item.id));
    const groups = CL_GROUPS
      .map((group) => ({ group, items: clItems.filter((item) => item.group === group) }))
      .filter((g) => g.items.length > 0);
    // The items in page order; each item's row stands for its record.
    const drawn = groups.flatMap((g) => g.items);
    const box = (item) => html`
      <label class="cl-item" data-row="${drawn.indexOf(item)}"><input type="checkbox" data-cl="${item.id}"${ticked(item) ? html` checked` : ''}>${t('clean.what.' + item.what)}</label>`;
    // Outside the system group, items of one application in a row share one sub-heading, which
    // names their group for assistive technology: the boxes alone read "Cache" once per browser.
    const runs = (items) => items.reduce((all, item, i) => {
      if (i === 0 || items[i - 1].app !== item.app) all.push([]);
      all[all.length - 1].push(item);
      return all;
    }, []);
    const sub = (items) => {
      const id = 'cl-sub-' + drawn.indexOf(items[0]);
      return html`
        <div role="group" aria-labelledby="${id}">
          <div class="cl-sub muted" id="${id}">${isolated(tt(items[0].app))}</div>
          ${each(items, box)}
        </div>`;
    };
    setRows($('cl-list'), groups.length === 0
      ? html`<p class="empty">${t('tools.empty')}</p>`
      : each(groups, ({ group, items }) => html`
        <label class="cl-group"><input type="checkbox" data-clgroup="${group}">${t('clean.group.' + group)}</label>
        ${group === 'system' ? each(items, box) : each(runs(items), sub)}`), drawn);
    syncGroups();
  }

  // A group box is ticked when all of its items are, and mixed when only some are.
  function syncGroups() {
    const boxes = $$('#cl-list input[data-cl]');
    $$('#cl-list input[data-clgroup]').forEach((groupBox) => {
      const mine = boxes.filter((box) => rowRecord(box).group === groupBox.dataset.clgroup);
      const on = mine.filter((box) => box.checked).length;
      groupBox.checked = mine.length > 0 && on === mine.length;
      groupBox.indeterminate = !groupBox.checked && on > 0;
    });
  }

  function cleanerItemChanged() {
    syncGroups();
    store.set(CL_STORE_KEY, selectedIds());
  }

  function cleanerGroupChanged(groupBox) {
    $$('#cl-list input[data-cl]').forEach((box) => {
      if (rowRecord(box).group === groupBox.dataset.clgroup) box.checked = groupBox.checked;
    });
    syncGroups();
    store.set(CL_STORE_KEY, selectedIds());
  }

  function setCleanerButtons(disabled) {
    setDisabled($('cl-analyze'), disabled);
    setDisabled($('cl-run'), disabled);
  }

  // Measures (run false) or removes (run true) the ticked items, one request after the other.
  async function runCleaner(run) {
    if (clBusy) return;
    clBusy = true;
    try {
      await loadCleanerItems();
      const ids = selectedIds();
      if (ids.length === 0) {
        say(t('clean.nothing_selected'));
        return;
      }
      setCleanerButtons(true);
      clReports = new Map();
      const started = performance.now();
      setRows($('cl-summary'), html`<p class="muted">${t(run ? 'clean.cleaning' : 'clean.analyzing')}</p>`);
      for (let i = 0; i < ids.length; i++) {
        try {
          const report = await invoke('clean_item', { id: ids[i], run });
          // Nothing found and nothing wrong: no row.
          if (report.bytes > 0 || report.status !== 'ok' || report.errors !== 0) {
            clReports.set(report.id == null ? ids[i] : report.id, report);
          }
        } catch (e) {
          say(t('ui.error', { error: errorText(e) }));
        }
        const percent = Math.round(((i + 1) * 100) / ids.length);
        setProgress($('cl-bar'), percent);
        setText($('cl-pct'), percent + '%');
        renderCleaner();
      }
      renderCleaner(run ? 'clean' : 'analyze', (performance.now() - started) / 1000);
    } finally {
      clBusy = false;
      setCleanerButtons(false);
    }
  }

  // The table of kept reports; with a mode ("analyze" or "clean") the summary of the finished run too.
  function renderCleaner(mode, secs) {
    const rows = [...clReports.values()];
    const total = rows.reduce((sum, r) => sum + (Number(r.bytes) || 0), 0);
    const files = rows.reduce((sum, r) => sum + (Number(r.files) || 0), 0);
    if (mode != null) {
      const analyze = mode === 'analyze';
      const title = t(analyze ? 'clean.analysis_done' : 'clean.clean_done', { secs: fmtNumber(secs, { maximumFractionDigits: 2 }) });
      const line = t(analyze ? 'clean.to_remove' : 'clean.removed', { size: fmtBytes(total), n: files });
      setRows($('cl-summary'), html`<span class="okmark">✓</span><div><b>${title}</b><div class="muted">${line}</div></div>`);
      if (analyze) setText($('d-cleaner'), t('dash.cleaner_found', { size: fmtBytes(total) }));
    }
    const result = (r) => {
      if (r.status === 'running') {
        const item = clItem(r.id);
        return html`<td colspan="2" class="num warn"><div>${t('clean.running', { app: item == null ? '' : tt(item.app) })}</div></td>`;
      }
      if (r.status === 'denied') return html`<td colspan="2" class="num warn"><div>${t('clean.denied')}</div></td>`;
      return html`<td class="num">${fmtBytes(r.bytes)}</td><td class="num">${t('clean.files', { n: r.files })}</td>`;
    };
    const denied = rows.some((r) => r.status === 'denied');
    setRows($('cl-table'), html`${each(rows, (r) => html`<tr>
        <td><div class="cl-name"><span>${itemName(r.id)}</span>${r.errors ? html`<span class="badge error">${t('clean.errors', { n: r.errors })}</span>` : ''}</div></td>
        ${result(r)}</tr>`)}${denied
      ? html`<tr><td colspan="3" class="muted cl-fda"><div><span id="cl-fda-hint">${t('clean.fda_hint')}</span><button data-settings="${FDA_URL}" aria-describedby="cl-fda-hint">${t('set.open')}</button></div></td></tr>`
      : ''}`);
  }

  async function cleanerRunClick(button) {
    if (!armed(button, 'clean.confirm')) return;
    // The confirming click gives the button its own text back at once.
    const own = button.dataset.i18n ? t(button.dataset.i18n) : button.dataset.text;
    delete button.dataset.armed;
    button.dataset.text = own;
    setText(button, own);
    await runCleaner(true);
  }

  // The dashboard tile opens the page and, while there is no result, analyses.
  function openedFromTile(tile) {
    if (tile.dataset.autoanalyze && clReports.size === 0) runCleaner(false);
  }

  // Run Cleaner is sized for its own text and its confirmation in the current language.
  function labelRunButton() {
    setAttr($('cl-run'), 'data-label', t('clean.run'));
    setAttr($('cl-run'), 'data-confirm', t('clean.confirm'));
  }

  // After a language change a loaded list is fetched again and drawn in the new language.
  async function cleanerLangChanged() {
    labelRunButton();
    if (clItems.length === 0) return;
    clStale = clItems;
    clItems = [];
    await loadCleanerItems();
    renderCleaner();
  }

  atStart(labelRunButton);
  onPage('cleaner', {
    open: loadCleanerItems,
    // "cleaner:" with any further text also analyses, results or not.
    sub: () => runCleaner(false),
    tile: openedFromTile,
    langChanged: cleanerLangChanged,
  });

  onClick((b) => b.id === 'cl-analyze', () => runCleaner(false), { quiet: true });
  onClick((b) => b.id === 'cl-run', cleanerRunClick, { quiet: true });
  onChange((el) => el.dataset.cl !== undefined, cleanerItemChanged);
  onChange((el) => el.dataset.clgroup !== undefined, cleanerGroupChanged);
})();
