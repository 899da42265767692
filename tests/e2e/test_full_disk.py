"""The history on a small filesystem that fills up: the application says so once, stays
responsive, keeps a whole history, and records again as soon as space is freed.

Mounting the small filesystem (a 4 MB tmpfs) needs root; elsewhere the test is skipped."""

import os
import random
import string
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import CLIP_OWNER, DEBUG_LOG, Session, history_problems  # noqa: E402
from test_app import make_png  # noqa: E402
from test_capture import Lines  # noqa: E402

FULL = "the disk holding the history is full"


def can_mount(target):
    if os.geteuid() != 0:
        return "mounting a small filesystem needs root"
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", target],
                            capture_output=True)
    if result.returncode != 0:
        return "cannot mount a tmpfs here: " + result.stderr.decode(errors="replace").strip()
    return None


class FullDiskTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def copy(self, *args):
        """Copies with a new owner and waits until the application has dealt with the copy."""
        s = self.session
        before = s.changes_dealt_with()
        Lines(s.spawn([CLIP_OWNER, "--stay", *args], stdout=subprocess.PIPE)).expect("ready")
        s.wait_until(lambda: s.changes_dealt_with() > before, timeout=60,
                     what="the copy dealt with")

    def test_a_full_disk_is_reported_once_and_recording_resumes_when_space_is_freed(self):
        s = self.session
        # The whole XDG data folder is the small filesystem: the history and a filler file that
        # is deleted to free space.
        mounted = s.dirs["data"]
        why = can_mount(mounted)
        if why:
            self.skipTest(f"no small filesystem for the history: {why}")
        self.addCleanup(subprocess.run, ["umount", "-l", mounted])
        filler = os.path.join(mounted, "filler")
        with open(filler, "wb") as out:
            out.write(os.urandom(1_500_000))
        os.makedirs(os.path.dirname(s.config_file))
        with open(s.config_file, "w") as conf:
            conf.write("[General]\nkeepFileCopies=true\n")
        folder = os.path.join(s.root, "folder")
        os.makedirs(folder)
        for i in range(20):
            with open(os.path.join(folder, f"part {i}.bin"), "wb") as out:
                out.write(os.urandom(50_000))
        s.start_app(DEBUG_LOG)
        s.wait_recording()

        # Large texts until the history has no room left.
        rng = random.Random(7)
        recorded = 0
        for n in range(60):
            text = f"filling {n} " + "".join(rng.choices(string.ascii_letters, k=150_000))
            path = os.path.join(s.root, "text.txt")
            with open(path, "w") as out:
                out.write(text)
            self.copy("-f", "UTF8_STRING", "@" + path)
            if FULL in s.app_output():
                break
            recorded += 1
        else:
            self.fail("the disk never filled up")
        self.assertGreater(recorded, 0, "something fitted before the disk was full")

        # More copies of every kind while it stays full.
        for args in (["-f", "UTF8_STRING", "while full, a text"],
                     ["-f", "image/png", "@" + self.image()],
                     ["-f", "text/uri-list", f"file://{folder.replace(' ', '%20')}\r\n"],
                     ["-f", "UTF8_STRING", "while full, another text"]):
            self.copy(*args)
            self.assertTrue(s.ask_to_reopen(), "the application answers while the disk is full")
        self.assertEqual(history_problems(s.data_dir), [], "while the disk is full")

        os.remove(filler)
        self.copy("-f", "UTF8_STRING", "after space was freed")
        s.wait_entry("after space was freed")

        log = s.app_output().splitlines()
        full = [line for line in log if FULL in line]
        self.assertEqual(len(full), 1, "\n".join(full))
        after = log[log.index(full[0]) + 1:]
        self.assertEqual([line for line in after if "failed" in line or "error" in line], [],
                         "nothing more is said of the failures while it is full")
        self.assertEqual([line for line in after if "room again" in line],
                         ["app: capture: the history has room again; copies are recorded"])
        self.assertEqual(history_problems(s.data_dir), [])
        leftovers = [name for _, _, names in os.walk(os.path.join(s.data_dir, "blobs"))
                     for name in names if name.startswith(".")]
        self.assertEqual(leftovers, [], "no half-written blob")
        print(f"\n[ full disk ] {recorded} large copies fitted; the log said it once: "
              f"{full[0]}", file=sys.stderr)

    def image(self):
        path = os.path.join(self.session.root, "image.png")
        with open(path, "wb") as out:
            out.write(make_png(300, 300, seed=5))
        return path


if __name__ == "__main__":
    unittest.main()
