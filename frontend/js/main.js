// ---------------------------------------------------------------------------------------------
// Wiring (joined last): the document's listeners walk the branches the views registered, the
// window events turn to their page hooks, and the page starts.

(function main() {
  // A dashboard tile opens its page, and the page may act on being opened from it.
  function openTile(tile) {
    const name = tile.dataset.goto;
    showPage(name);
    pageHook(name, 'tile', tile);
  }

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
      quiet = branch.quiet || result === QUIET;
    } catch (e) {
      say(t('ui.error', { error: errorText(e) }));
      setDisabled(button, false);
    }
    if (!quiet) refresh();
  });

  // A tile that opens a page is reached with Tab and opened with Enter or Space, as a button is.
  document.addEventListener('keydown', (event) => {
    if (tabKey(event)) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target == null || !target.matches('[data-goto]') || (event.key !== 'Enter' && event.key !== ' ')) return;
    // Space would scroll the page as well.
    event.preventDefault();
    openTile(target);
  });

  // The status line covers the foot of the content, and an engine takes a control behind it for one
  // in view. When focus comes to a control from the keyboard (its ring shown), the content is
  // scrolled until the control and its ring are clear of the line, whether the engine has brought
  // it into view yet or not. Held down, Tab moves focus on every repeat with no key released in
  // between, so this runs as focus moves. A click's focus is left alone: nothing moves under the
  // pointer.
  document.addEventListener('focusin', (event) => {
    const el = event.target;
    const toast = $('action-msg');
    const content = toast.parentElement;
    if (!(el instanceof Element) || toast.textContent === '' || !content.contains(el) || el === toast) return;
    if (!el.matches(':focus-visible')) return;
    const under = el.getBoundingClientRect().bottom + 6 - toast.getBoundingClientRect().top;
    if (under > 0) content.scrollTop += under;
  });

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
      if ((parts[1] || '') !== '') pageHook(pg, 'sub', parts[1]);
      return;
    }
    // Anything else names a history tab (the tray sends "events" and "quarantine").
    showPage('history');
    pageHook('history', 'tab', parts.join(':'));
    refresh();
  }

  async function onLangChanged() {
    await loadLang();
    for (const name of Object.keys(pageHooks)) await pageHook(name, 'langChanged');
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
    for (const job of startJobs) await job();
    const ticks = [{ ms: 2000, job: refresh }, ...repeatedJobs].map(({ ms, job }) => ({ ms, tick: unlessWaiting(job) }));
    ticks.forEach(({ tick }) => tick());
    ticks.forEach(({ ms, tick }) => setInterval(tick, ms));
  }

  listen('show-tab', (event) => onShowTab(event.payload));
  listen('lang-changed', () => onLangChanged());
  start().catch((e) => say(t('ui.error', { error: errorText(e) })));
})();
