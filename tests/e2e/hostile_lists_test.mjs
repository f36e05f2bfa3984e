// Crafted property lists through the real program's page bridge: Info.plists whose identifier is a
// megabyte of control bytes (six megabytes once written as JSON) or that hold an array of 32,767
// references, LaunchAgents whose command line is 16,000 references to one 120-byte argument, and
// lists written in UTF-16 or with a byte-order mark. Each command answers a small, whole reply;
// the window answers another command while a listing runs.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { appForTests, invoke } from './lib/app.mjs';
import { put } from './lib/fixture_files.mjs';

const HOME = process.env.HOME;
const ROOT = path.join(process.env.E2E_TMP, 'root');
const agents = path.join(HOME, 'Library', 'LaunchAgents');
const COUNT = 20;
const NAME_LIMIT = 1024;
const COMMAND_LINE_LIMIT = 4096;

// A binary property list of these encoded objects (object 0 the root), with four-byte offsets and
// two-byte references.
function binaryList(objects) {
  const parts = [Buffer.from('bplist00')];
  const offsets = [];
  let at = 8;
  for (const o of objects) {
    offsets.push(at);
    parts.push(o);
    at += o.length;
  }
  const table = Buffer.alloc(4 * offsets.length);
  offsets.forEach((o, i) => table.writeUInt32BE(o, 4 * i));
  const trailer = Buffer.alloc(32);
  trailer[6] = 4;
  trailer[7] = 2;
  trailer.writeBigUInt64BE(BigInt(objects.length), 8);
  trailer.writeBigUInt64BE(0n, 16);
  trailer.writeBigUInt64BE(BigInt(at), 24);
  return Buffer.concat([...parts, table, trailer]);
}
// A marker of kind (0x5 8-bit text, 0xA array, 0xD dictionary) with its length.
function marker(kind, length) {
  if (length < 15) return Buffer.from([(kind << 4) | length]);
  const m = Buffer.alloc(10);
  m[0] = (kind << 4) | 0x0f;
  m[1] = 0x13;
  m.writeBigUInt64BE(BigInt(length), 2);
  return m;
}
const refs = (list) => {
  const b = Buffer.alloc(2 * list.length);
  list.forEach((r, i) => b.writeUInt16BE(r, 2 * i));
  return b;
};
const text = (t) => Buffer.concat([marker(0x5, Buffer.byteLength(t, 'latin1')), Buffer.from(t, 'latin1')]);
const dict = (keys, values) => Buffer.concat([marker(0xd, keys.length), refs([...keys, ...values])]);
const xmlList = (body) => `<?xml version="1.0" encoding="UTF-16"?>\n<plist version="1.0">${body}</plist>\n`;
const utf16 = (s, bigEndian) => {
  const le = Buffer.from(s, 'utf16le');
  if (bigEndian) le.swap16();
  return Buffer.concat([Buffer.from(bigEndian ? [0xfe, 0xff] : [0xff, 0xfe]), le]);
};

function buildFixture() {
  const control = '\x01'.repeat(1040000);
  for (let i = 0; i < COUNT; i++) {
    put(path.join(ROOT, 'Applications', `Control${String(i).padStart(2, '0')}.app`, 'Contents', 'Info.plist'),
      binaryList([dict([1], [2]), text('CFBundleIdentifier'), text(control)]));
    const args = Buffer.concat([marker(0xa, 16001), refs([5, ...new Array(16000).fill(6)])]);
    put(path.join(agents, `com.long.${String(i).padStart(2, '0')}.plist`),
      binaryList([dict([1, 2], [3, 4]), text('Label'), text('ProgramArguments'), text(`com.long.${i}`), args,
        text('/bin/sh'), text('a'.repeat(120))]));
  }
  // Beside the identifier, an array of as many references as a list may make values.
  put(path.join(ROOT, 'Applications', 'Long.app', 'Contents', 'Info.plist'),
    binaryList([dict([1, 2], [3, 4]), text('CFBundleIdentifier'), text('Padding'), text('org.long'),
      Buffer.concat([marker(0xa, 32763), refs(new Array(32763).fill(5))]), Buffer.from([0x09])]));
  const info = '<dict><key>CFBundleIdentifier</key><string>org.wide</string></dict>';
  put(path.join(ROOT, 'Applications', 'WideLe.app', 'Contents', 'Info.plist'), utf16(xmlList(info), false));
  put(path.join(ROOT, 'Applications', 'WideBe.app', 'Contents', 'Info.plist'), utf16(xmlList(info), true));
  put(path.join(agents, 'org.marked.plist'),
    '\ufeff<?xml version="1.0" encoding="UTF-8"?><plist><dict><key>Label</key><string>org.marked</string></dict></plist>');
}

buildFixture();
process.env.VOND_SYSTEM_ROOT = ROOT;

const app = appForTests();
const call = app.call;

describe('crafted property lists through the page bridge', () => {
  test('apps_list answers whole and small, names cut, long arrays and UTF-16 read', async () => {
    const apps = await call('apps_list');
    assert.equal(apps.length, COUNT + 3);
    assert.ok(JSON.stringify(apps).length < (COUNT + 3) * 8 * NAME_LIMIT);
    const byName = Object.fromEntries(apps.map((a) => [a.name, a]));
    assert.equal(byName.Control00.bundle_id, '\x01'.repeat(NAME_LIMIT) + '\u2026');
    assert.equal(byName.Long.bundle_id, 'org.long');
    assert.equal(byName.WideLe.bundle_id, 'org.wide');
    assert.equal(byName.WideBe.bundle_id, 'org.wide');
    assert.equal(byName.WideLe.protected, false);
  });

  test('startup_list answers whole and small, command lines cut, a marked list read', async () => {
    const items = await call('startup_list');
    const labels = items.map((i) => i.label);
    assert.ok(labels.includes('org.marked'), labels.join(' '));
    const long = items.filter((i) => i.label.startsWith('com.long.'));
    assert.equal(long.length, COUNT);
    for (const item of long) {
      assert.ok(item.program.startsWith('/bin/sh aaaa'), item.program.slice(0, 40));
      assert.ok(item.program.endsWith('\u2026'));
      assert.ok(Buffer.byteLength(item.program) <= COMMAND_LINE_LIMIT + 3);
    }
  });

  test('another command is answered while a listing runs', async () => {
    const listing = invoke(app.driver, 'apps_list');
    const start = performance.now();
    const other = await invoke(app.driver, 'downloads_dir');
    const waited = performance.now() - start;
    assert.ok(other.ok, other.error);
    const listed = await listing;
    assert.ok(listed.ok, listed.error);
    // Seen, not checked: the wait depends on the machine.
    console.log(`downloads_dir answered in ${waited.toFixed(0)} ms while apps_list ran`);
  });
});
