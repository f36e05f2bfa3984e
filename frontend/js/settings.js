// ---------------------------------------------------------------------------------------------
// Settings page: version and system lines, e-mail protection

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

// Both e-mail switches (dashboard and settings) send the same option.
async function setMailProtection(box) {
  try {
    say(reply(await call('set_option', { mail_protection: box.checked })));
  } catch (e) {
    say(t('ui.error', { error: errorText(e) }));
  }
  refresh();
}
