// Stand-ins for the macOS system programs that the tools call by absolute path (/bin/launchctl,
// /usr/bin/codesign). They are laid over /usr/bin (/bin links to it) with an overlay mount inside
// a private mount namespace that only the WebKitWebDriver of one test file and the programs it
// starts live in; the machine's own /usr/bin is never touched. Needs the right to make a mount
// namespace (root here); fakeProgramsAvailable() says whether it was granted.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Runs the rest of its arguments with `dir` laid over /usr/bin, in a mount namespace of its own.
export function overlayWrap(dir) {
  return ['unshare', '--mount', '--propagation', 'private', '/bin/sh', '-c',
    'mount -t overlay vond-fakes -o "lowerdir=$1:/usr/bin" /usr/bin && shift && exec "$@"', 'sh', dir];
}

// Whether the overlay can be made here: tried once with a throwaway program.
export function fakeProgramsAvailable() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vond-fake-probe-'));
  try {
    writeFileSync(path.join(dir, 'vond-fake-probe'), '#!/bin/sh\nexit 0\n');
    chmodSync(path.join(dir, 'vond-fake-probe'), 0o755);
    const r = spawnSync(overlayWrap(dir)[0], [...overlayWrap(dir).slice(1), '/bin/vond-fake-probe'], { encoding: 'utf8' });
    return r.status === 0 ? { ok: true } : { ok: false, why: (r.stderr || r.error?.message || '').trim() };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// launchctl: every call is logged as one JSON array of its arguments; disable and enable of a
// "domain/label" target are remembered, and print-disabled answers them for that domain in
// launchctl's own layout. bootout and bootstrap succeed; anything else fails.
const launchctl = (log, state) => `#!/usr/bin/python3
import json, os, sys
args = sys.argv[1:]
with open(${JSON.stringify(log)}, "a") as f:
    f.write(json.dumps(args) + "\\n")
state = json.load(open(${JSON.stringify(state)})) if os.path.exists(${JSON.stringify(state)}) else {}
if len(args) == 2 and args[0] in ("enable", "disable"):
    domain, _, label = args[1].rpartition("/")
    state.setdefault(domain, {})[label] = args[0] == "disable"
    json.dump(state, open(${JSON.stringify(state)}, "w"))
elif len(args) == 2 and args[0] == "print-disabled":
    print("disabled services = {")
    for label, off in state.get(args[1], {}).items():
        print('\\t"%s" => %s' % (label, "disabled" if off else "enabled"))
    print("}")
elif args[:1] in (["bootout"], ["bootstrap"]):
    pass
else:
    sys.stderr.write("Unrecognized subcommand: %s\\n" % " ".join(args))
    sys.exit(1)
`;

// codesign -dv: every program is signed by the same developer.
export const FAKE_SIGNER = 'Developer ID Application: Fixture Maker (AB12CD34EF)';
const codesign = `#!/bin/sh
printf 'Executable=%s\\nAuthority=${FAKE_SIGNER}\\nAuthority=Developer ID Certification Authority\\nAuthority=Apple Root CA\\n' "$3" >&2
`;

// Writes the stand-ins into `dir`/bin; their log and state files live in `dir`.
export function writeFakePrograms(dir) {
  const bin = path.join(dir, 'bin');
  mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'launchctl.log');
  const state = path.join(dir, 'launchctl.json');
  writeFileSync(path.join(bin, 'launchctl'), launchctl(log, state));
  writeFileSync(path.join(bin, 'codesign'), codesign);
  chmodSync(path.join(bin, 'launchctl'), 0o755);
  chmodSync(path.join(bin, 'codesign'), 0o755);
  return {
    bin,
    // The launchctl calls so far, each its argument list.
    launchctlCalls() {
      if (!existsSync(log)) return [];
      return readFileSync(log, 'utf8').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
    },
  };
}
