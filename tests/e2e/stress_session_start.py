"""Starts and stops many end-to-end sessions side by side, as parallel test runs do, and
reports how many failed, how many needed another try and how long a start took. Run by hand
(not part of the test suite), from the build directory:

    HM_WM_READY=tests/e2e/hm-wm-ready \\
        python3 ../tests/e2e/stress_session_start.py --starts 100 --parallel 2
    HM_WM_READY=tests/e2e/hm-wm-ready HM_APP=app/hollowmere HM_CLI=cli/hollowmere-cli \\
        python3 ../tests/e2e/stress_session_start.py --with-app

Exits with status 1 when any start failed."""

import argparse
import concurrent.futures
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402


def one_start(with_app):
    began = time.monotonic()
    try:
        session = harness.Session()
    except Exception as error:  # noqa: BLE001 - every failure is counted and shown
        return time.monotonic() - began, None, f"{type(error).__name__}: {error}"
    try:
        elapsed = time.monotonic() - began
        if with_app:
            session.start_app()
            session.wait_recording()
        return elapsed, session.start_attempts, None
    except Exception as error:  # noqa: BLE001
        return time.monotonic() - began, session.start_attempts, f"{type(error).__name__}: {error}"
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--starts", type=int, default=100)
    parser.add_argument("--parallel", type=int, default=2)
    parser.add_argument("--with-app", action="store_true",
                        help="also start the application (HM_APP, HM_CLI) and wait until it records")
    options = parser.parse_args()

    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(options.parallel) as pool:
        results = list(pool.map(lambda _: one_start(options.with_app), range(options.starts)))
    failed = [error for _, _, error in results if error]
    retried = [attempts for _, attempts, _ in results if attempts and attempts > 1]
    times = sorted(elapsed for elapsed, _, error in results if not error)
    print(f"{options.starts} session starts, {options.parallel} at a time, "
          f"in {time.monotonic() - began:.0f} s: {len(failed)} failed, "
          f"{len(retried)} needed another try (attempts: {sorted(retried)})")
    if times:
        print(f"start time: median {statistics.median(times):.2f} s, "
              f"90th percentile {times[int(len(times) * 0.9)]:.2f} s, max {times[-1]:.2f} s")
    if os.path.exists("/proc/loadavg"):
        with open("/proc/loadavg") as load:
            print("load average at the end:", " ".join(load.read().split()[:3]))
    for error in failed:
        print("---", error)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
