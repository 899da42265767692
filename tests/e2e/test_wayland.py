"""End-to-end tests of the application on Wayland: a private headless sway, real clients
(wl-copy, wl-paste) and an owner of several forms at once, hollowmere-cli reading the
history."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_app import make_png  # noqa: E402
from harness import DEBUG_LOG, Watched  # noqa: E402
from session_bus import start_session_bus  # noqa: E402
from test_tray_sni import Lines  # noqa: E402
from test_panel import PasteTarget  # noqa: E402
from wayland_harness import (APP, APP_ID, PASTE_TARGET, PORTAL_STAND_IN,  # noqa: E402
                             TOGGLE_CHORD,
                             WaylandSession)


class WaylandTest(unittest.TestCase):
    def setUp(self):
        self.session = WaylandSession()
        self.addCleanup(self.session.close)

    def start(self, **env):
        self.session.start_app(env)
        self.session.wait_recording()

    def target(self, app_id="org.example.Target"):
        """A native Wayland window that takes the focus and reports what is pasted into it."""
        s = self.session
        self.assertTrue(PASTE_TARGET, "HM_PASTE_TARGET must name the paste target")
        target = PasteTarget(s, app_id, env=dict(s.env, QT_QPA_PLATFORM="wayland"))
        self.addCleanup(target.process.terminate)
        s.wait_until(lambda: s.focused_app() == app_id, timeout=15.0,
                     what=f"{app_id} to have the focus", watch=[target.watched])
        return target

    def wait_text(self, target, text):
        try:
            self.session.wait_until(lambda: target.text() == text, timeout=15.0,
                                    what=f"the target to hold {text!r}", watch=[target.watched])
        except AssertionError:
            sys.stderr.write("--- the target received ---\n" + "\n".join(target.snapshot()) +
                             "\n")
            raise

    def open_panel(self):
        s = self.session
        self.assertEqual(s.command("--toggle").returncode, 0)
        s.wait_until(lambda: s.focused_app() == APP_ID, timeout=15.0,
                     what="the panel with the focus")

    def copy_entries(self, *texts):
        for text in texts:
            self.session.copy_text(text)
            self.session.wait_entry(text)

    def test_enter_in_the_panel_pastes_through_the_virtual_keyboard(self):
        s = self.session
        self.start()
        self.assertIn("paste: through the compositor's virtual keyboard", s.app_output())
        self.copy_entries("alpha one", "beta two")
        target = self.target()
        self.open_panel()
        s.type_keys("-k", "Return")
        # Ctrl+V reaches the window the panel was opened over, which reads the newest entry.
        self.wait_text(target, "beta two")
        self.assertIn("key Ctrl+V", target.snapshot())

    def test_a_compositor_key_binding_opens_the_panel_and_enter_pastes(self):
        s = self.session
        self.start()
        self.copy_entries("alpha one", "beta two")
        target = self.target()
        # The chord on a keyboard of the seat: sway's own binding runs `hollowmere --toggle`.
        *modifiers, key = TOGGLE_CHORD
        s.press_keys(*[f"+{m}" for m in modifiers], key, *[f"-{m}" for m in reversed(modifiers)])
        s.wait_until(lambda: s.focused_app() == APP_ID, timeout=15.0,
                     what="the panel opened by the key binding", watch=[target.watched])
        s.type_keys("-k", "Return")
        # Only the pasted entry arrives: the bound chord itself never reached the window.
        self.wait_text(target, "beta two")

    def test_the_desktop_portal_takes_the_shortcut_that_opens_and_closes_the_panel(self):
        s = self.session
        if not shutil.which("dbus-daemon"):
            self.skipTest("needs dbus-daemon for a private session bus")
        self.assertTrue(PORTAL_STAND_IN, "HM_PORTAL_STAND_IN must name the stand-in portal")
        bus = start_session_bus(s)
        log_path = os.path.join(s.root, "portal.log")
        with open(log_path, "wb") as log:
            process = s.spawn([PORTAL_STAND_IN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=log)
        portal = Watched("the stand-in portal (hm-portal-stand-in)", process, log_path)
        said = Lines(process)
        watch = [bus, portal]
        s.wait_until(lambda: "ready" in said.snapshot(), timeout=30.0,
                     what="the portal to own its name", watch=watch)

        self.start()
        # The default shortcut, proposed in the portal's trigger syntax.
        s.wait_until(lambda: "bound toggle-panel CTRL+ALT+v" in said.snapshot(), timeout=30.0,
                     what="the shortcut bound at the portal", watch=watch)
        self.assertIn("shortcut: through the desktop portal", s.app_output())

        def press():
            process.stdin.write(b"activate\n")
            process.stdin.flush()
        press()
        s.wait_until(lambda: s.focused_app() == APP_ID, timeout=15.0,
                     what="the panel opened by the portal's shortcut", watch=watch)
        press()
        s.wait_until(lambda: not any(w[0] == APP_ID for w in s.windows()), timeout=15.0,
                     what="the panel closed by the shortcut pressed again", watch=watch)

    def test_step_paste_puts_the_chosen_entries_one_per_paste(self):
        s = self.session
        self.start(**DEBUG_LOG)
        self.copy_entries("alpha one", "beta two", "gamma three")
        target = self.target()
        self.open_panel()
        # Alt+1, Alt+3, then Alt let go: the first and the third rows, in that order.
        s.press_keys("+Alt_L", "1", "3", "-Alt_L")
        s.wait_until(lambda: s.focused_app() == "org.example.Target", timeout=15.0,
                     what="the target to have the focus again")
        s.type_keys("-M", "ctrl", "v", "-m", "ctrl")
        self.wait_text(target, "gamma three")
        # The target's read of the entry was its paste: the next one goes up for the next.
        s.wait_until(lambda: "step paste: the next entry is on the clipboard, 1 left"
                     in s.app_output(), timeout=15.0, what="the next entry on the clipboard")
        s.type_keys("-M", "ctrl", "v", "-m", "ctrl")
        self.wait_text(target, "gamma threealpha one")

    def test_a_copy_made_while_an_ignored_app_is_in_front_is_not_recorded(self):
        s = self.session
        os.makedirs(os.path.dirname(s.config_file))
        s._own(os.path.dirname(s.config_file))
        s.write_file(s.config_file, b"[General]\nblacklist=org.example.Vault\n")
        self.start(**DEBUG_LOG)
        self.target("org.example.Vault")
        dealt = s.changes_dealt_with()
        s.copy_text("from the vault")
        s.wait_until(lambda: s.changes_dealt_with() > dealt, timeout=15.0,
                     what="the copy in the vault dealt with")
        self.target("org.example.Editor")
        s.copy_text("from the editor")
        entry = s.wait_entry("from the editor")
        self.assertEqual(entry["source"], "org.example.Editor")
        self.assertEqual([e["preview"] for e in s.history()], ["from the editor"])

    def test_copies_of_every_kind_are_recorded(self):
        s = self.session
        self.start()
        s.copy_text("plain words from wl-copy")
        s.wait_entry("plain words from wl-copy")

        owner = s.own_clipboard("-f", "text/plain;charset=utf-8", "Bold words",
                                "-f", "text/html", "<b>Bold</b> words")
        entry = s.wait_entry("Bold words")
        self.assertEqual(s.cli("get", "--html", str(entry["id"])).stdout, b"<b>Bold</b> words")
        owner.terminate()

        # Several pipe-fuls: the read goes on until the owner closes its end.
        png = make_png(512, 512)
        self.assertGreater(len(png), 700_000)
        s.copy_file(s.write_file("big.png", png), "image/png")
        image = s.wait_entry("Image 512\u00d7512")
        out = os.path.join(s.root, "out.png")
        self.assertEqual(s.cli("get", str(image["id"]), "--out", out).returncode, 0)
        with open(out, "rb") as stored:
            self.assertEqual(stored.read(), png)

        first = s.write_file("first file.txt", b"one")
        second = s.write_file("second.txt", b"two")
        s.copy_text(f"file://{first.replace(' ', '%20')}\r\nfile://{second}\r\n",
                    "text/uri-list")
        files = s.wait_until(lambda: next((e for e in s.history() if e["kind"] == "file"), None),
                             what="the file entry")
        self.assertEqual(s.cli("get", str(files["id"])).stdout.decode().splitlines(),
                         [first, second])
        self.assertEqual([e["kind"] for e in s.history()], ["file", "image", "text", "text"])

    def test_concealed_copies_are_not_recorded(self):
        s = self.session
        self.start()
        for marker, value in (("x-kde-passwordManagerHint", "secret"),
                              ("org.nspasteboard.ConcealedType", "")):
            owner = s.own_clipboard("-f", "text/plain;charset=utf-8", f"hunter2 {marker}",
                                    "-f", marker, value)
            # A copy after it is recorded: the concealed one has been dealt with by then.
            s.copy_text(f"after {marker}")
            s.wait_entry(f"after {marker}")
            owner.wait(timeout=30)
        self.assertFalse([e for e in s.history() if "hunter2" in e["preview"]])

    def test_a_copy_right_after_another_is_recorded_too(self):
        s = self.session
        self.start()
        for round_ in range(3):
            s.copy_text(f"quick first {round_}")
            s.copy_text(f"quick second {round_}")
            s.wait_entry(f"quick second {round_}")
        # Whatever of the first copies was read is whole, never the later owner's data.
        previews = {e["preview"] for e in s.history()}
        self.assertLessEqual(previews, {f"quick {which} {n}" for which in ("first", "second")
                                        for n in range(3)})

    def test_a_hung_owner_costs_only_its_own_copy(self):
        s = self.session
        self.start()
        owner = s.own_clipboard("--hang", "text/plain;charset=utf-8",
                                "--hang", "text/plain", "--hang", "UTF8_STRING")
        s.wait_until(lambda: any(line.startswith("asked ") for line in owner.lines),
                     what="a read of the hung owner")
        # Superseded while its read waits: the next copy is read at once, not after a time-out.
        s.copy_text("after the hung owner")
        s.wait_entry("after the hung owner", timeout=15)
        self.assertEqual(len(s.history()), 1)

    def test_large_copies_neither_freeze_nor_lose_the_next_copy(self):
        s = self.session
        self.start()
        text = ("0123456789abcdefghij" * 2_500_000).encode()  # 50 MB
        big = s.own_clipboard("-f", "text/plain;charset=utf-8",
                              "@" + s.write_file("big.txt", text))
        s.wait_asked(big, "text/plain;charset=utf-8")
        # While the transfer runs, the application answers a command at once.
        self.assertEqual(s.command("--settings").returncode, 0)
        s.copy_text("after the big text")
        s.wait_entry("after the big text", timeout=60)

        image = make_png(5800, 5800, seed=3)  # about 100 MB
        self.assertGreater(len(image), 100_000_000)
        huge = s.own_clipboard("-f", "image/png", "@" + s.write_file("huge.png", image))
        s.wait_asked(huge, "image/png", timeout=60)
        self.assertEqual(s.command("--settings").returncode, 0)
        entry = s.wait_entry("Image 5800\u00d75800", timeout=120)
        # The owner writes as most do, plainly: the whole image arrives, not one pipe-ful.
        out = os.path.join(s.root, "huge-out.png")
        s.cli("get", str(entry["id"]), "--out", out)
        with open(out, "rb") as stored:
            self.assertTrue(stored.read() == image, "the stored image differs from the copy")
        s.copy_text("after the big image")
        s.wait_entry("after the big image", timeout=60)

    def test_toggle_opens_and_closes_the_panel_and_quit_ends_the_program(self):
        s = self.session
        self.start()
        s.copy_text("alpha entry")
        s.wait_entry("alpha entry")

        # What a compositor key binding runs: the panel comes up as a focused window, floating
        # above the others rather than tiled among them.
        self.assertEqual(s.command("--toggle").returncode, 0)
        s.wait_until(lambda: (APP_ID, "Hollowmere", True) in s.windows(floating=True),
                     what="the panel floating, with the focus")
        self.assertEqual(s.command("--toggle").returncode, 0)
        s.wait_until(lambda: not any(w[0] == APP_ID for w in s.windows()),
                     what="the panel to close")

        self.assertEqual(s.command("--quit").returncode, 0)
        self.assertEqual(s.app.wait(timeout=30), 0)
        not_running = s.command("--toggle")
        self.assertEqual(not_running.returncode, 1)
        self.assertIn(b"not running", not_running.stderr)

    def test_the_wayland_backend_is_chosen_and_can_be_forced_off(self):
        s = self.session
        # Without an X11 display, forcing X11 is an error of one clear line.
        for forced, said in (("x11", b"HOLLOWMERE_BACKEND=x11: no X11 display"),
                             ("gnome", b'not "gnome"')):
            result = s.run([APP], check=False, env=dict(s.env, HOLLOWMERE_BACKEND=forced))
            self.assertEqual(result.returncode, 1)
            lines = result.stderr.strip().splitlines()
            self.assertEqual(len(lines), 1, lines)
            self.assertIn(said, lines[0])
        self.start()
        self.assertIn("following the selection through zwlr_data_control_manager_v1",
                      s.app_output())


if __name__ == "__main__":
    unittest.main()
