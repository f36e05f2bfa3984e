// Driving the real program in an end-to-end test: WebKitWebDriver started on a free port, one
// WebDriver session per start of the program, the page's bridge called from the page itself,
// the window looked at over X11, the simulated service read and scripted.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync, existsSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../../..');
export const APP = process.env.VOND_APP;
export const SIM = process.env.VOND_SIM;
export const VOND_HOME = process.env.VOND_HOME;
export const WINDOW_TITLE = 'Vond Antivirus';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Limits of waits are for a quiet machine; E2E_SLOW (set by ctest from the processors it has)
// stretches them on a small or busy one.
const SLOW = Number(process.env.E2E_SLOW) > 0 ? Number(process.env.E2E_SLOW) : 1;

export async function waitFor(what, check, ms = 15000) {
  const end = Date.now() + ms * SLOW;
  let last;
  for (;;) {
    last = await check();
    if (last) return last;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(100);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function portAccepts(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.on('connect', () => { s.destroy(); resolve(true); });
    s.on('error', () => resolve(false));
  });
}

// One WebKitWebDriver for a test file; stop() ends it by its process id. `wrap` is a command that
// ends by running the rest of its arguments in place of itself (exec), e.g. a private mount
// namespace; the driver and every program it starts then live inside it.
export async function startDriver(wrap = []) {
  const port = await freePort();
  const log = [];
  const argv = [...wrap, 'WebKitWebDriver', `--port=${port}`];
  const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => log.push(String(d)));
  child.stderr.on('data', (d) => log.push(String(d)));
  await waitFor('WebKitWebDriver', () => portAccepts(port), 10000);
  return {
    port,
    log,
    pid: child.pid,
    async stop() {
      // A program the driver did not end would keep its window on the display that the next
      // test file shares; the test that closed it has already failed on it.
      const left = appPid(child.pid);
      if (left) process.kill(left, 'SIGKILL');
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}

// The process id of the program that the driver with this process id started.
export function appPid(driverPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === driverPid && readlinkSync(`/proc/${entry}/exe`) === APP) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

// Starts the program under automation with these further arguments; the page is loaded when
// this returns. The browser name must be the application's name.
export async function openApp(driverService, args = []) {
  const caps = new Capabilities();
  caps.set('browserName', 'Vond');
  caps.set('webkitgtk:browserOptions', { binary: APP, args: ['--automation', ...args] });
  const driver = await new Builder().usingServer(`http://127.0.0.1:${driverService.port}`).withCapabilities(caps).build();
  await waitFor('the page', async () => (await driver.executeScript('return document.readyState')) === 'complete');
  return driver;
}

// Ends the program of this session. The limit is generous: on a loaded machine the driver's
// teardown alone has taken several seconds.
export async function closeApp(driver) {
  try { await driver.quit(); } catch { /* already gone */ }
  await waitFor('the program to end', () => windowState() === 'missing', 60000);
}

// Ends the program, if it was started, then the driver, also when ending the program failed.
export async function closeAll(driver, driverService) {
  try {
    if (driver) await closeApp(driver);
  } finally {
    if (driverService) await driverService.stop();
  }
}

// The program for a test file's tests: started under a driver of its own before them and ended
// after them. `session.driver` is the driver while they run; `session.call(cmd, args)` answers a
// command's value and fails the test with its error.
export function appForTests(args = []) {
  const session = {};
  before(async () => {
    session.service = await startDriver();
    session.driver = await openApp(session.service, args);
  });
  after(() => closeAll(session.driver, session.service));
  session.call = async (cmd, cmdArgs) => {
    const r = await invoke(session.driver, cmd, cmdArgs);
    assert.ok(r.ok, `${cmd}: ${r.error}`);
    return r.value;
  };
  return session;
}

// Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}.
export async function invoke(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.vond.invoke(arguments[0], arguments[1]).then(
       (value) => done({ok: true, value: JSON.stringify(value)}),
       (error) => done({ok: false, error: typeof error === 'string' ? error : 'not a string: ' + String(error)}));`,
    cmd, args).then((r) => (r.ok ? { ok: true, value: JSON.parse(r.value) } : r));
}

// "mapped", "unmapped" or "missing", for the window titled WINDOW_TITLE.
export function windowState(title = WINDOW_TITLE) {
  const r = spawnSync('/usr/bin/python3', [path.join(here, 'x11_window.py'), 'state', title], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11_window.py: ${r.stderr}`);
  return r.stdout.trim();
}

// Sends the window manager's close request, as the title bar's close button does.
export function requestClose(title = WINDOW_TITLE) {
  const r = spawnSync('/usr/bin/python3', [path.join(here, 'x11_window.py'), 'close', title], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`x11_window.py: ${r.stderr}`);
}

// Runs the program directly (not under automation) and resolves with its exit status.
export function launch(args = [], ms = 20000) {
  return new Promise((resolve, reject) => {
    const child = spawn(APP, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the launch did not end')); }, ms);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolve({ code, signal, stderr }); });
  });
}

// The request lines the simulated service received, oldest first.
export function simRequests() {
  const log = path.join(VOND_HOME, 'requests.log');
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8').split('\n').filter((l) => l.length > 0);
}

// One control order to the simulated service; resolves with its data.
export function simOrder(order) {
  const r = spawnSync(SIM, ['--control', VOND_HOME, JSON.stringify(order)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`vond-sim --control: ${r.stdout}${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop()).data;
}

// One request straight to the simulated service's socket: the reply line, parsed.
export function askService(request) {
  return new Promise((resolve, reject) => {
    const s = net.connect(path.join(VOND_HOME, 'vond.sock'));
    let data = '';
    s.on('connect', () => s.write(JSON.stringify(request) + '\n'));
    s.on('data', (d) => { data += d; });
    s.on('end', () => { try { resolve(JSON.parse(data)); } catch (e) { reject(e); } });
    s.on('error', reject);
  });
}

export function readSource(rel) {
  return readFileSync(path.join(sourceDir, rel), 'utf8');
}

// The UI languages in menu order, {code, name, plural} each: the rows of the one table.
export const LANGUAGES = JSON.parse(readSource('i18n/languages.json'));
