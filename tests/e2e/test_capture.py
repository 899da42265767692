"""End-to-end tests of the capture path against real clipboard owners under a private Xvfb:
owners that clear the clipboard, vanish or offer GTK's text forms, and a large copy superseded
while it is read."""

import os
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CLIP_OWNER, Session, wait_until  # noqa: E402


class Lines:
    """The lines a helper prints, read as they come."""

    def __init__(self, process):
        self.process = process
        self.buffer = b""

    def next(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no line from {self.process.args[0]} in {timeout} s")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 4096)
                if not chunk:
                    raise AssertionError(f"{self.process.args[0]} exited "
                                         f"({self.process.wait()}) before its next line")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def expect(self, *prefixes, timeout=30.0):
        """The next line that starts with one of `prefixes`; other report lines are passed."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(max(deadline - time.monotonic(), 0.01))
            if line.startswith(prefixes):
                return line


class CaptureTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def start(self):
        self.session.start_app()
        self.session.wait_recording()

    def helper(self, *args):
        return Lines(self.session.spawn([CLIP_OWNER, *args], stdout=subprocess.PIPE))

    def owner(self, *args):
        """A clipboard owner; answers it and its window, once it owns the clipboard."""
        owner = self.helper(*args)
        return owner, owner.expect("ready").split()[1]

    def test_a_cleared_clipboard_stays_empty(self):
        s = self.session
        self.start()
        watcher = self.helper("--watch")
        watcher.expect("watching")
        # A password manager that stays running after it cleared its secret.
        _, manager = self.owner("--stay", "-f", "UTF8_STRING", "copied password")
        s.wait_entry("copied password")
        self.assertEqual(s.run([CLIP_OWNER, "--clear"]).stdout, b"cleared\n")

        # Changes are dealt with in order: once the next copy is recorded, the clear has been.
        _, sync = self.owner("-f", "UTF8_STRING", "sync point")
        s.wait_entry("sync point")
        self.assertEqual(s.clipboard_text(), b"sync point")
        changes = []
        while not changes or not changes[-1].startswith(f"owner {sync} "):
            changes.append(watcher.expect("owner "))
        start = changes.index(f"owner {manager} 0")
        self.assertEqual(changes[start + 1:], ["owner 0x0 0", f"owner {sync} 0"],
                         "nobody took the clipboard between the clear and the next copy")

    def test_a_copy_outlives_the_window_that_held_it(self):
        s = self.session
        self.start()
        owner, _ = self.owner("--stay", "-f", "UTF8_STRING", "kept after the window")
        s.wait_entry("kept after the window")
        owner.process.send_signal(signal.SIGUSR1)
        owner.expect("destroyed")
        wait_until(lambda: s.clipboard_text() == b"kept after the window",
                   what="the content offered again")
        self.assertIsNone(owner.process.poll(), "the owner runs on")

    def test_gtk_text_keeps_its_line_feeds(self):
        s = self.session
        self.start()
        # GTK offers CRLF in its text/plain forms and the text as it is in UTF8_STRING.
        self.owner("-f", "text/plain;charset=utf-8", "alpha\r\nbeta\r\n",
                   "-f", "text/plain", "alpha\r\nbeta\r\n", "-f", "UTF8_STRING", "alpha\nbeta\n")
        entry = s.wait_entry("alpha beta")
        self.assertEqual(s.cli("get", str(entry["id"])).stdout, b"alpha\nbeta\n")
        # The same text from a terminal is the same entry.
        s.copy_text("alpha\nbeta\n")
        wait_until(lambda: s.history()[0]["copyCount"] == 2, what="the entry touched")
        self.assertEqual(len(s.history()), 1)

    def test_a_superseded_large_copy_is_abandoned_at_once(self):
        s = self.session
        self.start()
        path = os.path.join(s.root, "large.txt")
        with open(path, "wb") as out:
            out.write(b"0123456789abcdef" * 1_900_000)  # 30 MB
        # A slow owner: read to the end, the transfer would take about half a minute.
        owner, _ = self.owner("--stay", "--chunk", "65536", "--chunk-delay", "50",
                              "-f", "UTF8_STRING", "@" + path)
        owner.expect("incr UTF8_STRING")
        s.copy_text("copied right after")
        s.wait_entry("copied right after", timeout=60)
        self.assertEqual(owner.expect("abandoned", "finished", timeout=60),
                         "abandoned UTF8_STRING")
        self.assertEqual([e["preview"] for e in s.history()], ["copied right after"])

    def stop_app(self, number, timeout=60.0):
        """Sends the application `number` and answers its exit status once it has ended."""
        s = self.session
        s.app.send_signal(number)
        try:
            code = s.app.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the application did not end {timeout} s after the signal")
        s.watched.remove(s.app_watch)
        return code

    def test_a_copied_named_pipe_stops_neither_capture_nor_quitting(self):
        s = self.session
        self.start()
        pipe = os.path.join(s.root, "pipe")
        os.mkfifo(pipe)
        s.copy_text("file://" + pipe + "\n", target="text/uri-list")
        s.copy_text("copied after the pipe")
        s.wait_entry("copied after the pipe", timeout=60)
        self.assertEqual(len(s.history()), 2, "the pipe is recorded too")
        self.assertEqual(self.stop_app(signal.SIGTERM), 0)

    def test_a_large_copy_in_flight_at_sigterm_is_kept(self):
        s = self.session
        self.start()
        text = b"kept at quit " + b"0123456789abcdef" * 1_900_000  # 30 MB
        path = os.path.join(s.root, "large.txt")
        with open(path, "wb") as out:
            out.write(text)
        owner, _ = self.owner("--stay", "--chunk", "1048576", "-f", "UTF8_STRING", "@" + path)
        owner.expect("incr UTF8_STRING")
        self.assertEqual(self.stop_app(signal.SIGTERM), 0)
        [entry] = s.history()
        self.assertEqual(s.cli("get", str(entry["id"])).stdout, text)
        self.assertIn("quit: SIGTERM received", s.app_output())


if __name__ == "__main__":
    unittest.main()
