"""A private X11 session for end-to-end tests: Xvfb on a free display, a window manager,
and fresh HOME and XDG directories, so that tests can run side by side.

Every wait polls a condition and fails at once when a process it depends on has exited
(the X server, the window manager, the application, a clipboard owner being waited for),
quoting what that process wrote to standard error."""

import glob
import json
import os
import re
import select
import shutil
import sys
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time

APP = os.environ.get("HM_APP", "")
# Environment for an application that logs how each clipboard change ended.
DEBUG_LOG = {"QT_LOGGING_RULES": "app.debug=true"}
CLI = os.environ.get("HM_CLI", "")
CLIP_OWNER = os.environ.get("HM_CLIP_OWNER", "")
# Exits 0 once the window manager answers requests (tests/e2e/wm_ready.cpp).
WM_READY = os.environ.get("HM_WM_READY", "")

# How often a session start is tried before the test fails, and how long one try may take.
START_ATTEMPTS = 4
XVFB_START_SECONDS = 30.0
WM_START_SECONDS = 60.0


class ProcessExited(AssertionError):
    """A process that a wait depended on is gone."""


class SessionStartError(RuntimeError):
    pass


class Watched:
    """A child process that must stay alive while the session waits, with its output file."""

    def __init__(self, name, process, log_path=None, noise=()):
        self.name = name
        self.process = process
        self.log_path = log_path
        self.noise = noise

    def output(self, limit=2000):
        if not self.log_path:
            return ""
        try:
            with open(self.log_path, "rb") as log:
                text = log.read().decode(errors="replace")
        except OSError:
            return ""
        lines = [line for line in text.splitlines()
                 if not any(part in line for part in self.noise)]
        return "\n".join(lines)[-limit:].strip()

    def check(self, what):
        status = self.process.poll()
        if status is None:
            return
        message = f"{self.name} exited with status {status} while waiting for {what}"
        said = self.output()
        raise ProcessExited(message + (":\n" + said if said else " (it wrote nothing)"))


