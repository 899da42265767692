"""Measures the panel (bench/panel_bench.cpp) in the real application on the X11 backend, in a
private Xvfb session with openbox and no compositor, on a generated 100,000-entry history (the
benchmark adds a 50 MB text for its own phase)."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from harness import Session  # noqa: E402

MAKE_HISTORY = os.environ["HM_MAKE_HISTORY"]
PANEL_BENCH = os.environ["HM_PANEL_BENCH"]
ENTRIES = int(os.environ.get("HM_PANEL_ENTRIES", "100000"))


def main():
    source = subprocess.run([MAKE_HISTORY, str(ENTRIES)], check=True, capture_output=True,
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
