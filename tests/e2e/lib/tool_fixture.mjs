// A home and a system root with something in every list of the tools and the cleaner, laid out
// before the program starts: applications (one with leftovers, one with a name too long for any
// row), startup items, large files, browser extensions and a cache. The program finds the system
// root through VOND_SYSTEM_ROOT and makes its temporary files in a TMPDIR of the test's own.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { put, sparse } from './fixture_files.mjs';

const plist = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
${body}
</dict>
</plist>
`;

export const LONG_APP = 'Studio Suite Professional With A Name Far Too Long For Any Row Of The Window, Even The Widest One, Edition';

export function furnish(root, home = process.env.HOME) {
  put(path.join(root, 'Applications', 'Photo Editor.app', 'Contents', 'Info.plist'), plist(
    '<key>CFBundleIdentifier</key><string>com.pixel.photoeditor</string><key>CFBundleShortVersionString</key><string>3.2</string>'));
  put(path.join(root, 'Applications', 'Photo Editor.app', 'Contents', 'MacOS', 'editor'), Buffer.alloc(300000, 1));
  put(path.join(home, 'Library', 'Application Support', 'Photo Editor', 'settings.json'), '{}');
  put(path.join(root, 'Applications', 'Notes Lite.app', 'Contents', 'Info.plist'), plist(
    '<key>CFBundleIdentifier</key><string>org.example.notes</string>'));
  put(path.join(root, 'Applications', `${LONG_APP}.app`, 'Contents', 'Info.plist'), plist(
    '<key>CFBundleIdentifier</key><string>org.example.studio</string><key>CFBundleShortVersionString</key><string>12.4.1</string>'));
  for (const label of ['org.example.agent', 'org.example.sneaky']) {
    put(path.join(home, 'Library', 'LaunchAgents', `${label}.plist`), plist(`<key>Label</key><string>${label}</string>
<key>ProgramArguments</key><array><string>${label === 'org.example.agent' ? '/bin/true' : '/Users/Shared/.hidden/updater'}</string></array>`));
  }
  sparse(path.join(home, 'Movies', 'holiday-2025-with-a-rather-long-file-name-for-the-row.mov'), 80_000_000);
  sparse(path.join(home, 'Documents', 'disk image.iso'), 60_000_000);
  put(path.join(home, 'Library', 'Caches', 'com.example.cachy', 'a.bin'), Buffer.alloc(250000, 7));
  // Browser extensions: one that reads every site, in two profiles, and a harmless one.
  const chrome = path.join(home, 'Library', 'Application Support', 'Google', 'Chrome');
  for (const profile of ['Default', 'Profile 1']) {
    put(path.join(chrome, profile, 'Extensions', 'abcdefghijklmnopabcdefghijklmnop', '2.0_0', 'manifest.json'),
      JSON.stringify({ name: 'Page Reader', version: '2.0', permissions: ['storage', 'tabs', '<all_urls>'] }));
  }
  put(path.join(chrome, 'Default', 'Extensions', 'ponmlkjihgfedcbaponmlkjihgfedcba', '1.0_0', 'manifest.json'),
    JSON.stringify({ name: 'Calm Notes', version: '1.0', permissions: ['storage'] }));
  process.env.VOND_SYSTEM_ROOT = root;
  process.env.TMPDIR = path.join(process.env.E2E_TMP, 'tmpdir');
  mkdirSync(process.env.TMPDIR, { recursive: true });
}
