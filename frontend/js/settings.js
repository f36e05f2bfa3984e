// ---------------------------------------------------------------------------------------------
// Settings page: language, e-mail protection, version and system lines, Full Disk Access

(function settingsView() {
  $('set-fda').dataset.settings = FDA_URL;

  function renderSettingsLines(s) {
    setText($('set-ver'), t('set.version', {
      version: s.version,
      defs: s.definitions_version ? s.definitions_version : '—',
    }));
  }

  function showSystem(info) {
    const parts = [info.os, info.cpu, info.ram_gb ? info.ram_gb + ' GB RAM' : ''];
    setText($('set-sys'), parts.filter((p) => p != null && p !== '').join(' · '));
  }

  // Both e-mail switches (dashboard and settings) send the same option; the next status sets both
  // back to what the service holds.
  async function setMailProtection(box) {
    try {
      say(reply(await call('set_option', { mail_protection: box.checked })));
    } catch (e) {
      say(t('ui.error', { error: errorText(e) }));
    }
    refresh();
  }

  // The page changes language only when the native side answers with "lang-changed"; a failure
  // reaches the status line as unhandled.
  function chooseLang(select) {
    invoke('set_lang', { code: select.value });
  }

  async function openSettings(button) {
    await invoke('open_settings', { url: button.dataset.settings });
  }

  onRefresh('details', renderSettingsLines);
  atStart(async () => {
    try {
      showSystem(await invoke('system_info'));
    } catch (e) {
      // The system line stays empty.
    }
  });

  // The Full Disk Access button and its twin in the cleaner's table.
  onClick((b) => b.dataset.settings !== undefined, openSettings, { quiet: true });
  // Both e-mail switches.
  onChange((el) => el.classList.contains('mail-toggle'), setMailProtection);
  onChange((el) => el.id === 'lang', chooseLang);
})();
