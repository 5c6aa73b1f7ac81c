"""Wine prefixes: the environment a run under Wine is given, a prefix booted
once per Wine as a template, and a prefix of a run's own linked to it."""
import fcntl
import filecmp
import glob
import os
import pathlib
import shutil
import subprocess
import tempfile

from .display import Display


def wine_loader(exe):
    """Debian's Wine loader for this exe's architecture (wineserver beside it)."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    header = int.from_bytes(data[0x3C:0x40], "little")
    return "/usr/lib/wine/wine" + (
        "64" if data[header:header + 6] == b"PE\0\0\x64\x86" else "")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def base_environment(work):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("WINE", "PULSE", "DISPLAY", "WAYLAND_", "XDG_", "DBUS_",
                                "PYTHON"))}
    # Every socket lives in the runtime directory, whose path must be short.
    runtime = tempfile.mkdtemp(prefix="kalvorn-")
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env.update({
        "XDG_RUNTIME_DIR": runtime,
        "HOME": home,
        # Wine's own error lines (but not its notes on what it lacks) go
        # into each run's log, so that a failed run's folder holds them.
        "WINEDEBUG": os.environ.get("KALVORN_RIG_WINEDEBUG", "-all,err+all"),
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        # Where no sound server is wanted, this names one that is not there.
        "PULSE_SERVER": "unix:" + os.path.join(runtime, "no-sound-server"),
        "PULSE_CLIENTCONFIG": os.path.join(runtime, "client.conf"),
    })
    # No memory shared with the server: the tap passes bytes, not the file
    # descriptors that sharing needs, and all samples go through the socket.
    with open(env["PULSE_CLIENTCONFIG"], "w") as f:
        f.write("enable-shm = no\nenable-memfd = no\nautospawn = no\n")
    return env


def boot(loader, env, log_path, desktop=True):
    """Makes the prefix env names, with no crash dialog and, unless told
    otherwise, a virtual desktop, and waits until Wine has written it."""
    with open(log_path, "wb") as out:
        def wine(*args, timeout=240):
            subprocess.run([loader] + list(args), stdout=out,
                           stderr=subprocess.STDOUT, env=env,
                           timeout=timeout, check=True)
        wine("wineboot", "-i")
        # A crash ends the process at once: no debugger, no dialog.
        wine("reg", "delete",
             r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
             "/v", "Debugger", "/f")
        wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v",
             "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f")
        if desktop:
            # A virtual desktop, so that Wine draws title bars itself on a
            # display without a window manager.
            wine("reg", "add", r"HKCU\Software\Wine\Explorer", "/v",
                 "Desktop", "/d", "Default", "/f")
            wine("reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v",
                 "Default", "/d", "800x600", "/f")
        subprocess.run([os.path.join(os.path.dirname(loader), "wineserver"), "-w"],
                       env=env, timeout=120, check=False)


def share_wine_files(prefix):
    """Replaces each file of the prefix's Windows folder that is, byte for
    byte, one of the Wine's own Windows programs and libraries by a symbolic
    link to it: wineboot copies them all into the prefix (about 0.8 GB a
    Wine and architecture), and Wine loads its own from where it is
    installed all the same, finding them in the prefix only as a name to
    open and a header that marks them as Wine's."""
    installed = {}
    for folder in glob.glob("/usr/lib/*/wine/*-windows"):
        for name in os.listdir(folder):
            installed.setdefault(name.lower(), []).append(os.path.join(folder, name))
    for folder, _, names in os.walk(os.path.join(prefix, "drive_c", "windows")):
        for name in names:
            path = os.path.join(folder, name)
            for original in installed.get(name.lower(), []):
                if not os.path.islink(path) and filecmp.cmp(original, path, shallow=False):
                    os.remove(path)
                    os.symlink(original, path)


def make_template(loader, templates):
    """The path of a Wine prefix booted once per Wine version under templates,
    which both architectures' runs share through link_prefix."""
    os.makedirs(templates, exist_ok=True)
    version = subprocess.run([loader, "--version"], capture_output=True,
                             timeout=60, check=True).stdout
    template = os.path.join(templates, "prefix-" + version.split()[0].decode())
    ready = os.path.join(template, ".ready")
    with open(template + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(ready) and pathlib.Path(ready).read_bytes() == version:
            return template
        shutil.rmtree(template, ignore_errors=True)
        work = template + ".boot"
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        env = base_environment(work)
        env["WINEPREFIX"] = template
        display = Display(work, env)
        env["DISPLAY"] = display.name
        try:
            boot(loader, env, os.path.join(work, "wineboot.log"))
            # Wine's own fonts (Tahoma, and Marlett for the title bar's
            # buttons) are not found from the 64-bit loader's data directory
            # here; in the prefix's Fonts folder every Wine finds them.
            fonts = os.path.join(template, "drive_c", "windows", "Fonts")
            for name in ("marlett.ttf", "tahoma.ttf", "tahomabd.ttf"):
                source = os.path.join("/usr/share/wine/fonts", name)
                if os.path.exists(source) and os.path.isdir(fonts):
                    shutil.copy(source, fonts)
            share_wine_files(template)
        finally:
            display.close()
            shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
        pathlib.Path(ready).write_bytes(version)
        shutil.rmtree(work, ignore_errors=True)
    return template


def link_prefix(template, prefix):
    """A prefix of its own that shares the template's files by hard links.
    Wine writes no file of a booted prefix in place: it adds files, and
    replaces its registry files whole (those are copied all the same)."""
    def link(source, target):
        try:
            if not source.endswith(".reg"):
                return os.link(source, target)
        except OSError:  # another file system: a copy will do
            pass
        shutil.copy2(source, target)
    shutil.copytree(template, prefix, symlinks=True, copy_function=link)
