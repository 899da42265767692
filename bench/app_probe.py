"""Requests to the running application over its single-instance socket, made from a process of
the application's own user (the application refuses anyone else's). Uses the standard library
only, so that a copy of it runs wherever the measuring script puts it.

    app_probe.py ping SOCKET SCHEDSTAT [SERVER_SCHEDSTAT]
        asks the application to show itself, again and again, until standard input closes;
        then prints one line per answer: the answer time in ms, that time without the
        run-queue waits of the application's GUI thread (SCHEDSTAT) and of this process, and
        how long the display server (SERVER_SCHEDSTAT) waited for a CPU meanwhile
    app_probe.py toggle SOCKET PROGRAM
        for each line read: "socket" sends the toggle request itself, "command" runs
        `PROGRAM --toggle`; before either it prints the CLOCK_MONOTONIC time in ns, so that the
        measuring process (another user) can start its clock at the same instant"""

import socket
import subprocess
import sys
import threading
import time


def request(socket_path, line, timeout=30):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
        peer.settimeout(timeout)
        peer.connect(socket_path)
        peer.sendall(line)
        return peer.recv(16) == b"ok\n"


def ping(socket_path, schedstat, server=None):
    def waited(path):
        if not path:
            return 0.0
        with open(path) as stat:
            return int(stat.read().split()[1]) / 1e6

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    results = []
    while not done.is_set():
        start = time.perf_counter()
        try:
            before = waited(schedstat) + waited("/proc/thread-self/schedstat")
            server_before = waited(server)
            if not request(socket_path, b"reopen\n"):
                break
            queued = waited(schedstat) + waited("/proc/thread-self/schedstat") - before
            server_queued = waited(server) - server_before
        except OSError:
            break  # the application is gone; the caller notices
        answer = (time.perf_counter() - start) * 1000
        results.append(f"{answer} {answer - queued} {server_queued}")
        time.sleep(0.002)
    print("\n".join(results), flush=True)


def toggle(socket_path, program):
    for line in sys.stdin:
        how = line.strip()
        print(time.clock_gettime_ns(time.CLOCK_MONOTONIC), flush=True)
        if how == "socket":
            ok = request(socket_path, b"toggle\n")
        else:
            ok = subprocess.run([program, "--toggle"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0
        print("ok" if ok else "failed", flush=True)


if __name__ == "__main__":
    if sys.argv[1:2] == ["ping"] and len(sys.argv) in (4, 5):
        ping(*sys.argv[2:5])
    elif sys.argv[1:2] == ["toggle"] and len(sys.argv) == 4:
        toggle(*sys.argv[2:4])
    else:
        sys.exit(__doc__)
