"""A private X11 session for end-to-end tests: Xvfb on a free display, a window manager,
and fresh HOME and XDG directories, so that tests can run side by side."""

import glob
import json
import os
import shutil
import sys
import signal
import socket
import subprocess
import tempfile
import time

APP = os.environ.get("HM_APP", "")
CLI = os.environ.get("HM_CLI", "")
CLIP_OWNER = os.environ.get("HM_CLIP_OWNER", "")


def wait_until(predicate, timeout=10.0, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Session:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="hm-e2e-")
        self.processes = []
        dirs = {name: os.path.join(self.root, name)
                for name in ("home", "config", "data", "cache", "runtime")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                    "HOLLOWMERE_SNAPSHOT", "HOLLOWMERE_DATA", "SESSION_MANAGER"):
            self.env.pop(key, None)
        self.env.update(HOME=dirs["home"], XDG_CONFIG_HOME=dirs["config"],
                        XDG_DATA_HOME=dirs["data"], XDG_CACHE_HOME=dirs["cache"],
                        XDG_RUNTIME_DIR=dirs["runtime"])
        self.data_dir = os.path.join(dirs["data"], "Hollowmere")
        self.config_file = os.path.join(dirs["config"], "Hollowmere", "Hollowmere.conf")
        self.dirs = dirs
        self.app = None

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    raise RuntimeError("Xvfb did not start")
                number += byte
        self.env["DISPLAY"] = ":" + number.decode().strip()

        self.spawn(["openbox", "--sm-disable"])
        wait_until(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
            timeout=60.0, what="the window manager")

    # -- processes ---------------------------------------------------------------------------

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env), **kwargs)
        self.processes.append(process)
        return process

    def run(self, argv, check=True, input=None, env=None, timeout=60, capture=True):
        # xclip leaves a child serving the clipboard: it must not hold our pipes open.
        streams = ({"capture_output": True} if capture else
                   {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL})
        return subprocess.run(argv, env=env or self.env, input=input, check=check,
                              timeout=timeout, **streams)

    def start_app(self, extra_env=None):
        env = dict(self.env, **(extra_env or {}))
        self.app_log = open(os.path.join(self.root, "app.log"), "wb")
        self.app = self.spawn([APP], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)
        return self.app

    def wait_recording(self):
        """Waits until the application records copies; the probe entry is removed again."""
        def probe():
            self.copy_text("hollowmere e2e probe")
            try:
                return wait_until(lambda: self.find("hollowmere e2e probe"), timeout=1.0)
            except AssertionError:
                return None
        entry = wait_until(probe, timeout=20.0, what="the application to record")
        self.cli("delete", str(entry["id"]))

    def ask_to_reopen(self):
        """What a second start does: True when the running application answers at once."""
        # The socket is named after the application id.
        [path] = glob.glob(os.path.join(self.dirs["runtime"], "*.socket"))
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.settimeout(5)
            peer.connect(path)
            peer.sendall(b"reopen\n")
            return peer.recv(16) == b"ok\n"

    def app_output(self):
        with open(os.path.join(self.root, "app.log"), "rb") as log:
            return log.read().decode(errors="replace")

    def close(self):
        # Shown by ctest when a test fails: what the application said.
        if self.app is not None:
            output = self.app_output()
            if output:
                sys.stderr.write("--- application output ---\n" + output[-4000:] + "\n")
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # -- the clipboard -----------------------------------------------------------------------

    def copy_text(self, text, target=None):
        argv = ["xclip", "-selection", "clipboard", "-i"]
        if target:
            argv += ["-t", target]
        self.run(argv, input=text.encode() if isinstance(text, str) else text, capture=False)

    def copy_file(self, path, target):
        self.run(["xclip", "-selection", "clipboard", "-t", target, "-i", path], capture=False)

    def own_clipboard(self, *args):
        """Starts the multi-form test owner; returns once it owns the clipboard."""
        process = self.spawn([CLIP_OWNER, *args], stdout=subprocess.PIPE)
        line = process.stdout.readline().decode()
        if not line.startswith("ready"):
            raise RuntimeError("clip-owner did not take the clipboard")
        return process

    def clipboard_text(self, target="UTF8_STRING"):
        return self.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                        check=False).stdout

    # -- the history ---------------------------------------------------------------------------

    def cli(self, *args, check=True):
        return self.run([CLI, "--data", self.data_dir, *args], check=check)

    def history(self):
        if not os.path.exists(os.path.join(self.data_dir, "history.sqlite")):
            return []
        result = self.cli("list", "--json", "--limit", "1000", check=False)
        # Status 3: the application is still creating the history it has just started.
        if result.returncode == 3:
            return []
        if result.returncode != 0:
            raise subprocess.CalledProcessError(result.returncode, result.args, result.stdout,
                                                result.stderr)
        out = result.stdout.decode()
        return [json.loads(line) for line in out.splitlines() if line.startswith("{")]

    def find(self, preview):
        return next((e for e in self.history() if e.get("preview") == preview), None)

    def wait_entry(self, preview, timeout=15.0):
        return wait_until(lambda: self.find(preview), timeout=timeout,
                          what=f"entry {preview!r}")
