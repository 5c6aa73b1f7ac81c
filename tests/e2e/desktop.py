#!/usr/bin/env python3
"""An operator's desktop: the package installed with Debian's own tools, a user who is not root,
with a display (X, or with KALVORN_DESKTOP=wayland a Wayland one alone), a PulseAudio of their
own and this root's Wine as wine, but no ~/.wine yet, runs kalvorn twice (boxanswer.exe presses
OK as the operator) and then kalvorn --list-mixers.
What it printed is checked against what the test saw itself: the boxes as boxanswer read them,
the score in the report and its bits, the settings file as read here. A third run, its report
left up, meets a second kalvorn, which must stop at once, and a program of the operator's in the
same prefix (Wine's notepad), which must outlive the Ctrl-C that ends the run, with Wine's desktop.
Usage: desktop.py WORK BOXANSWER CAPTION PACKAGE   (CAPTION: the report's)
(with PYTHONPATH=scripts:linux, as the tests run it)"""
import contextlib
import os
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time

from session import display, sound, start, stop
from session.answered import read_boxes
from session.prefix import base_environment, windows_path
from tarvenix_ini import SCORE_BITS

# What Tarvenix does with each value written, in the operator's words.
MEANS = {("dvkechomic", "1"): "route the mic to the radios yourself",
         ("dvkechomic", "2"): "Tarvenix routes the mic", ("dvkstoploop", "1"): "keeps recording",
         ("dvkstoploop", "2"): "stops while you transmit", ("lineinprofile", "1"): "labelled AUX",
         ("lineinprofile", "2"): "labelled LINE"}


