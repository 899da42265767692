"""A private headless Wayland session for end-to-end tests: sway with the headless backend and
the software renderer, its own runtime folder and configuration, and fresh HOME and XDG
folders, so that tests can run side by side.

Sway refuses to run as root, and CI runs as root: there the compositor, the application and
every client run as an unprivileged user (HM_WAYLAND_USER, default `nobody`) through setpriv,
in folders that user owns. Waits poll a condition and fail at once when the compositor or the
application has exited, quoting what it wrote; a compositor that fails to start is started
again."""

import glob
import json
import os
import pwd
import shlex
import shutil
import subprocess
import tempfile

from harness import (APP, CLI, Session, SessionStartError, Watched,
                     wait_until)

WL_OWNER = os.environ.get("HM_WL_OWNER", "")
PASTE_TARGET = os.environ.get("HM_PASTE_TARGET", "")
WL_KEYS = os.environ.get("HM_WL_KEYS", "")
PORTAL_STAND_IN = os.environ.get("HM_PORTAL_STAND_IN", "")
SWAY_START_SECONDS = 60.0
APP_ID = "io.github.hollowmere.Hollowmere"

# Qt's Wayland platform plugin leaves the protocol objects of its display connection to the
# process's exit, and the leak checker's fast unwinder stops inside libwayland-client. Our own
# protocol objects are checked by the clipboard's tests against a stand-in compositor.
WAYLAND_LEAKS = "leak:libwayland-client.so\n"

SWAY_CONFIG = """\
xwayland disable
output HEADLESS-1 resolution 1280x800
"""
# The binding the README tells sway users to add.
TOGGLE_CHORD = ("Control_L", "Alt_L", "v")


def session_user():
    """(uid, gid) the session runs as: this process's own unless it is root."""
    if os.geteuid() != 0:
        return None
    entry = pwd.getpwnam(os.environ.get("HM_WAYLAND_USER", "nobody"))
    return entry.pw_uid, entry.pw_gid


