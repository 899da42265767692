"""Measures the running application under a private Xvfb: how long a copy takes to reach the
history (from the moment its owner holds the clipboard to the committed row), and the resident
memory of the idle application on a large history."""

import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Session  # noqa: E402

MAKE_HISTORY = os.environ["HM_MAKE_HISTORY"]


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


if __name__ == "__main__":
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
