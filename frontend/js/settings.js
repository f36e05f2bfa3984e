// ---------------------------------------------------------------------------------------------
// Settings page: language, e-mail protection, version and system lines, Full Disk Access

// The System Settings page for Full Disk Access; the cleaner's rows that were refused carry a
// twin of the settings page's button.
const FDA_URL = 'x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles';
$('set-fda').dataset.settings = FDA_URL;

function renderSettingsLines(s) {
  $('set-ver').textContent = t('set.version', {
    version: s.version,
    defs: s.definitions_version ? s.definitions_version : '—',
  });
}

function showSystem(info) {
  const parts = [info.os, info.cpu, info.ram_gb ? info.ram_gb + ' GB RAM' : ''];
  $('set-sys').textContent = parts.filter((p) => p != null && p !== '').join(' · ');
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
