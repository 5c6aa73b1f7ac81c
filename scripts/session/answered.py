"""One program run under a Wine session with its message boxes answered by
boxanswer.exe, as an operator would."""
import contextlib
import os
import pathlib
import subprocess
import time

from . import SessionError, start, stop, wait_for
from .prefix import windows_path


def read_boxes(directory):
    boxes = []
    for n in range(1, 100):
        path = os.path.join(directory, "box-%d.txt" % n)
        if not os.path.exists(path):
            break
        caption, _, text = pathlib.Path(path).read_bytes().decode("latin-1").partition("\n")
        boxes.append((caption, text))
        bmp = os.path.join(directory, "box-%d.bmp" % n)
        if os.path.exists(bmp):
            subprocess.run(["convert", bmp, os.path.join(directory, "box-%d.png" % n)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=30, check=False)
    return boxes


def backtraces(loader, env, path):
    """Where each thread of the session's Windows processes stands, as Wine's
    debugger tells it: what a program that did not end was waiting on."""
    with open(path, "wb") as out:
        with contextlib.suppress(subprocess.SubprocessError, OSError):
            subprocess.run([loader, "winedbg", "--command", "bt all"], stdout=out,
                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                           env=env, timeout=60, check=False)


def start_answerer(session, boxanswer, rundir, last_caption, log):
    """boxanswer.exe, once it has made a window of its own. Wine 8's desktop
    process, explorer.exe, now and then dies as it starts ("failed to map the
    shared user data"), and then no program of that Wine session can show a
    window at all; the session's Wine is then ended, for the next program to
    start it anew, three times at most."""
    ready = os.path.join(rundir, "ready")
    for _ in range(3):
        answerer = start([session.loader, boxanswer, windows_path(rundir), last_caption,
                          "90000"], log, session.env)
        wait_for(lambda: os.path.exists(ready) or answerer.poll() is not None, 60,
                 "boxanswer.exe to make its window")
        if os.path.exists(ready):
            return answerer
        said = "Wine's desktop did not start; its session is started anew"
        print("rig: " + said, flush=True)
        log.write(("rig: %s\n" % said).encode())
        log.flush()
        subprocess.run([os.path.dirname(session.loader) + "/wineserver", "-k"],
                       env=session.env, timeout=30, check=False)
    raise SessionError("Wine's desktop did not start three times (see boxanswer.log)")


class Answered:
    """One program run under Wine with its message boxes answered."""

    def __init__(self, session, exe, boxanswer, rundir, last_caption,
                 timeout=90, on_start=None, command=None):
        """last_caption: the caption of the run's last box (the checker's
        report). command, where given, starts exe (as the launcher does) in
        place of Wine."""
        loader, env, display = session.loader, session.env, session.display
        os.makedirs(rundir, exist_ok=True)
        self.failures = []
        log_path = os.path.join(rundir, os.path.basename(exe)[:-4] + ".log")
        with open(os.path.join(rundir, "boxanswer.log"), "wb") as answer_log, \
             open(log_path, "wb") as program_log:
            answerer = start_answerer(session, boxanswer, rundir, last_caption, answer_log)
            if on_start:
                on_start()
            started_wall = time.time()
            started = time.monotonic()
            program = start(command or [loader, exe], program_log, env)
            try:
                self.code = program.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                display.screenshot(os.path.join(rundir, "screen.png"))
                backtraces(loader, env, os.path.join(rundir, "backtraces.txt"))
                stop(program)
                self.code = None
                self.failures.append("%s did not end within %gs"
                                     % (os.path.basename(exe), timeout))
            self.elapsed = time.monotonic() - started
            with contextlib.suppress(subprocess.TimeoutExpired):
                answerer.wait(timeout=15)
            stop(answerer)
        self.output = pathlib.Path(log_path).read_bytes().decode("latin-1")
        self.boxes = read_boxes(rundir)
        # Seconds from the start of the program to each box being shown.
        shown = [os.path.join(rundir, "box-%d.shown" % n)
                 for n in range(1, len(self.boxes) + 1)]
        self.shown = [os.stat(p).st_mtime - started_wall for p in shown if os.path.exists(p)]
