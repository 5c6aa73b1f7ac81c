#!/usr/bin/env python3
"""The launcher's ways to stop, without Wine: a stand-in `wine` plays the reader (one playback
mixer), wineboot and a checker that never ends, named kalvorn.exe at once or, in the early rows,
not yet; with REPORT, a checker that shows its report at once and ends; with WRAP, a wrapper that
says a line and runs Wine as its child. Each row: what is set, the arguments, the signals sent once
the checker (or wineboot) runs, the exit status, the line to print, and TARVENIX.INI before and
after. No row may leave its processes running or touch the operator's logbook in the prefix;
each but a usage error keeps last-run.txt. Usage: launcher_test.py LAUNCHER"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

WINE = """#!/bin/bash
if [ -n "$WRAP" ]; then echo a wrapper says this; WRAP= "$0" "$@"; exit; fi
case "$*" in
  *--list-mixers) printf 'kalvorn-reader\\n0\\tSpeakers\\tplayback\\n' ;;
  wineboot*) mkdir -p "$WINEPREFIX/drive_c"; exec -a wineboot.exe sleep 600 ;;
  *kalvorn.exe) [ -z "$EARLY" ] || exec -a "$0" python3 -c 'import time; time.sleep(600)' "$1"
    echo kalvorn-checker
    [ -z "$REPORT" ] || exec printf 'box %d 11\\n%s\\n\\nscore: 67\\n' ${#CAPTION} "$CAPTION"
    exec -a "$1" sleep 600 ;;
esac
"""
INI = "/.wine/drive_c/windows/TARVENIX.INI"
LATIN = b"[Radios]\r\nName=Radio\x85One\r\nNote=a\x0cb\r\n[TvSound] ; radio\r\nMixerIndex=3"
UTF16 = "\ufeff[TvSound]\r\nMixerIndex = 2 \r\nName=Bob\u2019s\r\n"
OFF, TERM_HUP = (signal.SIGINT,), (signal.SIGTERM, signal.SIGHUP)
ROWS = [("usage", {}, ["--mixer", "1", "--list-mixers"], None, 2, "not allowed with argument"),
        ("root", {"USER_ID": "0"}, [], None, 1, "not as root"),
        ("no Wine", {"PATH": "/nowhere"}, [], None, 1, "no Wine here"),
        ("no display", {"DISPLAY": ""}, [], None, 1, "no display (neither DISPLAY nor"),
        ("X gone", {"DISPLAY": ":98765"}, [], None, 1, "no X server answers at DISPLAY=:98765"),
        ("list without display", {"DISPLAY": ""}, ["--list-mixers"], None, 0, "0  Speakers"),
        ("bad mixer", {}, ["--mixer", "3"], None, 2, "no mixer 3: your Wine offers 0 (Speakers)"),
        ("read-only INI", {"READ_ONLY": "1"}, ["--mixer", "0"], None, 1,
         "could not set [TvSound] MixerIndex=0"),
        ("read-only INI run", {"READ_ONLY": "1", "REPORT": "1"}, [], None, 5, "is read-only, so"),
        ("mixer cut short", {"FSIZE": "1"}, ["--mixer", "0"], None, 1, "File too large",
         LATIN + b"\r\n;" + b"." * 4000),
        ("mixer on Latin-1", {"REPORT": "1"}, ["--mixer", "0"], None, 0, "set [TvSound] Mixer",
         LATIN, LATIN[:-1] + b"0"),
        ("mixer on UTF-16", {"REPORT": "1", "WRAP": "1"}, ["--mixer", "0"], None, 0, "score 67",
         UTF16.encode("utf-16-le"), UTF16.replace(" 2 ", " 0 ").encode("utf-16-le")),
        ("mixer after a mark", {"REPORT": "1"}, ["--mixer", "0"], None, 0, "score 67",
         b"\xef\xbb\xbf[TvSound]\n", b"\xef\xbb\xbf[TvSound]\nMixerIndex=0\n"),
        ("interrupted", {}, [], OFF, 130, "interrupted; Kalvorn was ended"),
        ("interrupted early", {"EARLY": "1"}, [], OFF, 130, "Kalvorn was ended"),
        ("interrupted wrapped", {"WRAP": "1"}, [], OFF, 130, "Kalvorn was ended"),
        ("ended twice", {}, [], TERM_HUP, (143, 129), "; Kalvorn was ended"),  # either first
        ("terminal closed early", {"EARLY": "1", "CLOSED": "1"}, [], (signal.SIGHUP,), 129,
         "ended by SIGHUP"),
        ("quit", {}, [], (signal.SIGQUIT,), 131, "ended by SIGQUIT"),
        ("folder of the operator's", {"WINEPREFIX": "/radio"}, [], None, 1, "holds files but no"),
        ("interrupted making", {"WINEPREFIX": "/new/pfx"}, [], OFF, 130, "Kalvorn was ended"),
        ("relative prefix", {"WINEPREFIX": "~/pfx"}, [], None, 1, "WINEPREFIX=~/pfx is not a")]


def checker_runs(row_id, early):
    """Whether the row's stand-in checker (or wineboot) runs: named as it, or (early) still wine."""
    names = [words[1:] if early else words[:1] for words in ours(row_id).values()]
    return any(name.endswith((b"kalvorn.exe", b"wineboot.exe"))
               for words in names for name in words)


def ours(row_id):
    """{pid: command line} of the processes that carry this row's mark: those it started."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("KALVORN_TEST_ROW=" + row_id).encode() in f.read().split(b"\0"):
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        found[pid] = f.read().split(b"\0")
        except OSError:
            continue
    return found


def run_row(home, launcher, display, row):
    name, settings, args, endings, status, line = row[:6]
    ini_before = row[6] if len(row) > 6 else b""
    ini_after = row[7] if len(row) > 7 else ini_before
    row_id = os.urandom(8).hex()
    env = {"HOME": home, "DISPLAY": display, "KALVORN_LIB": home + "/lib", "CAPTION": CAPTION,
           "KALVORN_TEST_ROW": row_id, "PATH": home + "/bin:/usr/bin:/bin"}
    env.update(settings)
    if env.get("WINEPREFIX", "/").startswith("/"):
        env["WINEPREFIX"] = home + env.get("WINEPREFIX", "/.wine")
    os.makedirs(os.path.dirname(home + INI), exist_ok=True)
    with open(home + INI, "wb") as f:
        f.write(ini_before)
    os.chmod(home + INI, 0o444 if "READ_ONLY" in settings else 0o644)
    user = env.pop("USER_ID", "1000")
    command = [shutil.which("unshare"), "--user", "--map-user=" + user, "--map-group=" + user,
               sys.executable, launcher] + args
    if "FSIZE" in settings:
        command[:0] = ["prlimit", "--fsize=%d" % (len(ini_before) // 2)]
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    ran = True
    if endings:
        deadline = time.monotonic() + 30
        ran = False
        while not ran and time.monotonic() < deadline:
            time.sleep(0.05)
            ran = checker_runs(row_id, "EARLY" in settings)
        if endings == OFF and not settings:  # a second start meanwhile changes nothing
            second = subprocess.run(command, env=env, stdout=subprocess.PIPE, text=True,
                                    stderr=subprocess.STDOUT)
            ran = ran and second.returncode == 4 and "already running" in second.stdout
        if "CLOSED" in settings:  # nothing reads what the launcher says any more
            proc.stdout.close()
            proc.stdout = None
        for ending in endings:
            proc.send_signal(ending)
    timer = threading.Timer(60, proc.kill)  # a launcher that hangs fails its row
    timer.start()
    out = proc.communicate()[0] or open(home + "/.local/state/kalvorn/last-run.txt").read()
    timer.cancel()
    print("%s: exit %s\n%s" % (name, proc.returncode, out))
    kept = os.path.exists(home + "/.local/state/kalvorn/last-run.txt")
    failures = []
    if not ran:
        failures.append("the checker never ran, or a second start did not stop at once")
    if proc.returncode not in (status if isinstance(status, tuple) else (status,)):
        failures.append("exit %s, not %s" % (proc.returncode, status))
    if line not in out:
        failures.append("did not say %r" % line)
    for pid, words in ours(row_id).items():
        failures.append("left %s running" % words)
        os.kill(int(pid), signal.SIGKILL)
    if "Traceback" in out:
        failures.append("printed a traceback")
    if status != 2 and not kept:
        failures.append("no last-run.txt")
    if not os.path.exists(home + INI) or open(home + INI, "rb").read() != ini_after:
        failures.append("TARVENIX.INI is not %r" % ini_after)
    failures += ["the operator's %s is gone" % path for path in (home + "/radio/logbook.adi",
                 home + "/.wine/drive_c/logbook.adi") if not os.path.exists(path)]
    if os.path.exists(home + "/new") and os.listdir(home + "/new"):
        failures.append("left %s" % os.listdir(home + "/new"))
    return ["%s: %s" % (name, failure) for failure in failures]


def main(launcher):
    failures = []
    with tempfile.TemporaryDirectory() as home, socket.socket(socket.AF_UNIX) as x:
        display = 9000 + os.getpid() % 1000
        x.bind("\0/tmp/.X11-unix/X%d" % display)  # an X server, as far as the launcher looks
        x.listen()
        for folder in ("bin", "lib/x86_64", ".wine/drive_c/windows", "radio"):
            os.makedirs(os.path.join(home, folder))
        with open(home + "/bin/wine", "w") as f:
            f.write(WINE)
        for path in ("/lib/x86_64/reader.exe", "/lib/x86_64/kalvorn.exe", "/radio/logbook.adi",
                     "/.wine/drive_c/logbook.adi", "/.wine/.kalvorn-making"):
            open(home + path, "w").close()
        os.chmod(home + "/bin/wine", 0o755)
        os.chmod(home, 0o777)
        for row in ROWS:
            shutil.rmtree(home + "/.local", ignore_errors=True)
            failures += run_row(home, launcher, ":%d" % display, row)
    print("\n".join("FAILED: " + f for f in failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    CAPTION = re.search(r'REPORT_CAPTION = "(.*)"', open(sys.argv[1]).read()).group(1)
    sys.exit(main(sys.argv[1]))
