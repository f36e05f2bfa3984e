// ---------------------------------------------------------------------------------------------
// Dashboard: hero, lines, the cards that wait for a decision, e-mail alerts

(function dashboardView() {
  // The last reply of security_checks.
  let checks = [];

  const GLYPHS = {
    ok: 'M32 50 L45 63 L69 37',
    paused: 'M41 36 L41 64 M59 36 L59 64',
    attention: 'M50 30 L50 54 M50 67 L50 67',
    off: 'M37 37 L63 63 M63 37 L37 63',
  };

  function setHero(state, headline, subline) {
    setClass($('hero'), 'hero ' + state);
    setAttr($('glyph'), 'd', GLYPHS[state]);
    setText($('headline'), headline);
    setText($('subline'), subline);
  }

  // What the page shows while the service does not answer; lists and counters keep their content.
  function renderOff() {
    setHero('off', t('ui.off_title'), t('ui.off_sub'));
    ['mail-section', 'scan-section', 'pause-group', 'resume', 'mail-alerts-box'].forEach((id) => { setHidden($(id), true); });
    setHidden($('install'), false);
    setText($('d-realtime'), t('dash.rt_off'));
    setClass($('d-realtime'), 'state off');
    setText($('d-lastscan'), '—');
    setText($('d-history'), '—');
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
    setHidden($('install'), true);
    setHidden($('mail-section'), false);
    setHidden($('pause-group'), paused);
    setHidden($('resume'), !paused);
  }

  function renderDashLines(s) {
    const paused = s.paused_until != null;
    if (s.scan != null) {
      setText($('d-lastscan'), t('ui.scan_counting', { target: targetText(s.scan.target) }));
    } else if (s.last_scan) {
      setText($('d-lastscan'), t('dash.last_scan', { when: ago(s.last_scan) }));
    } else {
      setText($('d-lastscan'), t('dash.never_scanned'));
    }
    setText($('d-history'), t('dash.history_sub', { threats: s.threats_found, quarantined: s.quarantined }));
    if (paused) {
      setText($('d-realtime'), t('dash.rt_paused', { left: minutesLeft(s.paused_until) }));
      setClass($('d-realtime'), 'state paused');
    } else {
      setText($('d-realtime'), t('dash.rt_on', { n: s.watched.length }));
      setClass($('d-realtime'), 'state');
    }
    setText($('side-ver'), 'Vond ' + s.version);
    renderScore();
    setHidden($('nav-pending'), !s.pending);
  }

  function renderPending(entries) {
    const rows = Array.isArray(entries) ? entries : [];
    setHidden($('pending-section'), rows.length === 0);
    const list = $('pending');
    if (holdsArmed(list)) return;
    setRows(list, each(rows, (e, i) => {
      const lines = rowLines('pending', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            <div class="title" id="${lines.title}">${isolated(e.threat)}</div>
            <div class="path" id="${lines.path}" title="${visibleText(e.original_path)}">${isolated(e.original_path)}</div>
          </div>
          <div class="btns">
            ${confirmable(html` data-decide="allow" data-id="${e.id}"${lines.about}`, 'ui.allow', 'ui.confirm_allow')}
            <button data-decide="keep" data-id="${e.id}"${lines.about}>${t('ui.keep')}</button>
            ${confirmable(html` class="danger" data-decide="delete" data-id="${e.id}"${lines.about}`, 'ui.delete', 'ui.confirm_delete')}
          </div>
        </li>`;
    }), rows);
  }

  function renderMail(mail, alerts) {
    const clients = Array.isArray(mail.clients) ? mail.clients : [];
    $$('.mail-toggle').forEach((box) => {
      box.checked = !!mail.enabled;
      setDisabled(box, clients.length === 0);
    });
    setText($('mail-state'), clients.length
      ? t('ui.mail_clients', { list: clients.join(', ') }) + ' · ' + t('ui.mail_scanned', { n: mail.messages })
      : t('ui.mail_none'));

    const rows = Array.isArray(alerts) ? alerts : [];
    setHidden($('mail-alerts-box'), rows.length === 0);
    if (rows.length === 0) return;
    const names = [...new Set(rows.map((a) => a.client))];
    setText($('mail-hint'), t('ui.mail_alert_hint', { client: names.join(', ') }));
    const newest = rows.slice().reverse();
    setRows($('mail-alerts'), each(newest, (a, i) => {
      const m = a.mail || {};
      const lines = rowLines('mail-alerts', i);
      return html`
        <li data-row="${i}">
          <div class="main">
            <div class="title" id="${lines.title}">${isolated(a.threat)} · ${fmtTime(a.time)}</div>
            <div>${t('ui.mail_alert', { from: visibleText(m.from), subject: visibleText(m.subject), attachment: m.attachment ? visibleText(m.attachment) : '—' })}</div>
            <div class="path" id="${lines.path}" title="${visibleText(a.path)}">${isolated(a.path)}</div>
          </div>
          <div class="btns"><button data-dismiss="${a.id}"${lines.about}>${t('ui.dismiss')}</button></div>
        </li>`;
    }), newest);
  }

  async function decide(button) {
    const decision = button.dataset.decide;
    if (decision === 'allow' || decision === 'delete') {
      if (!armed(button, decision === 'allow' ? 'ui.confirm_allow' : 'ui.confirm_delete')) return QUIET;
    }
    say(reply(await call('decide', { id: rowRecord(button).id, decision })));
  }

  async function installService(button) {
    setDisabled(button, true);
    say(t('ui.installing'));
    const answer = await invoke('install_service');
    setDisabled(button, false);
    say(answer == null ? '' : String(answer));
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
    setText($('g-score'), String(score));
    setText($('g-label'), t('score.' + level));
    fitGauge();
    const arc = $('g-arc');
    arc.style.strokeDasharray = (ARC_TRACK * score) / 100 + ' ' + ARC_CIRCLE;
    arc.style.stroke = colour;

    const order = all.map((f, i) => ({ f, i }));
    order.sort((a, b) => Number(a.f.ok) - Number(b.f.ok) || b.f.w - a.f.w || a.i - b.i);
    // A fix button is described by its factor, which its own text does not name.
    setRows($('factors'), each(order, ({ f }, i) => {
      const fix = !f.ok && f.fix ? html`<button data-fix="${JSON.stringify(f.fix)}" aria-describedby="factor-${i}">${t('factor.fix')}</button>` : '';
      const row = html`<span class="mark">${f.ok ? '✓' : '!'}</span><span class="name" id="factor-${i}">${t('factor.' + f.id)}</span>${fix}`;
      return f.ok ? html`<li>${row}</li>` : html`<li class="bad">${row}</li>`;
    }));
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

  onRefresh('off', renderOff);
  onRefresh('status', renderHero);
  onRefresh('details', {
    ask: (s) => (s.mail.alerts > 0 ? call('mail_alerts') : []),
    draw: (s, alerts) => renderMail(s.mail, alerts),
  });
  onRefresh('details', renderDashLines);
  onRefresh('lists', { ask: () => call('pending'), draw: (s, pending) => renderPending(pending) });
  every(300000, loadChecks);

  onClick((b) => b.dataset.pause !== undefined, (b) => call('pause', { minutes: Number(b.dataset.pause) }));
  onClick((b) => b.id === 'install', installService);
  onClick((b) => b.id === 'resume', () => call('resume'));
  // The pending card's buttons and the quarantine's.
  onClick((b) => b.dataset.decide !== undefined, decide);
  onClick((b) => b.dataset.dismiss !== undefined, (b) => call('mail_dismiss', { id: rowRecord(b).id }));
  onClick((b) => b.id === 'score-details', () => { $('factors').hidden = !$('factors').hidden; }, { quiet: true });
  onClick((b) => b.dataset.fix !== undefined, (b) => applyFix(JSON.parse(b.dataset.fix)));
})();
