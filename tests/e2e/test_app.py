"""End-to-end tests of the application under a private Xvfb session, with real X11 clients
copying and hollowmere-cli reading the history."""

import os
import struct
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, Session  # noqa: E402


def make_png(width, height, seed=0):
    """An RGB PNG of pseudo-random pixels, so it does not compress away."""
    rows = bytearray()
    state = seed * 2654435761 + 1
    row_bytes = width * 3
    for _ in range(height):
        rows.append(0)
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        block = state.to_bytes(8, "little") * (row_bytes // 8 + 1)
        rows += block[:row_bytes]

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 0)) + chunk(b"IEND", b""))


class AppTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def start(self, **env):
        self.session.start_app(env)
        self.session.wait_recording()

    def write(self, name, data):
        path = os.path.join(self.session.root, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_copies_of_every_kind_are_recorded(self):
        s = self.session
        self.start()
        s.copy_text("plain words from xclip\n")
        s.wait_entry("plain words from xclip")

        owner = s.own_clipboard("-f", "text/plain;charset=utf-8", "Bold words",
                                "-f", "text/html", "<b>Bold</b> words")
        entry = s.wait_entry("Bold words")
        self.assertEqual(s.cli("get", "--html", str(entry["id"])).stdout, b"<b>Bold</b> words")
        owner.terminate()

        # 3 MB: only the INCR protocol carries it.
        png = make_png(1024, 1024)
        self.assertGreater(len(png), 3_000_000)
        s.copy_file(self.write("big.png", png), "image/png")
        image = s.wait_entry("Image 1024\u00d71024")
        self.assertEqual(s.cli("get", str(image["id"]), "--out",
                               os.path.join(s.root, "out.png")).returncode, 0)
        with open(os.path.join(s.root, "out.png"), "rb") as stored:
            self.assertEqual(stored.read(), png)

        first = self.write("first file.txt", b"one")
        second = self.write("second.txt", b"two")
        s.copy_text(f"file://{first.replace(' ', '%20')}\r\nfile://{second}\r\n",
                    "text/uri-list")
        files = s.wait_until(lambda: next((e for e in s.history() if e["kind"] == "file"), None),
                             what="the file entry")
        paths = s.cli("get", str(files["id"])).stdout.decode().splitlines()
        self.assertEqual(paths, [first, second])

        kinds = [e["kind"] for e in s.history()]
        self.assertEqual(kinds, ["file", "image", "text", "text"])

    def test_content_present_at_start_is_not_recorded(self):
        s = self.session
        s.copy_text("copied before the start")
        self.start()
        self.assertIsNone(s.find("copied before the start"))
        s.copy_text("copied after the start")
        s.wait_entry("copied after the start")
        self.assertEqual(len(s.history()), 1)

    def test_concealed_copies_and_ignored_applications_are_not_recorded(self):
        s = self.session
        os.makedirs(os.path.join(s.dirs["data"], "applications"))
        with open(os.path.join(s.dirs["data"], "applications", "com.example.Vault.desktop"),
                  "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Vault\nExec=vault\n"
                        "StartupWMClass=VaultWindow\n")
        os.makedirs(os.path.dirname(s.config_file))
        with open(s.config_file, "w") as conf:
            conf.write("[General]\nblacklist=com.example.Vault, org.keepassxc.KeePassXC\n")
        self.start()

        s.own_clipboard("-f", "text/plain;charset=utf-8", "hunter2",
                        "-f", "x-kde-passwordManagerHint", "secret")
        s.own_clipboard("-f", "UTF8_STRING", "from the concealed marker",
                        "-f", "org.nspasteboard.ConcealedType", "")
        s.own_clipboard("--app-id", "org.keepassxc.KeePassXC", "-f", "UTF8_STRING", "from keepassxc")
        s.own_clipboard("--wm-class", "VaultWindow", "-f", "UTF8_STRING", "from the vault")
        s.own_clipboard("--wm-class", "Gedit", "-f", "UTF8_STRING", "from an editor")
        entry = s.wait_entry("from an editor")
        self.assertEqual(entry["source"], "Gedit")
        self.assertEqual([e["preview"] for e in s.history()], ["from an editor"])

    def test_copying_again_moves_the_entry_to_the_top(self):
        s = self.session
        self.start()
        for text in ("alpha", "beta", "alpha"):
            s.copy_text(text)
            s.wait_until(lambda: s.history() and s.history()[0]["preview"] == text,
                         what=f"{text} on top")
        history = s.history()
        self.assertEqual([e["preview"] for e in history], ["alpha", "beta"])
        self.assertEqual(history[0]["copyCount"], 2)

    def test_the_clipboard_survives_its_owner(self):
        s = self.session
        self.start()
        owner = s.own_clipboard("-f", "text/plain;charset=utf-8", "still here",
                                "-f", "text/html", "<i>still</i> here")
        s.wait_entry("still here")
        owner.terminate()
        owner.wait()
        s.wait_until(lambda: s.clipboard_text() == b"still here", what="the content offered again")
        self.assertEqual(s.clipboard_text("text/html"), b"<i>still</i> here")
        self.assertEqual(s.history()[0]["copyCount"], 1, "offered again, not recorded again")

        secret = s.own_clipboard("-f", "UTF8_STRING", "secret",
                                  "-f", "x-kde-passwordManagerHint", "secret")
        s.wait_asked(secret, "TARGETS")  # the application has seen it
        secret.terminate()
        secret.wait()
        s.copy_text("sync point")
        s.wait_entry("sync point")
        self.assertNotIn(b"secret", s.clipboard_text())

    def test_a_hung_owner_costs_only_its_own_copy(self):
        s = self.session
        self.start()
        hung = s.own_clipboard("--hang", "UTF8_STRING", "-f", "UTF8_STRING", "never answered")
        s.wait_asked(hung, "UTF8_STRING")
        s.copy_text("the next copy")
        s.wait_entry("the next copy")
        self.assertIsNone(s.find("never answered"))

    def test_large_copies_neither_freeze_nor_lose_the_next_copy(self):
        s = self.session
        self.start()
        text = ("0123456789abcdefghij" * 2_500_000).encode()  # 50 MB
        big = s.own_clipboard("-f", "UTF8_STRING", "@" + self.write("big.txt", text),
                              "--chunk", "262144")
        # While the transfer runs, the application answers a second start at once.
        s.wait_asked(big, "UTF8_STRING")
        self.assertTrue(s.ask_to_reopen())
        s.copy_text("after the big text")
        s.wait_entry("after the big text", timeout=60)

        image = make_png(5800, 5800, seed=3)  # about 100 MB
        self.assertGreater(len(image), 100_000_000)
        huge = s.own_clipboard("-f", "image/png", "@" + self.write("huge.png", image),
                               "--chunk", "1048576")
        s.wait_asked(huge, "image/png", timeout=60)
        self.assertTrue(s.ask_to_reopen())
        s.wait_entry("Image 5800\u00d75800", timeout=120)
        s.copy_text("after the big image")
        s.wait_entry("after the big image", timeout=60)

    def test_a_second_start_hands_over_and_exits(self):
        s = self.session
        self.start()
        second = s.run([APP], check=False, timeout=30)
        self.assertEqual(second.returncode, 0)
        self.assertIsNone(s.app.poll(), "the first instance keeps running")

    def test_without_a_display_it_says_so(self):
        s = self.session
        env = dict(s.env)
        env.pop("DISPLAY")
        # The reason is found before the application object exists; it is said in the user's
        # language all the same.
        for language, said in (("en", "DISPLAY is not set"), ("de", "DISPLAY ist nicht gesetzt")):
            result = s.run([APP], check=False, env=dict(env, LANGUAGE=language))
            self.assertNotEqual(result.returncode, 0)
            lines = result.stderr.decode().strip().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn(said, lines[0])

    def test_a_history_that_cannot_be_opened_is_reported(self):
        s = self.session
        with open(s.data_dir, "w") as blocker:
            blocker.write("a file where the history folder should be")
        app = s.start_app()
        # The dialog waits for the user; dismiss it like one, once it has the focus.
        def dialog_in_front():
            shown = s.run(["xdotool", "search", "--onlyvisible", "--name", "Hollowmere"],
                          check=False).stdout.split()
            active = s.run(["xdotool", "getactivewindow"], check=False).stdout.strip()
            return active in shown
        s.wait_until(dialog_in_front, timeout=20, what="the error dialog in front")
        s.run(["xdotool", "key", "Return"])
        self.assertNotEqual(app.wait(timeout=20), 0)
        output = s.app_output()
        self.assertIn("Hollowmere can't open its history", output)
        self.assertIn(s.data_dir, output)

    def test_help_and_version_answer_without_starting(self):
        s = self.session
        no_display = {k: v for k, v in s.env.items() if k != "DISPLAY"}
        version = f"hollowmere {os.environ['HM_VERSION']}\n".encode()

        def answers(env):
            for args in (["--help"], ["-h"], ["-platform", "xcb", "--help"]):
                result = s.run([APP, *args], check=False, env=env, timeout=30)
                self.assertEqual(result.returncode, 0, args)
                self.assertTrue(result.stdout.startswith(b"Usage: hollowmere"), result.stdout)
                self.assertIn(b"--version", result.stdout)
            result = s.run([APP, "--version"], check=False, env=env, timeout=30)
            self.assertEqual((result.returncode, result.stdout), (0, version))

        # Without a display, and with one but nothing running: nothing is started or created.
        answers(no_display)
        answers(s.env)
        self.assertEqual(os.listdir(s.dirs["runtime"]), [], "no instance socket")
        self.assertFalse(os.path.exists(s.data_dir), "no history")
        # With an instance running, they answer instead of handing over.
        self.start()
        answers(s.env)
        self.assertIsNone(s.app.poll())


if __name__ == "__main__":
    unittest.main()