class WaylandSession(Session):
    # own_clipboard() starts it: "ready", then "asked TYPE" for each request.
    owner_program = WL_OWNER

    def __init__(self):
        self.user = session_user()
        self.prefix = [] if self.user is None else [
            "setpriv", f"--reuid={self.user[0]}", f"--regid={self.user[1]}", "--clear-groups",
            "--"]
        self.root = tempfile.mkdtemp(prefix="hm-wl-e2e-")
        self._own(self.root)
        self._reach_programs()
        self.processes = []
        self.watched = []
        dirs = {name: os.path.join(self.root, name)
                for name in ("home", "config", "data", "cache", "runtime")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
            self._own(path)
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                    "HOLLOWMERE_SNAPSHOT", "HOLLOWMERE_DATA", "HOLLOWMERE_BACKEND",
                    "SESSION_MANAGER", "DISPLAY", "XDG_SESSION_TYPE"):
            self.env.pop(key, None)
        self.env.update(HOME=dirs["home"], XDG_CONFIG_HOME=dirs["config"],
                        XDG_DATA_HOME=dirs["data"], XDG_CACHE_HOME=dirs["cache"],
                        XDG_RUNTIME_DIR=dirs["runtime"])
        self._add_wayland_leak_suppressions()
        self.data_dir = os.path.join(dirs["data"], "Hollowmere")
        self.config_file = os.path.join(dirs["config"], "Hollowmere", "Hollowmere.conf")
        self.dirs = dirs
        self.app = None
        config = SWAY_CONFIG
        if APP:
            program = shlex.quote(self._reachable([APP])[0])
            config += f"bindsym Ctrl+Alt+v exec {program} --toggle\n"
        self.config_path = self.write_file("sway.config", config.encode())

        self._start_with_retries(self._start_compositor, "sway")

    def _own(self, path):
        if self.user is not None:
            os.chown(path, *self.user)

    def write_file(self, name, data):
        """A file in the session's folder that the session's user may read."""
        path = os.path.join(self.root, name)
        with open(path, "wb") as out:
            out.write(data)
        self._own(path)
        return path

    def _start_compositor(self, attempt):
        self.processes = []
        self.watched = []
        for key in ("WAYLAND_DISPLAY", "SWAYSOCK"):
            self.env.pop(key, None)
        runtime = self.dirs["runtime"]
        for leftover in glob.glob(os.path.join(runtime, "wayland-*")) + \
                glob.glob(os.path.join(runtime, "sway-ipc.*")):
            os.unlink(leftover)
        log_path = os.path.join(self.root, f"sway-{attempt}.log")
        env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1")
        with open(log_path, "wb") as log:
            sway = self.spawn(["sway", "-c", self.config_path], env=env, stdout=log,
                              stderr=subprocess.STDOUT)
        compositor = Watched("the compositor (sway)", sway, log_path,
                             noise=("[ERROR] [wlr] [render", "drm"))

        def ready():
            displays = [p for p in glob.glob(os.path.join(runtime, "wayland-*"))
                        if not p.endswith(".lock")]
            ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            if not displays or not ipc:
                return None
            self.env["WAYLAND_DISPLAY"] = os.path.basename(displays[0])
            self.env["SWAYSOCK"] = ipc[0]
            # Listening is not yet serving: the outputs are there once it answers.
            outputs = self.run(["swaymsg", "-r", "-t", "get_outputs"], check=False)
            return outputs.returncode == 0 and b"HEADLESS" in outputs.stdout
        try:
            wait_until(ready, timeout=SWAY_START_SECONDS, interval=0.05, what="sway",
                       watch=(compositor,))
        except AssertionError as error:
            raise SessionStartError(str(error) + self._said(compositor)) from None
        self.watched = [compositor]

    def _reach_programs(self):
        """A checkout in root's home is closed to the session's user: then the programs under
        test, and the leak checker's suppressions, run from copies in the session's folder."""
        self.copies = {}
        if self.user is None:
            return
        probe = subprocess.run(self.prefix + ["test", "-x", APP], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return
        folder = os.path.join(self.root, "programs")
        os.makedirs(folder, mode=0o755)
        for program in filter(None, {APP, CLI, WL_OWNER, PASTE_TARGET, WL_KEYS,
                                     PORTAL_STAND_IN}):
            copy = os.path.join(folder, os.path.basename(program))
            shutil.copyfile(program, copy)
            os.chmod(copy, 0o755)
            self.copies[program] = copy

    def _add_wayland_leak_suppressions(self):
        """The sanitizer build's suppressions, with the Qt Wayland plugin's, in a file the
        session's user can read."""
        options = self.env.get("LSAN_OPTIONS", "")
        parts = options.split(":") if options else []
        found = [i for i, part in enumerate(parts) if part.startswith("suppressions=")]
        if not found:
            return
        with open(parts[found[0]].split("=", 1)[1], encoding="utf-8") as original:
            text = original.read()
        path = self.write_file("lsan.supp", (text + WAYLAND_LEAKS).encode())
        parts[found[0]] = "suppressions=" + path
        self.env["LSAN_OPTIONS"] = ":".join(parts)

    def _reachable(self, argv):
        argv = list(argv)
        if argv:
            argv[0] = self.copies.get(argv[0], argv[0])
        return argv

    def spawn(self, argv, **kwargs):
        return super().spawn(self.prefix + self._reachable(argv), **kwargs)

    def run(self, argv, check=True, input=None, env=None, timeout=60, capture=True):
        return super().run(self.prefix + self._reachable(argv), check=check, input=input,
                           env=env, timeout=timeout, capture=capture)

    def start_app(self, extra_env=None, log_name="app.log"):
        app = super().start_app(extra_env, log_name)
        self._own(self.app_log_path)
        return app

    # -- the clipboard -----------------------------------------------------------------------

    def copy_text(self, text, target=None):
        argv = ["wl-copy"]
        if target:
            argv += ["--type", target]
        self.run(argv, input=text.encode() if isinstance(text, str) else text, capture=False)

    def copy_file(self, path, target):
        with open(path, "rb") as data:
            self.copy_text(data.read(), target)

    def clipboard_text(self, target="text/plain"):
        return self.run(["wl-paste", "--no-newline", "--type", target], check=False).stdout

    # -- the compositor ----------------------------------------------------------------------

    def windows(self, floating=False):
        """The compositor's windows as (app_id, title, focused); only the floating ones when
        asked."""
        result = self.run(["swaymsg", "-r", "-t", "get_tree"], check=False)
        if result.returncode != 0:
            return []
        found = []
        kinds = ("floating_con",) if floating else ("con", "floating_con")

        def walk(node):
            if node.get("type") in kinds and node.get("pid"):
                found.append((node.get("app_id"), node.get("name"), node.get("focused")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(result.stdout))
        return found

    def focused_app(self):
        """The app id of the window with the focus, None when no window has it."""
        return next((app_id for app_id, _, focused in self.windows() if focused), None)

    def type_keys(self, *args):
        """Keys typed on a keyboard of the seat, as the user would (wtype's arguments)."""
        self.run(["wtype", *args])

    def press_keys(self, *tokens):
        """Keys at their real positions, for shortcuts that go by position (wl_keys.cpp)."""
        self.run([WL_KEYS, *tokens])

    def command(self, *args):
        return self.run([APP, *args], check=False)

    def cli(self, *args, check=True):
        return self.run([CLI, "--data", self.data_dir, *args], check=check)
