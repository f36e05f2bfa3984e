#!/usr/bin/python3
"""Where the real program puts its tray pictures without a usable runtime folder.

Every start uses the one folder of the user in the temporary folder, vond-tray-<uid>, made 0700;
starts leave no other folder behind. When a link holds that name (planted by someone who can write
to the temporary folder), nothing is written through it: the run uses a private folder of its own,
removed when it ends. Runs the program with XDG_RUNTIME_DIR unset and TMPDIR a folder of its own,
ending each start with SIGTERM. Needs VOND_APP, VOND_SIM, DISPLAY and DBUS_SESSION_BUS_ADDRESS.

Prints one line per check and a closing "N passed, N failed" line; exits 1 on any failure.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "lib"))
import checks  # noqa: E402

checks.need_modules("gi")

from checks import check, run, start, stop_started, wait_for  # noqa: E402
from desktop import start_watcher  # noqa: E402

APP = os.environ["VOND_APP"]
SIM = os.environ["VOND_SIM"]
UID = os.getuid()


def tray_folders(tmp):
    return sorted(p.name for p in tmp.iterdir() if p.name.startswith("vond-tray"))


def pictures(folder):
    return sorted(folder.glob("*.png")) if folder.is_dir() and not folder.is_symlink() else []


def registered(registrations):
    return len(registrations.read_text().splitlines())


def run_once(env, tmp, registrations, while_running=lambda: None):
    """Starts the program, waits until its tray icon (made with its first picture) has registered
    with the desktop's watcher, then ends it."""
    err = open(tmp.parent / "app.stderr", "a", encoding="utf-8", errors="replace")
    before = registered(registrations)
    proc = start([APP, "--background"], env=env, stdout=subprocess.DEVNULL, stderr=err)
    check("the tray icon is shown", wait_for(lambda: registered(registrations) > before, limit=30))
    check("its picture is written", any(pictures(tmp / name) for name in tray_folders(tmp)),
          f"folders: {tray_folders(tmp)}")
    while_running()
    proc.send_signal(signal.SIGTERM)
    try:
        status = proc.wait(30 * checks.SLOW)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = proc.wait()
    check("SIGTERM ends the program", status == -signal.SIGTERM, f"status {status}")


def main():
    base = pathlib.Path(tempfile.mkdtemp(prefix="vond-tray-pictures-"))
    tmp, home, sim_home = base / "tmp", base / "home", base / "sim"
    for d in (tmp, home, sim_home):
        d.mkdir()
    try:
        registrations = base / "registrations"
        registrations.touch()
        start_watcher(registrations)
        start([SIM, "--home", str(sim_home)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: (sim_home / "vond.sock").exists())
        env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        env.update(HOME=str(home), TMPDIR=str(tmp), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), VOND_HOME=str(sim_home), VOND_LANG="en")

        own = tmp / f"vond-tray-{UID}"
        for _ in range(2):
            run_once(env, tmp, registrations)
        check("two starts use one folder of the user", tray_folders(tmp) == [own.name], f"{tray_folders(tmp)}")
        st = own.lstat() if os.path.lexists(own) else None
        check("the folder is the user's, closed to others",
              st and not own.is_symlink() and st.st_uid == UID and (st.st_mode & 0o777) == 0o700,
              oct(st.st_mode) if st else "missing")

        # A link planted at the name: nothing goes through it, and the run's own folder goes at its end.
        shutil.rmtree(own, ignore_errors=True)
        victim = tmp / "victim"
        victim.mkdir(mode=0o700)
        own.symlink_to(victim)
        seen = {}

        def look():
            seen.update({name: oct((tmp / name).lstat().st_mode) for name in tray_folders(tmp)})

        run_once(env, tmp, registrations, look)
        run_own = [name for name in seen if name.startswith(f"vond-tray-{UID}-")]
        check("with a link at the name the run uses a private folder of its own",
              len(run_own) == 1 and seen[run_own[0]] == oct(0o40700), f"{seen}")
        check("nothing is written through the link", list(victim.iterdir()) == [], f"{list(victim.iterdir())}")
        check("the link is left as it was", own.is_symlink() and os.readlink(own) == str(victim))
        check("the run's own folder is removed when it ends", tray_folders(tmp) == [own.name], f"{tray_folders(tmp)}")
    finally:
        stop_started()
        shutil.rmtree(base, ignore_errors=True)


run(main)
