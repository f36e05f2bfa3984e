// ---------------------------------------------------------------------------------------------
// Tools page: startup items, applications with the uninstaller, large files, browser extensions

(function toolsView() {
  const TOOLS = ['startup', 'apps', 'large', 'ext'];
  const TOOL_COMMANDS = { startup: 'startup_list', apps: 'apps_list', large: 'large_files', ext: 'extensions_list' };
  const TOOL_LISTS = { startup: 'st-list', apps: 'app-list', large: 'large-list', ext: 'ext-list' };
  // The risks the style sheet colours; a badge takes no class from any other value.
  const RISKS = ['high', 'medium', 'low'];

  let tool = 'startup';
  // A tab's flag is set from the start of its first load on, so it is fetched once; its list stays
  // stored under <tool>Data for redraws (filters, search, language) without a new request.
  const loaded = {
    startup: false, apps: false, large: false, ext: false,
    startupData: null, appsData: null, largeData: null, extData: null,
  };
  // AppDetails by application path; measuring is slow, so sizes outlive reloads of the list.
  let appSizes = {};

  // The Show button of a startup item opens the Finder, which only a Mac has.
  const cfgMac = () => navigator.userAgent.includes('Mac');

  function showTool(name) {
    // A name that is no tab (a stray "show-tab" sub-name) leaves the current tab shown.
    if (!TOOLS.includes(name)) return;
    tool = name;
    const tabs = $$('[data-tool]');
    selectTab(tabs, tabs.find((b) => b.dataset.tool === name));
    $$('.tool-panel').forEach((panel) => { setHidden(panel, panel.id !== 'tool-' + name); });
    if (!loaded[name]) loadTool(name);
  }

  async function loadTool(name) {
    loaded[name] = true;
    setRows($(TOOL_LISTS[name]), html`<li class="empty">${t('tools.loading')}</li>`);
    let data;
    try {
      data = await invoke(TOOL_COMMANDS[name]);
    } catch (e) {
      // The loading row stays; the next showing of the tab asks again.
      loaded[name] = false;
      say(t('ui.error', { error: errorText(e) }));
      return;
    }
    loaded[name + 'Data'] = Array.isArray(data) ? data : [];
    drawTool(name);
    if (name === 'apps') sizeApps();
  }

  function drawTool(name) {
    ({ startup: renderStartup, apps: renderApps, large: renderLarge, ext: renderExt })[name]();
  }

  // Language change: the stored lists again, in the new texts.
  function redrawTools() {
    TOOLS.forEach((name) => { if (loaded[name + 'Data'] != null) drawTool(name); });
  }

  async function reloadTool(button) {
    const name = button.dataset.reload;
    if (name === 'apps') appSizes = {};
    await loadTool(name);
  }

  // A startup item shows its property list, a large file itself.
  async function reveal(button) {
    const record = rowRecord(button);
    await invoke('reveal', { path: button.closest('#st-list') != null ? record.source : record.path });
  }

  // ----- Startup items

  const reasonsOf = (item) => (Array.isArray(item.suspicious) ? item.suspicious : []);

  function renderStartup() {
    const data = loaded.startupData;
    if (data == null) return;
    const only = $('st-sus').checked;
    const items = data.slice()
      .sort((a, b) => reasonsOf(b).length - reasonsOf(a).length || String(a.label ?? '').localeCompare(String(b.label ?? '')))
      .filter((item) => !only || reasonsOf(item).length > 0);
    if (items.length === 0) {
      setRows($('st-list'), html`<li class="empty">${t(only ? 'startup.none_suspicious' : 'tools.empty')}</li>`);
      return;
    }
    const mac = cfgMac();
    setRows($('st-list'), each(items, (item, i) => {
      const reasons = reasonsOf(item);
      const where = item.program != null && item.program !== '' ? item.program : item.source;
      const signed = typeof item.signer === 'string' && item.signer !== '' && !reasons.includes('script');
      const lines = rowLines('st-list', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            <div class="title" id="${lines.title}">${isolated(item.label)}</div>
            <div class="path" id="${lines.path}" title="${visibleText(where)}">${isolated(where)}</div>
            <div class="badges">
              <span class="badge">${t('startup.scope.' + item.scope)}</span>
              ${item.enabled === false ? html`<span class="badge">${t('startup.disabled')}</span>` : ''}
              ${signed ? html`<span class="badge good">${isolated(item.signer.replace(/^Developer ID Application: /, ''))}</span>` : ''}
              ${each(reasons, (why) => html`<span class="badge bad">${t('startup.why.' + why)}</span>`)}
            </div>
          </div>
          <div class="btns">
            ${mac ? html`<button data-reveal="${item.source}"${lines.about}>${t('tools.reveal')}</button>` : ''}
            ${item.can_toggle ? html`
              <button data-toggle="${item.source}" data-enable="${item.enabled ? '0' : '1'}"${lines.about}>
                ${t(item.enabled ? 'startup.disable' : 'startup.enable')}
              </button>` : ''}
          </div>
        </li>`;
    }), items, (item) => item.source);
  }

  async function toggleStartup(button) {
    const enable = button.dataset.enable === '1';
    await invoke('startup_toggle', { source: rowRecord(button).source, enable });
    say(t(enable ? 'startup.enabled_msg' : 'startup.disabled_msg'));
    await loadTool('startup');
  }

  // ----- Applications

  // A title line of a name and its version (none when null): the version stays whole after a cut
  // name, and the whole line shows as a tooltip. `id` is the line's, when a row's buttons name it.
  function versioned(name, version, id) {
    const both = visibleText(name) + (version != null ? ' ' + visibleText(version) : '');
    return html`
      <div class="title versioned"${id != null ? html` id="${id}"` : ''} title="${both}">
        <span class="cut">${isolated(name)}</span>
        ${version != null ? html`<span class="muted ver"> ${isolated(version)}</span>` : ''}
      </div>`;
  }

  function renderApps() {
    const data = loaded.appsData;
    if (data == null) return;
    const list = $('app-list');
    const q = $('app-q').value.trim().toLowerCase();
    const apps = data.filter((app) => q === ''
      || String(app.name ?? '').toLowerCase().includes(q)
      || String(app.bundle_id ?? '').toLowerCase().includes(q));
    if (holdsArmed(list)) return;
    if (apps.length === 0) {
      setRows(list, html`<li class="empty">${t('tools.empty')}</li>`);
      return;
    }
    setRows(list, each(apps, (app, i) => {
      const d = has(appSizes, app.path) ? appSizes[app.path] : null;
      const leftovers = d != null && Array.isArray(d.leftovers) ? d.leftovers.length : 0;
      const lines = rowLines('app-list', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            ${versioned(app.name, app.version, lines.title)}
            <div class="path" id="${lines.path}">
              ${isolated(app.bundle_id != null ? app.bundle_id : app.path)}
              ${leftovers > 0 ? ' · ' + t('tools.leftovers', { n: leftovers, size: fmtBytes(d.leftover_bytes) }) : ''}
            </div>
          </div>
          <span class="size">${d != null ? fmtBytes((Number(d.bytes) || 0) + (Number(d.leftover_bytes) || 0)) : '…'}</span>
          <div class="btns" data-a="${t('tools.uninstall_btn')}" data-b="${t('tools.confirm_uninstall')}">
            ${app.protected
              ? html`<span class="badge">${t('tools.protected')}</span>`
              : confirmable(html` class="danger" data-uninstall="${app.path}"${lines.about}`, 'tools.uninstall_btn', 'tools.confirm_uninstall')}
          </div>
        </li>`;
    }), apps);
  }

  // Sizes the applications without known details, three requests at a time; the list is redrawn
  // after every fourth answer while it is in view, and once at the end.
  async function sizeApps() {
    const queue = (loaded.appsData || []).map((app) => app.path).filter((path) => !has(appSizes, path));
    let finished = 0;
    async function worker() {
      while (queue.length > 0) {
        const path = queue.shift();
        try {
          appSizes[path] = await invoke('app_details', { path });
        } catch (e) {
          // Its row keeps "…"; the next sizing asks again.
        }
        finished += 1;
        if (finished % 4 === 0 && page === 'tools' && tool === 'apps') renderApps();
      }
    }
    await Promise.all([worker(), worker(), worker()]);
    renderApps();
  }

  // Takes the row of a finished action out of a list that another armed button keeps from being
  // redrawn; otherwise the redraw leaves it out.
  function dropRow(list, button, redraw) {
    redraw();
    if (list.contains(button)) removeRow(button.closest('li'));
  }

  async function uninstallApp(button) {
    if (!armed(button, 'tools.confirm_uninstall')) return;
    const { path } = rowRecord(button);
    setDisabled(button, true);
    const result = await invoke('app_uninstall', { path });
    const trashed = result != null && Array.isArray(result.trashed) ? result.trashed.length : 0;
    say(t('tools.uninstalled', { name: fileName(path).replace(/\.app$/, ''), n: trashed }));
    loaded.appsData = (loaded.appsData || []).filter((app) => app.path !== path);
    delete button.dataset.armed;
    dropRow($('app-list'), button, renderApps);
  }

  // ----- Large files

  function renderLarge() {
    const data = loaded.largeData;
    if (data == null) return;
    const list = $('large-list');
    if (holdsArmed(list)) return;
    if (data.length === 0) {
      setRows(list, html`<li class="empty">${t('tools.no_large')}</li>`);
      return;
    }
    setRows(list, each(data, (file, i) => {
      const lines = rowLines('large-list', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            <div class="title" id="${lines.title}" title="${visibleText(fileName(file.path))}">${isolated(fileName(file.path))}</div>
            <div class="path dated" id="${lines.path}" title="${visibleText(file.path)}"><span class="cut">${isolated(file.path)}</span><span class="date"> · ${fmtDate(file.modified)}</span></div>
          </div>
          <span class="size">${fmtBytes(file.bytes)}</span>
          <div class="btns">
            <button data-reveal="${file.path}"${lines.about}>${t('tools.reveal')}</button>
            ${confirmable(html` class="danger" data-trash="${file.path}"${lines.about}`, 'tools.trash', 'tools.confirm_trash')}
          </div>
        </li>`;
    }), data);
  }

  async function trashLargeFile(button) {
    if (!armed(button, 'tools.confirm_trash')) return;
    const { path } = rowRecord(button);
    await invoke('trash_file', { path });
    say(t('tools.trashed', { name: fileName(path) }));
    loaded.largeData = (loaded.largeData || []).filter((file) => file.path !== path);
    delete button.dataset.armed;
    dropRow($('large-list'), button, renderLarge);
  }

  // ----- Browser extensions

  // One entry per browser, id and version; later profiles only join the first record's entry.
  function mergeExtensions(records) {
    const byKey = new Map();
    for (const r of records) {
      const key = r.browser + '|' + r.id + '|' + r.version;
      const entry = byKey.get(key);
      if (entry) entry.profiles.push(r.profile);
      else byKey.set(key, Object.assign({}, r, { profiles: [r.profile] }));
    }
    return [...byKey.values()];
  }

  function profileText(profiles) {
    if (profiles.length <= 3) return profiles.join(', ');
    return profiles.slice(0, 3).join(', ') + ' +' + (profiles.length - 3);
  }

  function renderExt() {
    const data = loaded.extData;
    if (data == null) return;
    const entries = mergeExtensions(data);
    if (entries.length === 0) {
      setRows($('ext-list'), html`<li class="empty">${t('tools.no_ext')}</li>`);
      return;
    }
    setRows($('ext-list'), each(entries, (x) => {
      const permissions = Array.isArray(x.permissions) ? x.permissions : [];
      return html`
        <li>
          <div class="main">
            ${versioned(x.name, x.version)}
            <div class="path" title="${visibleText(x.profiles.join(', '))}">${isolated(x.browser)} · ${isolated(profileText(x.profiles))} · ${isolated(x.id)}</div>
            ${permissions.length > 0 ? html`
              <div class="badges">
                ${each(permissions, (p) => html`<span class="badge">${p === '<all_urls>' ? t('ext.all_sites') : isolated(p)}</span>`)}
              </div>` : ''}
          </div>
          <span class="badge${RISKS.includes(x.risk) ? ' ' + x.risk : ''}">${t('ext.risk.' + x.risk)}</span>
        </li>`;
    }));
  }

  // Typing in the search box redraws from the stored list.
  $('app-q').addEventListener('input', renderApps);

  onPage('tools', {
    open: () => showTool(tool),
    sub: showTool,
    langChanged: redrawTools,
  });

  onClick((b) => b.dataset.tool !== undefined, (b) => showTool(b.dataset.tool), { quiet: true });
  onClick((b) => b.dataset.reload !== undefined, reloadTool, { quiet: true });
  onClick((b) => b.dataset.reveal !== undefined, reveal, { quiet: true });
  onClick((b) => b.dataset.toggle !== undefined, toggleStartup, { quiet: true });
  onClick((b) => b.dataset.uninstall !== undefined, uninstallApp, { quiet: true });
  onClick((b) => b.dataset.trash !== undefined, trashLargeFile, { quiet: true });
  onChange((el) => el.id === 'st-sus', renderStartup);
})();
