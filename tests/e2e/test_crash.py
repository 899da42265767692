"""The real application killed with SIGKILL at random moments of a storm of copies (texts,
images, file lists with kept copies), many times over. After every kill the history must be
whole, the sweep of the next start must leave no orphaned blob, and every capture the
application logged as committed must be there.

HM_CRASH_KILLS sets the number of kills (a few by default; `make soak` runs 200), HM_CRASH_SEED
the random seed."""

import os
import random
import re
import select
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (CLIP_OWNER, Session, entry_ids, history_problems,  # noqa: E402
                     orphaned_blobs)
from test_app import make_png  # noqa: E402


def file_url(path):
    return "file://" + path.replace("%", "%25").replace(" ", "%20")


class Storm(threading.Thread):
    """Takes the clipboard again and again with new contents, each from a fresh owner process
    (the one before exits when it loses the clipboard), until stopped."""

    def __init__(self, session, sources, rng, name):
        super().__init__(daemon=True)
        self.session = session
        self.sources = sources
        self.rng = rng
        self.name_ = name
        self.stopping = threading.Event()
        self.owners = []
        self.copies = 0
        self.failure = None

    def contents(self, n):
        pick = self.rng.random()
        if pick < 0.6:
            return ["-f", "UTF8_STRING", f"storm {self.name_}.{n} {self.rng.random():.12f}"]
        if pick < 0.75:
            path = os.path.join(self.sources, f"image-{self.name_}-{n}.png")
            with open(path, "wb") as out:
                out.write(make_png(24 + self.rng.randrange(60), 24 + self.rng.randrange(60),
                                   seed=self.rng.randrange(1 << 30)))
            return ["-f", "image/png", "@" + path]
        # Mostly the same few lists, each copy replacing the entry's kept copy; now and then a
        # new list, a new entry with a copy of its own.
        lists = [["album"], ["docs", "single.txt"], ["single.txt"]]
        chosen = self.rng.choice(lists)
        if self.rng.random() < 0.25:
            extra = f"extra-{self.name_}-{n}.txt"
            with open(os.path.join(self.sources, extra), "w") as out:
                out.write(f"extra {n}\n")
            chosen = ["album", extra]
        urls = "".join(file_url(os.path.join(self.sources, name)) + "\r\n" for name in chosen)
        return ["-f", "text/uri-list", urls]

    def run(self):
        try:
            n = 0
            while not self.stopping.is_set():
                n += 1
                owner = subprocess.Popen([CLIP_OWNER, *self.contents(n)], env=self.session.env,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                self.owners.append(owner)
                # Ready once it owns the clipboard; one that lost a race exits instead.
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not self.stopping.is_set():
                    ready, _, _ = select.select([owner.stdout], [], [], 0.1)
                    if ready:
                        owner.stdout.readline()
                        break
                self.copies += 1
                for done in [o for o in self.owners if o.poll() is not None]:
                    done.stdout.close()
                    self.owners.remove(done)
                self.stopping.wait(self.rng.uniform(0.01, 0.1))
        except Exception as error:  # reported by the test
            self.failure = error

    def stop(self):
        self.stopping.set()
        self.join()
        for owner in self.owners:
            owner.kill()
            owner.wait()
            owner.stdout.close()
        if self.failure:
            raise self.failure


class CrashTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def make_sources(self):
        sources = os.path.join(self.session.root, "sources")
        for folder, count in (("album", 40), ("docs", 20)):
            os.makedirs(os.path.join(sources, folder))
            for i in range(count):
                with open(os.path.join(sources, folder, f"part {i}.txt"), "wb") as out:
                    out.write(bytes([65 + i % 26]) * 2000)
        with open(os.path.join(sources, "single.txt"), "w") as out:
            out.write("a single file\n")
        return sources

    def wait_capture_logged(self, timeout=60.0):
        s = self.session
        s.wait_until(lambda: s.captured_ids(), timeout=timeout,
                     what="the application to log a capture")

    def test_the_application_survives_being_killed_in_a_copy_storm(self):
        s = self.session
        kills = int(os.environ.get("HM_CRASH_KILLS", "3"))
        seed = int(os.environ.get("HM_CRASH_SEED", "20240615"))
        rng = random.Random(seed)
        os.makedirs(os.path.dirname(s.config_file))
        with open(s.config_file, "w") as conf:
            conf.write("[General]\nkeepFileCopies=true\n")
        sources = self.make_sources()

        committed = set()
        figures = {"copies": 0, "at start": 0, "swept": 0, "kills leaving orphans": 0,
                   "most orphans": 0, "copies orphaned": 0, "images orphaned": 0,
                   "committed unlogged": 0}
        for k in range(kills):
            context = f"kill {k + 1} of {kills} (seed {seed})"
            storm = Storm(s, sources, rng, str(k))
            s.start_app(log_name=f"app-{k}.log")
            storm.start()
            try:
                if rng.random() < 0.15:
                    # Now and then while it starts: opening, recovering the log, creating.
                    time.sleep(rng.uniform(0.0, 1.0))
                    figures["at start"] += 1
                else:
                    # Otherwise anywhere in the storm, the launch maintenance (2 s in) too.
                    self.wait_capture_logged()
                    time.sleep(rng.uniform(0.0, 2.5))
                self.assertIsNone(s.app.poll(), f"{context}: the application died on its own")
                s.kill_app()
            finally:
                storm.stop()
            figures["copies"] += storm.copies
            logged = set(s.captured_ids())
            committed |= logged

            self.assertEqual(history_problems(s.data_dir), [], context)
            if not os.path.exists(os.path.join(s.data_dir, "history.sqlite")):
                continue
            present = entry_ids(s.data_dir)
            self.assertEqual(sorted(committed - present), [],
                             f"{context}: entries logged as committed are gone")
            # Committed, but killed before it could say so.
            figures["committed unlogged"] += len(present - committed)
            committed |= present
            for orphan in orphaned_blobs(s.data_dir):
                figures["copies orphaned" if orphan.startswith("files/") else
                        "images orphaned"] += 1

            # The sweep the next start runs, here run to its end before anything else.
            swept = s.cli("sweep").stdout.decode()
            removed = int(re.match(r"removed (\d+)", swept).group(1))
            figures["swept"] += removed
            figures["kills leaving orphans"] += removed > 0
            figures["most orphans"] = max(figures["most orphans"], removed)
            self.assertEqual(orphaned_blobs(s.data_dir), [], context)
            self.assertEqual(history_problems(s.data_dir), [], f"{context}, after the sweep")

        entries = len(entry_ids(s.data_dir))
        print(f"\n[ crash ] {kills} kills (seed {seed}), {figures['at start']} of them while "
              f"starting; {figures['copies']} copies offered, {entries} entries at the end, all "
              f"logged as committed before a kill present; {figures['committed unlogged']} "
              f"entries committed but killed before their log line; the sweeps removed "
              f"{figures['swept']} orphans ({figures['copies orphaned']} kept copies, "
              f"{figures['images orphaned']} image files), after "
              f"{figures['kills leaving orphans']} kills, at most {figures['most orphans']} "
              f"after one", file=sys.stderr)

        # The history still records after the last kill.
        s.start_app(log_name="app-last.log")
        s.wait_recording()
        s.copy_text("recorded after the last kill")
        s.wait_entry("recorded after the last kill")


if __name__ == "__main__":
    unittest.main()
