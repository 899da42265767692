"""Hostile clipboard owners: endless transfers, absurd type lists, owners that never answer or
answer with the wrong property types, invalid UTF-8, a 1 GB HTML form, a PNG that claims
100,000 x 100,000 pixels, a list of 100,000 files. None may crash or freeze the application or
let its memory grow without bound, and the next normal copy is recorded.

Each test prints the application's peak resident memory (VmHWM) before and after the attack."""

import os
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import CLIP_OWNER, DEBUG_LOG, Session  # noqa: E402
from test_capture import Lines  # noqa: E402

# The peak resident memory an attack may add. The largest form read in whole is a 50 MiB text; a
# list of 100,000 files costs about 100 MiB. Under the address sanitizer every allocation carries
# guard zones and freed memory is held back a while, so the same work takes three to five times
# as much; HM_SANITIZED says the build is one.
MEMORY_BOUND_MIB = 1200 if os.environ.get("HM_SANITIZED") == "1" else 400


def png_claiming(width, height):
    """A PNG whose header claims width x height pixels, followed by a few rows of data."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = zlib.compress(b"\0" + b"\x80" * 3 * 1000, 9) * 4
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", rows) + chunk(b"IEND", b""))


class HostileOwnerTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        s = self.session
        s.start_app(DEBUG_LOG)
        s.wait_recording()
        self.baseline = s.peak_memory_kib()

    def write(self, name, data):
        path = os.path.join(self.session.root, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def attack(self, *args):
        """Takes the clipboard with a hostile owner and waits until the application has dealt
        with that copy; answers the owner."""
        s = self.session
        before = s.changes_dealt_with()
        owner = Lines(s.spawn([CLIP_OWNER, "--stay", *args], stdout=subprocess.PIPE))
        owner.expect("ready")
        s.wait_until(lambda: s.changes_dealt_with() > before, timeout=60,
                     what="the hostile copy dealt with")
        return owner

    def tearDown(self):
        # Whatever the attack did, the application lives on, records the next copy and has kept
        # its memory bounded.
        s = self.session
        if s.app.poll() is not None:
            return  # the waits above have reported it
        s.copy_text("the next normal copy")
        s.wait_entry("the next normal copy")
        peak = s.peak_memory_kib()
        print(f"\n[ memory ] {self._testMethodName}: peak {peak // 1024} MiB, "
              f"{self.baseline // 1024} MiB before the attack", file=sys.stderr)
        self.assertLess((peak - self.baseline) // 1024, MEMORY_BOUND_MIB)

    def test_endless_incr_data_is_cut_off_at_the_size_limit(self):
        owner = self.attack("--endless", "UTF8_STRING", "--chunk", "1048576")
        self.assertEqual(owner.expect("abandoned", "finished"), "abandoned UTF8_STRING")
        self.assertEqual(self.session.history(), [])

    def test_a_list_of_100000_types(self):
        self.attack("--junk-targets", "100000", "-f", "UTF8_STRING", "beside 100000 types")
        self.session.wait_entry("beside 100000 types")

    def test_a_type_that_never_answers(self):
        self.attack("--hang", "UTF8_STRING", "-f", "UTF8_STRING", "never answered")
        self.assertIsNone(self.session.find("never answered"))

    def test_wrong_property_types(self):
        html = self.write("page.html", b"<p>" + b"wrong types " * 20000 + b"</p>")
        self.attack("--wrong-types", "--chunk", "65536", "-f", "UTF8_STRING", "wrong types",
                    "-f", "text/html", "@" + html)

    def test_invalid_utf8_is_recorded_as_valid_text(self):
        s = self.session
        text = self.write("invalid.txt", b"valid start \xff\xfe \xc3\x28 \xed\xa0\x80 \xe2\x82 end\0")
        self.attack("-f", "UTF8_STRING", "@" + text)
        entry = s.wait_until(lambda: next((e for e in s.history()
                                           if e["preview"].startswith("valid start")), None),
                             what="the entry")
        stored = s.cli("get", str(entry["id"])).stdout.decode("utf-8")  # strict: valid UTF-8
        self.assertTrue(stored.startswith("valid start \ufffd"), stored)
        self.assertTrue(stored.endswith(" end"), stored)

    def test_an_html_form_of_1_gb_is_left_out(self):
        owner = self.attack("-f", "UTF8_STRING", "text whose HTML is 1 GB",
                            "--endless", "text/html", "--announce", "1000000000")
        entry = self.session.wait_entry("text whose HTML is 1 GB")
        self.assertEqual(owner.expect("abandoned", "finished"), "abandoned text/html")
        html = self.session.cli("get", "--html", str(entry["id"]), check=False)
        self.assertEqual(html.stdout, b"")

    def test_a_png_claiming_100000_by_100000_pixels(self):
        self.attack("-f", "image/png", "@" + self.write("huge.png", png_claiming(100000, 100000)))

    def test_a_list_of_100000_files(self):
        urls = "".join(f"file:///nonexistent/folder/file-{i}.txt\r\n" for i in range(100000))
        self.attack("-f", "text/uri-list", "@" + self.write("files.txt", urls.encode()))
        self.session.wait_entry("file-0.txt + 99999 more")


if __name__ == "__main__":
    unittest.main()
