"""End-to-end tests of the panel: the real application under a private Xvfb with a window
manager, the global shortcut and keys typed through XTEST, and a real window to paste into."""

import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, DEBUG_LOG, Session, Watched  # noqa: E402

PASTE_TARGET = os.environ.get("HM_PASTE_TARGET", "")


class PasteTarget:
    """A window that takes the focus and reports the keys and text it receives."""

    def __init__(self, session, window_class="PasteTarget", env=None):
        self.process = session.spawn([PASTE_TARGET, window_class], stdout=subprocess.PIPE,
                                     env=env or session.env)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.watched = Watched("the paste target", self.process)
        session.wait_until(lambda: "ready" in self.snapshot(), timeout=30.0,
                           what="the paste target", watch=[self.watched])

    def _read(self):
        for raw in self.process.stdout:
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def text(self):
        texts = [line[5:] for line in self.snapshot() if line.startswith("text ")]
        return texts[-1] if texts else ""

    def received(self, line):
        return line in self.snapshot()

    def alive(self):
        return self.process.poll() is None


class PanelTest(unittest.TestCase):
    ENTRIES = ["alpha one", "beta two", "gamma three"]

    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        s = self.session
        # The debug lines say when an open panel reads the history again.
        s.start_app(DEBUG_LOG)
        s.wait_recording()
        for text in self.ENTRIES:
            s.copy_text(text)
            s.wait_entry(text)

    # -- helpers -------------------------------------------------------------------------------

    def key(self, *keys):
        self.session.run(["xdotool", "key", "--delay", "30", *keys])

    def panel_windows(self):
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--name", "^Hollowmere$"],
                               check=False).stdout
        return out.split()

    def active_window(self):
        out = self.session.run(["xdotool", "getactivewindow"], check=False).stdout
        return out.strip()

    def wait_panel(self, shown=True):
        def state():
            return bool(self.panel_windows()) == shown
        self.session.wait_until(state, timeout=15.0,
                                what="the panel " + ("shown" if shown else "hidden"))

    def target(self, window_class="PasteTarget"):
        target = PasteTarget(self.session, window_class)
        self.addCleanup(target.process.terminate)
        self.target_window = self.session.wait_until(self.active_window, what="the target in front")
        return target

    def open_panel(self):
        self.key("ctrl+alt+v")
        self.wait_panel()
        # The panel has the keyboard once it holds the focus.
        self.session.wait_until(lambda: self.active_window() in self.panel_windows(),
                                timeout=15.0, what="the panel to take the focus")

    def wait_text(self, target, text):
        try:
            self.session.wait_until(lambda: target.text() == text, timeout=15.0,
                                    what=f"the target to hold {text!r}")
        except AssertionError:
            sys.stderr.write("--- the target received ---\n" + "\n".join(target.snapshot()) + "\n")
            raise

    # -- tests ---------------------------------------------------------------------------------

    def test_the_shortcut_opens_the_panel_and_typing_filters_what_enter_pastes(self):
        target = self.target()
        self.open_panel()
        # Enter right after typing pastes the entry the typing found, not the newest one.
        self.session.run(["xdotool", "type", "--delay", "40", "beta"])
        self.key("Return")
        self.wait_panel(shown=False)
        self.wait_text(target, "beta two")

    def test_ctrl_2_pastes_the_second_entry(self):
        target = self.target()
        self.open_panel()
        self.key("ctrl+2")
        self.wait_panel(shown=False)
        self.wait_text(target, "beta two")

    def test_step_paste_puts_the_chosen_entries_one_per_paste(self):
        target = self.target()
        self.open_panel()
        # Alt+1, Alt+3, then Alt let go: the first and the third rows, in that order.
        self.session.run(["xdotool", "keydown", "alt", "key", "--delay", "40", "1", "3",
                          "keyup", "alt"])
        self.wait_panel(shown=False)
        self.session.wait_until(lambda: self.active_window() == self.target_window,
                                timeout=15.0, what="the target to have the focus again")
        self.key("ctrl+v")
        self.wait_text(target, "gamma three")
        # The next entry goes on the clipboard shortly after the paste key is let go.
        self.session.wait_until(lambda: self.session.clipboard_text() == b"alpha one",
                                timeout=15.0, what="the next entry on the clipboard")
        self.key("ctrl+v")
        self.wait_text(target, "gamma threealpha one")

    def test_a_copy_made_while_the_panel_is_open_is_what_ctrl_1_pastes(self):
        target = self.target()
        self.open_panel()
        reread = "panel: the history changed"
        before = self.session.app_output().count(reread)
        # Another client copies; the panel stays open and shows it at the top.
        self.session.copy_text("delta four")
        self.session.wait_entry("delta four")
        self.session.wait_until(lambda: self.session.app_output().count(reread) > before,
                                timeout=15.0, what="the open panel to read the history again")
        self.assertTrue(self.panel_windows(), "the copy closed the panel")
        self.key("ctrl+1")
        self.wait_panel(shown=False)
        self.wait_text(target, "delta four")

    def test_esc_closes_the_panel_and_gives_the_focus_back(self):
        target = self.target()
        self.open_panel()
        self.key("Escape")
        self.wait_panel(shown=False)
        self.session.wait_until(lambda: self.active_window() == self.target_window,
                                timeout=15.0, what="the target to have the focus again")
        self.session.run(["xdotool", "type", "x"])
        self.wait_text(target, "x")

    def test_a_click_outside_closes_the_panel(self):
        self.target()
        self.session.run(["xdotool", "windowmove", self.target_window, "10", "10"])
        self.open_panel()
        self.session.run(["xdotool", "mousemove", "--window", self.target_window, "60", "60",
                          "click", "1"])
        self.wait_panel(shown=False)

    def test_a_click_on_the_bare_desktop_closes_the_panel(self):
        self.target()
        self.session.run(["xdotool", "windowmove", self.target_window, "10", "10"])
        self.open_panel()
        # The lower right corner of the screen holds no window: no focus changes there.
        self.session.run(["xdotool", "mousemove", "1270", "790", "click", "1"])
        self.wait_panel(shown=False)

    def test_the_toggle_command_opens_and_closes_the_panel(self):
        # What a desktop's own key binding runs where no shortcut can be taken.
        self.assertEqual(self.session.run([APP, "--toggle"], check=False).returncode, 0)
        self.wait_panel()
        self.session.wait_until(lambda: self.active_window() in self.panel_windows(),
                                timeout=15.0, what="the panel to take the focus")
        self.assertEqual(self.session.run([APP, "--toggle"], check=False).returncode, 0)
        self.wait_panel(shown=False)

    def test_the_shortcut_pressed_again_closes_the_panel(self):
        self.target()
        self.open_panel()
        self.key("ctrl+alt+v")
        self.wait_panel(shown=False)
        self.open_panel()

    def test_a_terminal_gets_its_own_paste_chord(self):
        terminal = self.target("Gnome-terminal")
        self.open_panel()
        self.key("Return")
        self.wait_panel(shown=False)
        self.session.wait_until(lambda: terminal.received("key Ctrl+Shift+V"), timeout=15.0,
                                what="the terminal's paste chord")
        self.assertFalse(terminal.received("key Ctrl+V"))

    def clipboard_targets(self):
        out = self.session.clipboard_text("TARGETS").decode(errors="replace")
        return set(out.split())

    def test_shift_enter_pastes_a_formatted_copy_as_plain_text_only(self):
        s = self.session
        s.own_clipboard("-f", "text/plain;charset=utf-8", "Bold words",
                        "-f", "text/html", "<b>Bold</b> words")
        s.wait_entry("Bold words")
        target = self.target()
        self.open_panel()
        self.key("shift+Return")
        self.wait_panel(shown=False)
        self.wait_text(target, "Bold words")
        # The application holds the clipboard now, offering the text alone.
        targets = s.wait_until(self.clipboard_targets, what="the clipboard's targets")
        self.assertIn("UTF8_STRING", targets)
        self.assertNotIn("text/html", targets)
        # Enter pastes it with its formatting, as copied.
        self.open_panel()
        self.key("Return")
        self.wait_panel(shown=False)
        s.wait_until(lambda: "text/html" in self.clipboard_targets(), timeout=15.0,
                     what="the formatted form offered again")
        self.assertEqual(s.clipboard_text("text/html"), b"<b>Bold</b> words")

    def test_the_menu_key_opens_the_rows_menu_whose_items_act(self):
        target = self.target()
        self.open_panel()
        self.key("Down", "Menu")
        # The menu is a window of its own beside the panel: keys go to it once it is shown.
        def windows():
            out = self.session.run(["xdotool", "search", "--onlyvisible", "--class",
                                    "hollowmere"], check=False).stdout
            return out.split()
        self.session.wait_until(lambda: len(windows()) == 2, timeout=15.0,
                                what="the row's menu")
        # Only the row's menu opened (not the search field's as well): its first item pastes.
        self.key("Down", "Return")
        self.wait_panel(shown=False)
        self.wait_text(target, "beta two")

    def test_an_entry_pinned_in_the_panel_survives_a_trim(self):
        s = self.session
        self.target()
        self.open_panel()
        # Rows newest first: the oldest, "alpha one", is the third.
        self.key("Down", "Down", "ctrl+shift+p")
        s.wait_until(lambda: (s.find("alpha one") or {}).get("pinned") is True, timeout=15.0,
                     what="alpha one pinned")
        self.key("Escape")
        self.wait_panel(shown=False)
        s.cli("trim", "--max-bytes", "1")
        previews = {entry["preview"] for entry in s.history()}
        # The most recent entry stays too; the other unpinned one is trimmed.
        self.assertEqual(previews, {"gamma three", "alpha one"})
        self.assertTrue(s.find("alpha one")["pinned"])


if __name__ == "__main__":
    unittest.main()
