"""Measures the running application in private sessions: how long a copy takes to reach the
history, the resident memory of the idle application on a large history, how long its GUI
thread stops answering while it records large copies, and how long the panel takes to open on
Wayland. X11 runs under Xvfb with openbox (tests/e2e/harness.py), Wayland under headless sway
(tests/e2e/wayland_harness.py); where a figure is given for both, both are measured in the same
run by the same code.

    measure_app.py            everything
    measure_app.py backends   only the figures measured on both backends (copy to committed row,
                              the 100 MB image's stall) and the panel's opening on Wayland
    measure_app.py stalls     only the GUI-thread stalls on X11 (HM_APP may name another build)"""

import glob
import json
import os
import shutil
import socket
import sqlite3
import statistics
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import APP, CLIP_OWNER, Session, wait_until  # noqa: E402
from test_app import make_png  # noqa: E402
from wayland_harness import APP_ID, WL_OWNER, WaylandSession  # noqa: E402

MAKE_HISTORY = os.environ.get("HM_MAKE_HISTORY", "")
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app_probe.py")


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def summary(samples, unit="ms"):
    samples = sorted(samples)
    return (f"median {statistics.median(samples):.1f} {unit}, "
            f"p90 {samples[int(len(samples) * 0.9)]:.1f} {unit}, "
            f"max {samples[-1]:.1f} {unit} over {len(samples)}")


