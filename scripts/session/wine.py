"""A Wine session of its own: a prefix (linked to the template when new)
with a display and a sound board."""
import contextlib
import os
import shutil
import subprocess

from .display import Display
from .prefix import base_environment, link_prefix, make_template
from .sound import SoundBoard


class Session:
    """A Wine prefix (linked to the template when new) with a display and a
    sound board of the server named (or none) of its own, ended on closing."""

    def __init__(self, loader, templates, work, prefix, server="pulseaudio", idle=False):
        template = make_template(loader, templates)
        self.wine = os.path.basename(template)[len("prefix-"):]  # e.g. wine-8.0
        os.makedirs(work, exist_ok=True)
        self.loader = loader
        if not os.path.exists(prefix):
            link_prefix(template, prefix)
        self.env = base_environment(work)
        self.env["WINEPREFIX"] = prefix
        self.ini = os.path.join(prefix, "drive_c", "windows", "TARVENIX.INI")
        self.display, self.sound = None, None
        try:
            self.display = Display(work, self.env)
            self.env["DISPLAY"] = self.display.name
            if server:
                self.sound = SoundBoard(work, self.env, server, idle)
                self.env["PULSE_SERVER"] = self.sound.server
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        """Ends Wine, then the sound server and the display, then removes the
        runtime directory, each whatever became of the one before."""
        if self.display is not None:
            with contextlib.suppress(OSError, subprocess.SubprocessError):
                subprocess.run([os.path.dirname(self.loader) + "/wineserver", "-k"],
                               env=self.env, timeout=30, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
        if self.sound is not None:
            self.sound.close()
        if self.display is not None:
            self.display.close()
        shutil.rmtree(self.env["XDG_RUNTIME_DIR"], ignore_errors=True)