def run(env, work, boxanswer, caption, *args, on_report=None):
    """The launcher's output, and the boxes boxanswer answered, once the prefix is there; or,
    with on_report, no box answered and on_report(launcher) called once the report shows."""
    os.makedirs(work)
    # TMPDIR as PAM sets it.
    proc = subprocess.Popen(["kalvorn"] + list(args), env=dict(env, TMPDIR="/tmp"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    answerer, out = None, []
    watchdog = threading.Timer(240, stop, [proc])  # a run that hangs ends the test
    watchdog.start()
    try:
        for line in proc.stdout:
            out.append(line)
            if on_report and line.startswith("=== "):
                on_report(proc)
                on_report = None
            elif "running Kalvorn" in line and not answerer and on_report is None:
                answerer = start(["wine", boxanswer, windows_path(work), caption, "120000"],
                                 subprocess.DEVNULL, env)
        proc.wait(timeout=30)
    finally:
        watchdog.cancel()
        stop(proc)
        stop(answerer)
    out.append("(exit %s)" % proc.returncode)
    return "".join(out), proc.returncode, read_boxes(work)


def expected(boxes, ini, again):
    """What the launcher must have printed, as patterns: each box, the score's bits, and each
    value written on its key's own line with its meaning. None where there is nothing to
    expect: no report, or no value written."""
    raw = pathlib.Path(ini).read_text("latin-1") if os.path.exists(ini) else ""
    found = re.findall(r"(?im)^(dvkechomic|dvkstoploop)=(\S+)", raw)
    if not boxes or len(found) != 2:
        return None
    lines = [re.escape("=== %s ===\n%s" % (caption, text.strip("\n"))) for caption, text in boxes]
    score = int(boxes[-1][1].split()[-1], 16)
    lines += [r"(?m)^  %02x %s " % (bit, "yes" if score & bit else "no ")
              for bit, _ in SCORE_BITS]
    before = re.escape(" (as before)") if again else ""
    lines += [r"(?m)^  \[PORTS\] %s=%s%s: [^\n]*%s" % (
        key, value, before, MEANS[key.lower(), value]) for key, value in found]
    return lines


def meet_others(env, work):
    failures, operators = [], []

    def on_report(launcher):
        operators.append(start(["wine", "notepad"], subprocess.DEVNULL, env))
        second = subprocess.run(["kalvorn"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60)
        if second.returncode != 4 or "already running" not in second.stdout:
            failures.append("a second kalvorn: exit %s, %r" % (second.returncode, second.stdout))
        time.sleep(2)  # for the operator's program to show its window
        launcher.send_signal(signal.SIGINT)
    out, code, _ = run(env, work + "/run-3", None, None, on_report=on_report)
    print(out)
    time.sleep(2)
    explorer = False
    for pid in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            explorer |= b"explorer.exe" in pathlib.Path("/proc/%s/cmdline" % pid).read_bytes()
    running = [p.poll() is None for p in operators] + [explorer]
    if code != 130 or running != [True, True]:
        failures.append("run 3: exit %s; the operator's program, Wine's desktop running: %s" % (
            code, running))
    stop(operators[0] if operators else None)
    return failures


def main(work, boxanswer, caption):
    env = base_environment(work)
    rig = dict(env)  # the test's own pactl, without shared memory
    del env["PULSE_SERVER"], env["PULSE_CLIENTCONFIG"]  # a desktop's own defaults
    home_wine, failures = env["HOME"] + "/.wine", []
    wayland = os.environ.get("KALVORN_DESKTOP") == "wayland"  # Wayland alone, no X server
    screen = (display.Compositor if wayland else display.Display)(work, env)
    env["WAYLAND_DISPLAY" if wayland else "DISPLAY"] = screen.name
    board = sound.SoundBoard(work, env, "pulseaudio")
    try:
        for n in (1, 2):
            out, code, boxes = run(env, "%s/run-%d" % (work, n), boxanswer, caption)
            print(out)
            wanted = expected(boxes, home_wine + "/drive_c/windows/TARVENIX.INI", n == 2)
            kept = pathlib.Path(env["HOME"], ".local/state/kalvorn/last-run.txt")
            if wanted is None or code != 0 or boxes[-1][0] != caption:
                failures.append("run %d: exit %s, %d box(es), settings %s" % (
                    n, code, len(boxes), "read" if wanted else "missing"))
                continue
            if n == 1:
                wanted.append(re.escape("making your Wine prefix " + home_wine))
            failures += ["run %d: not printed: %r" % (n, w) for w in wanted
                         if not re.search(w, out)]
            if not kept.exists() or kept.read_text() not in out:
                failures.append("run %d: last-run.txt is not what was printed" % n)
        failures += meet_others(env, work)
        out, code, _ = run(env, work + "/list", boxanswer, caption, "--list-mixers")
        print(out)
        pactl = "pactl list %s | sed -n 's/^.*Description: //p'"
        for kind, listed in (("playback", "sinks"), ("recording", "sources")):
            names = subprocess.run(pactl % listed, shell=True, env=dict(
                rig, PULSE_SERVER=board.server), stdout=subprocess.PIPE, text=True).stdout
            names = [name[:31] for name in names.splitlines() if name.startswith("Null")]
            if not names:
                failures.append("pactl named no null %s" % listed)
            failures += ["--list-mixers did not name %r as a %s device" % (name, kind)
                         for name in names if "%s (%s device)" % (name, kind) not in out]
        if code != 0:
            failures.append("--list-mixers: exit %s" % code)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=30, check=False)
        board.close()
        screen.close()
        subprocess.run(["rm", "-rf", home_wine], check=False)  # nothing to explain in it
    print("\n".join("FAILED: " + f for f in failures) if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5:  # first, as the admin: the package, with apt
        subprocess.run(["rm", "-rf", sys.argv[1]], check=True)
        os.makedirs(sys.argv[1])
        if not os.path.exists(sys.argv[4]):
            sys.exit("no package %s: make it with cmake --build BUILD --target deb" % sys.argv[4])
        # Without root, apt runs as root in a user namespace of its own, where it cannot
        # hand its work to a user of its own.
        admin = [] if os.getuid() == 0 else ["unshare", "--map-root-user"]
        subprocess.run(admin + ["apt-get", "-o", "APT::Sandbox::User=root", "install", "-y",
                                "--reinstall", "--allow-downgrades", "-q",
                                os.path.abspath(sys.argv[4])],
                       check=True, timeout=300)
        del sys.argv[4]
    if os.getuid() == 0:  # the operator: nobody, without privileges in a namespace of its own
        os.execvp("unshare", ["unshare", "--user", "--map-user=65534", "--map-group=65534",
                              sys.executable] + sys.argv)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]))
