"""Measures the panel (bench/panel_bench.cpp) in the real application on the X11 backend, in a
private Xvfb session with openbox and no compositor, on generated histories (100,000 entries
unless HM_PANEL_ENTRIES lists other sizes, comma-separated: "10000,100000,1000000"; the
benchmark adds a 50 MB text for its own phase)."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Session  # noqa: E402

MAKE_HISTORY = os.environ["HM_MAKE_HISTORY"]
PANEL_BENCH = os.environ["HM_PANEL_BENCH"]
SIZES = [int(n) for n in os.environ.get("HM_PANEL_ENTRIES", "100000").split(",") if n.strip()]


def main():
    for entries in SIZES:
        print(f"== {entries} entries", flush=True)
        status = measure(entries)
        if status != 0:
            return status
    return 0


def measure(entries):
    source = subprocess.run([MAKE_HISTORY, str(entries)], check=True, capture_output=True,
                            text=True).stdout.strip()
    session = Session()
    try:
        shutil.copytree(source, session.data_dir)
        # Phases to run may be named on the command line; HM_PANEL_WRAP puts a profiler in
        # front ("perf record -g -o /tmp/panel.perf").
        wrap = os.environ.get("HM_PANEL_WRAP", "").split()
        result = subprocess.run(wrap + [PANEL_BENCH, *sys.argv[1:]], env=session.env,
                                capture_output=True, text=True, timeout=1800)
        sys.stdout.write(result.stdout)
        if result.returncode != 0:
            sys.stderr.write(result.stderr[-4000:])
            return result.returncode
        return 0
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
