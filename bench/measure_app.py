"""Measures the running application under a private Xvfb: how long a copy takes to reach the
history (from the moment its owner holds the clipboard to the committed row), the resident
memory of the idle application on a large history, and how long its GUI thread stops answering
while it records large copies.

    measure_app.py            everything
    measure_app.py stalls     only the GUI-thread stalls (HM_APP may name another build)"""

import glob
import os
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Session, wait_until  # noqa: E402
from test_app import make_png  # noqa: E402

MAKE_HISTORY = os.environ.get("HM_MAKE_HISTORY", "")


def resident_kb(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def copy_latency(copies=60):
    session = Session()
    try:
        session.start_app()
        session.wait_recording()
        db = sqlite3.connect(f"file:{session.data_dir}/history.sqlite?mode=ro", uri=True)
        samples = []
        for i in range(copies):
            text = f"latency sample {i} {time.time_ns()}"
            process = session.spawn([os.environ["HM_CLIP_OWNER"], "-f", "UTF8_STRING", text],
                                    stdout=subprocess.PIPE)
            process.stdout.readline()  # "ready": the clipboard is ours
            start = time.perf_counter()
            while not db.execute("SELECT 1 FROM items WHERE preview = ?", (text,)).fetchone():
                if time.perf_counter() - start > 5:
                    raise RuntimeError("copy not recorded")
                time.sleep(0.0005)
            samples.append((time.perf_counter() - start) * 1000)
            time.sleep(0.05)
        return samples
    finally:
        session.close()


def idle_memory(entries):
    source = subprocess.run([MAKE_HISTORY, str(entries)], check=True, capture_output=True,
                            text=True).stdout.strip()
    session = Session()
    try:
        shutil.copytree(source, session.data_dir)
        app = session.start_app()
        session.wait_recording()
        for i in range(20):
            session.copy_text(f"warm-up copy {i}")
        session.wait_entry("warm-up copy 19")
        time.sleep(10)
        return resident_kb(app.pid), resident_kb(app.pid, "VmHWM")
    finally:
        session.close()


def ping(socket_path, schedstat):
    """Runs in a process of its own (no lock shared with the measuring script): asks the
    application to show itself over its single-instance socket, again and again, until its
    standard input closes; then prints one line per answer: the answer time and that time
    without the run-queue waits of the application's GUI thread and of this process."""
    def waited(path):
        with open(path) as stat:
            return int(stat.read().split()[1]) / 1e6

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    results = []
    while not done.is_set():
        start = time.perf_counter()
        try:
            before = waited(schedstat) + waited("/proc/thread-self/schedstat")
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.settimeout(30)
                peer.connect(socket_path)
                peer.sendall(b"reopen\n")
                if peer.recv(16) != b"ok\n":
                    break
            queued = waited(schedstat) + waited("/proc/thread-self/schedstat") - before
        except OSError:
            break  # the application is gone; the caller notices
        answer = (time.perf_counter() - start) * 1000
        results.append(f"{answer} {answer - queued}")
        time.sleep(0.002)
    print("\n".join(results), flush=True)


class Pinger:
    """The GUI thread answers the single-instance socket, so the slowest answer is the longest
    the GUI thread stopped turning. On a shared machine part of an answer is waiting for a CPU;
    the run-queue waits are recorded with each answer, so that what the application itself cost
    can be told apart."""

    def __init__(self, session):
        pid = session.app.pid
        self.process = subprocess.Popen(
            [sys.executable, __file__, "ping",
             # Named after the application id.
             glob.glob(os.path.join(session.dirs["runtime"], "*.socket"))[0],
             f"/proc/{pid}/task/{pid}/schedstat"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def stop(self):
        out, _ = self.process.communicate("")
        return [tuple(float(v) for v in line.split()) for line in out.splitlines() if line]


def stall_while(name, copy, preview, during=None):
    """Starts a fresh application, pings it while `copy(session)` is recorded (`during(session)`
    runs meanwhile), and prints the slowest answer."""
    session = Session()
    try:
        session.start_app()
        session.wait_recording()
        prepare = getattr(copy, "prepare", None)
        if prepare:
            prepare(session)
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
    own = sorted(t[1] for t in times)
    print(f"GUI-thread answer during {name}: longest {times[-1][0]:.1f} ms "
          f"({max(own):.1f} ms without run-queue waits), "
          f"median {times[len(times) // 2][0]:.2f} ms over {len(times)} requests", flush=True)


def gui_stalls():
    """The longest answer of the GUI thread while a 100 MB image, a 50 MB text, and a copy made
    while another connection holds the history's write lock for 1.5 s are recorded."""
    def write(session, name, data):
        path = os.path.join(session.root, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    # The files are written before the pinging starts: making them takes the measuring script
    # seconds.
    def own(name, data, target, chunk):
        def copy(session):
            return session.own_clipboard("-f", target, "@" + os.path.join(session.root, name),
                                         "--chunk", chunk)
        copy.prepare = lambda session: write(session, name, data())
        return copy

    stall_while("100 MB image",
                own("huge.png", lambda: make_png(5800, 5800, 3), "image/png", "1048576"),
                "Image 5800\u00d75800")
    stall_while("50 MB text",
                own("big.txt", lambda: ("0123456789abcdefghij" * 2_500_000).encode(),
                    "UTF8_STRING", "262144"),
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


if __name__ == "__main__":
    if sys.argv[1:2] == ["ping"]:
        ping(*sys.argv[2:4])
        sys.exit(0)
    if sys.argv[1:] == ["stalls"]:
        gui_stalls()
        sys.exit(0)
    gui_stalls()
    samples = copy_latency()
    samples.sort()
    print(f"copy to committed row: median {statistics.median(samples):.1f} ms, "
          f"p90 {samples[int(len(samples) * 0.9)]:.1f} ms, max {samples[-1]:.1f} ms "
          f"over {len(samples)} copies")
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