def wait_until(predicate, timeout=10.0, interval=0.02, what="condition", watch=()):
    """Polls `predicate` until it gives a true value, which is returned. Fails when `timeout`
    seconds pass, and at once when one of the `watch`ed processes has exited."""
    deadline = time.monotonic() + timeout
    while True:
        for watched in watch:
            watched.check(what)
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Session:
    # The owner of several forms at once that own_clipboard starts.
    owner_program = CLIP_OWNER

    def __init__(self):
        # Without the probe every start would fail alike, four times, with an unclear error.
        if not WM_READY or not os.access(WM_READY, os.X_OK):
            raise SessionStartError(
                f"HM_WM_READY must name the window-manager probe (target hm-wm-ready), "
                f"not {WM_READY!r}")
        self.root = tempfile.mkdtemp(prefix="hm-e2e-")
        self.processes = []
        self.watched = []
        dirs = {name: os.path.join(self.root, name)
                for name in ("home", "config", "data", "cache", "runtime")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                    "HOLLOWMERE_SNAPSHOT", "HOLLOWMERE_DATA", "SESSION_MANAGER", "DISPLAY"):
            self.env.pop(key, None)
        self.env.update(HOME=dirs["home"], XDG_CONFIG_HOME=dirs["config"],
                        XDG_DATA_HOME=dirs["data"], XDG_CACHE_HOME=dirs["cache"],
                        XDG_RUNTIME_DIR=dirs["runtime"])
        self.data_dir = os.path.join(dirs["data"], "Hollowmere")
        self.config_file = os.path.join(dirs["config"], "Hollowmere", "Hollowmere.conf")
        self.dirs = dirs
        self.app = None

        self._start_with_retries(self._start_display, "the X session")

    def _start_with_retries(self, start, what):
        # A display that fails to come up is started again: on a loaded machine a server can
        # still lose a start now and then, and one bad start must not fail the test.
        failures = []
        for attempt in range(1, START_ATTEMPTS + 1):
            try:
                start(attempt)
                self.start_attempts = attempt
                return
            except SessionStartError as error:
                failures.append(f"attempt {attempt}: {error}")
                self._stop_processes()
        shutil.rmtree(self.root, ignore_errors=True)
        raise SessionStartError(
            f"could not start {what} in {START_ATTEMPTS} attempts\n" + "\n".join(failures))

    def _start_display(self, attempt):
        self.processes = []
        self.watched = []
        self.env.pop("DISPLAY", None)
        xvfb_log = os.path.join(self.root, f"xvfb-{attempt}.log")
        read_end, write_end = os.pipe()
        try:
            with open(xvfb_log, "wb") as log:
                # -noreset: the server otherwise starts over whenever its last client leaves,
                # and a client connecting meanwhile (the window manager, right after the first
                # probe) is turned away.
                xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log)
        finally:
            os.close(write_end)
        self.processes.append(xvfb)
        # Xvfb reports every display number it finds taken while it looks for a free one.
        server = Watched("Xvfb", xvfb, xvfb_log, noise=(
            "server already running", "SocketCreateListener() failed"))
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            number = self._read_display_number(pipe, server)
        self.env["DISPLAY"] = ":" + number

        wm_log = os.path.join(self.root, f"openbox-{attempt}.log")
        with open(wm_log, "wb") as log:
            wm = self.spawn(["openbox", "--sm-disable"], stdout=log, stderr=subprocess.STDOUT)
        manager = Watched("the window manager (openbox)", wm, wm_log)
        try:
            # Announced is not yet started: a window mapped while openbox is still starting can
            # stay unmanaged. Wait until it answers, in short tries so that an exit shows at once.
            wait_until(lambda: self.run([WM_READY, "500"], check=False).returncode == 0,
                       timeout=WM_START_SECONDS, what="the window manager",
                       watch=(server, manager))
        except AssertionError as error:
            # The one that exited is quoted in the error; what the others said may explain it.
            alive = [w for w in (server, manager) if w.process.poll() is None]
            raise SessionStartError(str(error) + self._said(*alive)) from None
        self.watched = [server, manager]

    @staticmethod
    def _read_display_number(pipe, server):
        # Xvfb writes its display number once it accepts connections, then closes the pipe.
        deadline = time.monotonic() + XVFB_START_SECONDS
        number = b""
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise SessionStartError("Xvfb did not report a display in "
                                        f"{XVFB_START_SECONDS:.0f} s" + Session._said(server))
            ready, _, _ = select.select([pipe], [], [], min(left, 0.5))
            if not ready:
                continue
            byte = pipe.read(1)
            if not byte:
                try:
                    server.process.wait(timeout=5)
                    server.check("its display number")
                except ProcessExited as error:
                    raise SessionStartError(str(error)) from None
                except subprocess.TimeoutExpired:
                    pass
                raise SessionStartError("Xvfb closed its display pipe without a number" +
                                        Session._said(server))
            number += byte
        return number.decode().strip()

    @staticmethod
    def _said(*watched):
        parts = [f"\n{w.name} said:\n{w.output()}" for w in watched if w.output()]
        return "".join(parts)

    def _stop_processes(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if process.stdout is not None:
                process.stdout.close()
        self.processes = []
        self.watched = []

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

    def wait_until(self, predicate, timeout=10.0, interval=0.02, what="condition", watch=()):
        """wait_until that also fails at once when the X server, the window manager or the
        running application has exited."""
        return wait_until(predicate, timeout=timeout, interval=interval, what=what,
                          watch=[*self.watched, *watch])

    def start_app(self, extra_env=None, log_name="app.log"):
        """Starts the application; from now on every wait of the session fails as soon as it
        has exited (until kill_app)."""
        env = dict(self.env, **(extra_env or {}))
        self.app_log_path = os.path.join(self.root, log_name)
        self.app_log = open(self.app_log_path, "wb")
        self.app = self.spawn([APP], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)
        self.app_watch = Watched("the application", self.app, self.app_log_path)
        self.watched.append(self.app_watch)
        return self.app

    def kill_app(self):
        """Ends the application with SIGKILL, as a crash or a power cut of the process would;
        the session's waits no longer depend on it."""
        self.app.kill()
        self.app.wait()
        self.watched.remove(self.app_watch)
        self.app_log.close()

    def captured_ids(self):
        """The entries the running (or last) application logged as committed."""
        return [int(m.group(1)) for m in
                re.finditer(r"captured entry (\d+) \((?:new|existing)\)", self.app_output())]

    def changes_dealt_with(self):
        """How many clipboard changes the application has dealt with to the end; it says so
        when started with DEBUG_LOG in its environment."""
        return self.app_output().count("capture: change ")

    def peak_memory_kib(self):
        """The application's peak resident memory so far (VmHWM), in KiB."""
        with open(f"/proc/{self.app.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise AssertionError("no VmHWM in /proc/PID/status")

    def wait_recording(self):
        """Waits until the application records copies; the probe entry is removed again."""
        def recorded():
            try:
                return self.find("hollowmere e2e probe")
            except subprocess.CalledProcessError as error:
                # While the application creates the history, the command line finds it
                # unfinished and says so with status 3.
                if error.returncode == 3:
                    return None
                raise

        def probe():
            self.copy_text("hollowmere e2e probe")
            try:
                return self.wait_until(recorded, timeout=1.0)
            except ProcessExited:
                raise
            except AssertionError:
                return None
        entry = self.wait_until(probe, timeout=30.0, what="the application to record")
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
        with open(self.app_log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def close(self):
        # Shown by ctest when a test fails: what the application said.
        if self.app is not None:
            output = self.app_output()
            if output:
                sys.stderr.write("--- application output ---\n" + output[-4000:] + "\n")
        self._stop_processes()
        if self.app is not None:
            self.app_log.close()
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
        """Starts the multi-form test owner; returns once it owns the clipboard. Its report
        lines ("asked TYPE" for each request) collect in `process.lines`."""
        log_path = os.path.join(self.root, f"clip-owner-{len(self.processes)}.log")
        with open(log_path, "wb") as log:
            process = self.spawn([self.owner_program, *args], stdout=subprocess.PIPE,
                                 stderr=log)
        process.lines = []
        process.lines_lock = threading.Lock()

        def collect():
            try:
                for raw in process.stdout:
                    with process.lines_lock:
                        process.lines.append(raw.decode(errors="replace").rstrip("\n"))
            except (ValueError, OSError):
                pass  # closed when the session ends
        threading.Thread(target=collect, daemon=True).start()
        owner = Watched("clip-owner", process, log_path)
        self.wait_until(lambda: self._owner_said(process, "ready"), timeout=60.0,
                        what="clip-owner to take the clipboard", watch=[owner])
        return process

    @staticmethod
    def _owner_said(process, line):
        with process.lines_lock:
            return any(said == line or said.startswith(line + " ") for said in process.lines)

    def wait_asked(self, owner, target, timeout=15.0):
        """Waits until a client has asked the owner for `target`."""
        self.wait_until(lambda: self._owner_said(owner, "asked " + target), timeout=timeout,
                        what=f"a request for {target}")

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
        return self.wait_until(lambda: self.find(preview), timeout=timeout,
                               what=f"entry {preview!r}")


# -- consistency of a history on disk ----------------------------------------------------------

def history_problems(data_dir):
    """What is wrong with the history in `data_dir`, as sentences (none when it is whole): the
    database's integrity checks, the size total against the rows, full-text rows without their
    entry, and rows that name a blob that is not there. A history not created yet is whole."""
    path = os.path.join(data_dir, "history.sqlite")
    if not os.path.exists(path):
        return []
    problems = []
    db = sqlite3.connect(f"file:{path}?mode=rw", uri=True, timeout=10, isolation_level=None)
    try:
        checked = [row[0] for row in db.execute("PRAGMA integrity_check")]
        if checked != ["ok"]:
            problems.append(f"integrity_check: {checked[:5]}")
        tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master")}
        if "items" not in tables:
            return problems  # killed before the schema was committed
        try:
            db.execute("INSERT INTO items_fts(items_fts) VALUES('integrity-check')")
        except sqlite3.DatabaseError as error:
            problems.append(f"full-text index: {error}")
        total = db.execute("SELECT value FROM meta WHERE key = 'total_bytes'").fetchone()[0]
        summed = db.execute("SELECT coalesce(sum(byte_size), 0) FROM items").fetchone()[0]
        if total != summed:
            problems.append(f"total_bytes is {total}, the rows sum to {summed}")
        strays = db.execute("SELECT count(*) FROM items_fts "
                            "WHERE rowid NOT IN (SELECT id FROM items)").fetchone()[0]
        if strays:
            problems.append(f"{strays} full-text rows without their entry")
        for entry, kind, blob in db.execute(
                "SELECT id, kind, blob_path FROM items WHERE blob_path IS NOT NULL"):
            full = os.path.join(data_dir, "blobs", blob)
            present = os.path.isdir(full) if kind == 2 else os.path.isfile(full)
            if not present:
                problems.append(f"entry {entry} names the missing blob {blob}")
    finally:
        db.close()
    return problems


def entry_ids(data_dir):
    db = sqlite3.connect(f"file:{os.path.join(data_dir, 'history.sqlite')}?mode=ro", uri=True,
                         timeout=10)
    try:
        return {row[0] for row in db.execute("SELECT id FROM items")}
    finally:
        db.close()


def referenced_blobs(data_dir):
    db = sqlite3.connect(f"file:{os.path.join(data_dir, 'history.sqlite')}?mode=ro", uri=True,
                         timeout=10)
    try:
        return {row[0] for row in
                db.execute("SELECT blob_path FROM items WHERE blob_path IS NOT NULL")}
    finally:
        db.close()


def orphaned_blobs(data_dir):
    """Files below the blob folder that no entry names, and kept-copy folders no entry owns."""
    root = os.path.join(data_dir, "blobs")
    if not os.path.isdir(root):
        return []
    keeping = referenced_blobs(data_dir)
    orphans = []
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        if relative == "files":
            orphans += [f"files/{name}" for name in subfolders if f"files/{name}" not in keeping]
            orphans += [f"files/{name}" for name in files]
            subfolders.clear()
            continue
        for name in files:
            key = name if relative == "." else f"{relative}/{name}"
            if key not in keeping:
                orphans.append(key)
    return orphans