def resident_kb(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def hand_over(session, top):
    """Files put into a Wayland session's folders belong to the session's user."""
    if getattr(session, "user", None) is None:
        return
    for folder, subfolders, files in os.walk(top):
        os.chown(folder, *session.user)
        for name in files:
            os.chown(os.path.join(folder, name), *session.user)


def generated_history(session, entries):
    source = subprocess.run([MAKE_HISTORY, str(entries)], check=True, capture_output=True,
                            text=True).stdout.strip()
    shutil.copytree(source, session.data_dir)
    hand_over(session, session.data_dir)


def probe(session, *args, **kwargs):
    """Starts app_probe.py as the application's user (a copy in the session's folder, which
    that user can always read)."""
    script, python = PROBE, sys.executable
    if getattr(session, "user", None) is not None:
        with open(PROBE, "rb") as source:
            script = session.write_file("app_probe.py", source.read())
        # This interpreter may live in a home the session's user cannot enter.
        python = shutil.which("python3", path="/usr/bin:/bin") or python
    return session.spawn([python, script, *args], **kwargs)


def app_socket(session):
    # Named after the application id.
    return glob.glob(os.path.join(session.dirs["runtime"], "*.socket"))[0]


# -- the two backends, measured alike ----------------------------------------------------------

class Backend:
    """How a session of one backend is made and how its copying programs are called. `owner`
    is the test owner, which says "ready" once the selection is its; `tool` is the everyday
    command-line copier, as a user or a script runs it."""

    def __init__(self, name, session, owner, tool, tool_name):
        self.name = name
        self.session = session
        self.owner = owner
        self.tool = tool
        self.tool_name = tool_name


X11 = Backend("X11", Session,
              owner=lambda text: ([CLIP_OWNER, "-f", "UTF8_STRING", text], None),
              tool=lambda text: (["xclip", "-selection", "clipboard", "-i"], text.encode()),
              tool_name="xclip")
# The text as an argument: from standard input, wl-copy would guess its type with xdg-mime,
# a cost of that way of calling it, not of the copy.
WAYLAND = Backend("Wayland", WaylandSession,
                  owner=lambda text: ([WL_OWNER, "-f", "text/plain;charset=utf-8", text], None),
                  tool=lambda text: (["wl-copy", text], None),
                  tool_name="wl-copy")


def copy_latency(backend, use_owner, copies=60):
    """Copies `copies` new texts, 50 ms apart, each by a copying program started for it; for
    each, the time from the program's start, and (the test owner only) from the moment it holds
    the selection, to the row readable from history.sqlite (a read-only connection polling every
    0.5 ms). The copiers run directly, as the desktop's user would run them, even where the
    session's own programs go through setpriv."""
    session = backend.session()
    copiers = []
    try:
        session.start_app()
        session.wait_recording()
        db = sqlite3.connect(f"file:{session.data_dir}/history.sqlite?mode=ro", uri=True)
        from_start, from_held = [], []
        for i in range(copies):
            text = f"latency sample {i} {time.time_ns()}"
            argv, data = (backend.owner if use_owner else backend.tool)(text)
            start = time.perf_counter()
            process = subprocess.Popen(
                argv, env=session.env, stdin=subprocess.PIPE if data else subprocess.DEVNULL,
                stdout=subprocess.PIPE if use_owner else subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            copiers.append(process)
            if data:
                process.stdin.write(data)
                process.stdin.close()
            held = None
            if use_owner:
                # A quick reader's request can come before "ready" (said after a round trip).
                line = b""
                while not line.startswith(b"ready"):
                    line = process.stdout.readline()
                    if not line:
                        raise RuntimeError(f"{argv[0]} did not take the clipboard")
                held = time.perf_counter()
            polls = 0
            while not db.execute("SELECT 1 FROM items WHERE preview = ?", (text,)).fetchone():
                polls += 1
                if polls % 200 == 0 and session.app.poll() is not None:
                    raise RuntimeError(f"the application ended: {session.app_output()[-2000:]}")
                if time.perf_counter() - start > 5:
                    raise RuntimeError(f"copy {i} by {argv[0]} not recorded in 5 s")
                time.sleep(0.0005)
            end = time.perf_counter()
            from_start.append((end - start) * 1000)
            if held is not None:
                from_held.append((end - held) * 1000)
            # Superseded copiers end by themselves; reap them as they go.
            copiers = [p for p in copiers if p.poll() is None]
            time.sleep(0.05)
        db.close()
        return from_start, from_held
    finally:
        for process in copiers:
            if process.poll() is None:
                process.terminate()
            process.wait()
            if process.stdout:
                process.stdout.close()
        session.close()


def copy_latencies(backends):
    for backend in backends:
        from_start, from_held = copy_latency(backend, use_owner=True)
        print(f"{backend.name}: copy to committed row from the test owner's start: "
              f"{summary(from_start)} copies", flush=True)
        print(f"{backend.name}: copy to committed row from the selection held: "
              f"{summary(from_held)} copies", flush=True)
        from_start, _ = copy_latency(backend, use_owner=False)
        print(f"{backend.name}: copy to committed row from {backend.tool_name}'s start: "
              f"{summary(from_start)} copies", flush=True)


# -- GUI-thread stalls -------------------------------------------------------------------------

class Pinger:
    """The GUI thread answers the single-instance socket, so the slowest answer is the longest
    the GUI thread stopped turning. On a shared machine part of an answer is waiting for a CPU;
    the run-queue waits are recorded with each answer, so that what the application itself cost
    can be told apart."""

    def __init__(self, session):
        pid = session.app.pid
        # The display server (Xvfb or sway) is the session's first process.
        server = session.processes[0].pid
        self.process = probe(session, "ping", app_socket(session),
                             f"/proc/{pid}/task/{pid}/schedstat",
                             f"/proc/{server}/task/{server}/schedstat",
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop(self):
        out, _ = self.process.communicate("")
        return [tuple(float(v) for v in line.split()) for line in out.splitlines() if line]


def stall_while(name, copy, preview, during=None, backend=X11):
    """Starts a fresh application, pings it while `copy(session)` is recorded (`during(session)`
    runs meanwhile), and prints the slowest answer."""
    session = backend.session()
    try:
        session.start_app()
        session.wait_recording()
        prepare = getattr(copy, "prepare", None)
        if prepare:
            prepare(session)
        # The first request opens the settings window, built on first use (on Wayland Qt also
        # loads its shell's plug-ins then): a cost of the probe, paid before the measured copy.
        warm_up = Pinger(session)
        time.sleep(1.0)
        if not warm_up.stop():
            raise RuntimeError(f"no answer from the application before {name}")
        pinger = Pinger(session)
        time.sleep(0.3)
        owner = copy(session)
        if during:
            during(session)
        wait_until(lambda: session.app.poll() is not None or any(
            e.get("preview", "").startswith(preview) for e in session.history()),
                   timeout=180, interval=0.05, what=name)
        if session.app.poll() is not None:
            raise RuntimeError(f"the application ended during {name}: "
                               f"exit status {session.app.returncode}")
        time.sleep(0.2)
        times = sorted(pinger.stop())
        if owner:
            owner.terminate()
    finally:
        session.close()
    if not times:
        raise RuntimeError(f"no answer from the application during {name}")
    own = sorted(t[1] for t in times)
    slowest_own = max(times, key=lambda t: t[1])
    print(f"{backend.name}: GUI-thread answer during {name}: longest {times[-1][0]:.1f} ms "
          f"({max(own):.1f} ms without run-queue waits; the display server waited "
          f"{slowest_own[2]:.1f} ms for a CPU during that answer), "
          f"median {times[len(times) // 2][0]:.2f} ms over {len(times)} requests", flush=True)


def offered_file(name, data, *owner_args):
    """A copy by the test owner of a file written before the pinging starts (making it takes
    the measuring script seconds)."""
    def copy(session):
        return session.own_clipboard(*owner_args[:2], "@" + os.path.join(session.root, name),
                                     *owner_args[2:])

    def prepare(session):
        path = os.path.join(session.root, name)
        with open(path, "wb") as out:
            out.write(data())
        hand_over(session, path)
    copy.prepare = prepare
    return copy


def huge_image():
    return make_png(5800, 5800, 3)  # about 100 MB


def image_stall(backend):
    # X11 sends it by INCR in 1 MB chunks; on Wayland it goes through a pipe as it is.
    args = ("-f", "image/png", "--chunk", "1048576") if backend is X11 else ("-f", "image/png")
    stall_while("100 MB image", offered_file("huge.png", huge_image, *args),
                "Image 5800\u00d75800", backend=backend)


def gui_stalls():
    """The longest answer of the GUI thread while a 100 MB image, a 50 MB text, and a copy made
    while another connection holds the history's write lock for 1.5 s are recorded."""
    image_stall(X11)
    stall_while("50 MB text",
                offered_file("big.txt", lambda: ("0123456789abcdefghij" * 2_500_000).encode(),
                             "-f", "UTF8_STRING", "--chunk", "262144"),
                "0123456789abcdefghij")

    blocker = {}

    def locked_copy(session):
        blocker["db"] = sqlite3.connect(os.path.join(session.data_dir, "history.sqlite"),
                                        isolation_level=None, timeout=10)
        blocker["db"].execute("BEGIN IMMEDIATE")
        session.copy_text("copied while locked")

    def hold_then_commit(session):
        time.sleep(1.5)
        blocker["db"].execute("COMMIT")
        blocker["db"].close()

    stall_while("a copy while another process holds a write transaction for 1.5 s",
                locked_copy, "copied while locked", hold_then_commit)


# -- the panel on Wayland ----------------------------------------------------------------------

class SwayWindowEvents:
    """The compositor's window events as they arrive, each with the CLOCK_MONOTONIC time it was
    read: "new" when a window is mapped (its first frame committed), "focus", "close"."""

    MAGIC = b"i3-ipc"
    SUBSCRIBE = 2

    def __init__(self, path):
        self.peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.peer.connect(path)
        payload = b'["window"]'
        self.peer.sendall(self.MAGIC + struct.pack("=II", len(payload), self.SUBSCRIBE) +
                          payload)
        _, reply = self._read()
        if not json.loads(reply).get("success"):
            raise RuntimeError(f"sway refused the subscription: {reply!r}")
        self.events = []
        self.changed = threading.Condition()
        threading.Thread(target=self._collect, daemon=True).start()

    def _exactly(self, size):
        data = b""
        while len(data) < size:
            part = self.peer.recv(size - len(data))
            if not part:
                raise EOFError
            data += part
        return data

    def _read(self):
        header = self._exactly(len(self.MAGIC) + 8)
        arrived = now_ns()
        length, _ = struct.unpack("=II", header[len(self.MAGIC):])
        return arrived, self._exactly(length)

    def _collect(self):
        try:
            while True:
                arrived, payload = self._read()
                event = json.loads(payload)
                with self.changed:
                    self.events.append((arrived, event.get("change"),
                                        event.get("container", {}).get("app_id")))
                    self.changed.notify_all()
        except (EOFError, OSError):
            pass

    def mark(self):
        with self.changed:
            return len(self.events)

    def wait(self, change, app_id, since, app, timeout=15.0):
        """The time of the first `change` of `app_id`'s window after event number `since`."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for arrived, seen, seen_id in self.events[since:]:
                    if seen == change and seen_id == app_id:
                        return arrived
                if app.poll() is not None:
                    raise RuntimeError(f"the application ended waiting for {change}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"no {change} event of {app_id} in {timeout:.0f} s")
                self.changed.wait(min(left, 0.1))

    def close(self):
        self.peer.close()


def panel_open(entries=100_000, openings=20):
    """Opens the panel on Wayland `openings` times each way: the toggle request sent over the
    single-instance socket, and `hollowmere --toggle` started, as a compositor key binding
    does; the clock runs from the request (the command's start) to the compositor mapping the
    panel's window, that is to its first frame committed. The panel is closed (and its window
    gone) between openings; one opening before them is left out (first layout, fonts)."""
    session = WAYLAND.session()
    try:
        generated_history(session, entries)
        session.start_app()
        session.wait_recording()
        events = SwayWindowEvents(session.env["SWAYSOCK"])
        toggler = probe(session, "toggle", app_socket(session), session._reachable([APP])[0],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        schedstat = f"/proc/{session.app.pid}/task/{session.app.pid}/schedstat"

        def queued_ms():
            with open(schedstat) as stat:
                return int(stat.read().split()[1]) / 1e6

        def toggle(how, change):
            since = events.mark()
            queued = queued_ms()
            toggler.stdin.write(how + "\n")
            toggler.stdin.flush()
            started = int(toggler.stdout.readline())
            if toggler.stdout.readline().strip() != "ok":
                raise RuntimeError(f"the toggle request ({how}) failed")
            shown = events.wait(change, APP_ID, since, session.app)
            # How long the GUI thread waited for a CPU meanwhile (read a little late: an
            # upper bound).
            queued = queued_ms() - queued
            focused = events.wait("focus", APP_ID, since, session.app) if change == "new" \
                else None
            return started, shown, focused, queued

        results = {}
        toggle("socket", "new")
        toggle("socket", "close")
        for how in ("socket", "command"):
            mapped, focused, own = [], [], []
            for _ in range(openings):
                time.sleep(0.2)
                started, shown, focus, queued = toggle(how, "new")
                mapped.append((shown - started) / 1e6)
                own.append(mapped[-1] - queued)
                focused.append((focus - started) / 1e6)
                time.sleep(0.2)
                toggle("socket", "close")
            results[how] = mapped, focused, own
        toggler.stdin.close()
        toggler.wait(timeout=30)
        events.close()
    finally:
        session.close()
    for how, label in (("socket", "toggle request over the socket"),
                       ("command", "`hollowmere --toggle` started")):
        mapped, focused, own = results[how]
        print(f"Wayland: panel open ({entries} entries), {label} to the window mapped: "
              f"{summary(mapped)} openings; without the GUI thread's run-queue waits: "
              f"{summary(own)}; to the window focused: median "
              f"{statistics.median(focused):.1f} ms", flush=True)


def idle_memory(entries):
    session = Session()
    try:
        generated_history(session, entries)
        app = session.start_app()
        session.wait_recording()
        for i in range(20):
            session.copy_text(f"warm-up copy {i}")
        session.wait_entry("warm-up copy 19")
        time.sleep(10)
        return resident_kb(app.pid), resident_kb(app.pid, "VmHWM")
    finally:
        session.close()


def across_backends():
    copy_latencies((X11, WAYLAND))
    image_stall(WAYLAND)
    panel_open()


if __name__ == "__main__":
    if sys.argv[1:] == ["stalls"]:
        gui_stalls()
        sys.exit(0)
    if sys.argv[1:] == ["backends"]:
        image_stall(X11)
        across_backends()
        sys.exit(0)
    if sys.argv[1:]:
        sys.exit(__doc__)
    gui_stalls()
    across_backends()
    for entries in (0, 100_000):
        if entries == 0:
            session = Session()
            try:
                app = session.start_app()
                session.wait_recording()
                time.sleep(10)
                rss, peak = resident_kb(app.pid), resident_kb(app.pid, "VmHWM")
            finally:
                session.close()
        else:
            rss, peak = idle_memory(entries)
        print(f"idle resident memory with {entries} entries: {rss / 1024:.1f} MB "
              f"(peak {peak / 1024:.1f} MB)")
