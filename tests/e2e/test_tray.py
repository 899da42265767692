"""End-to-end tests of the tray item: the real application in a real XEmbed tray (trayer) under
a private Xvfb, its menu opened with the mouse and driven with the keyboard."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, Watched  # noqa: E402

WINDOW_IMAGE = os.environ.get("HM_WINDOW_IMAGE", "")
# The menu as it opens, in the order shown ("-" for a separator).
MENU = ["Open Hollowmere [Ctrl+Alt+V]", "-", "Settings\u2026", "Clear History\u2026", "-",
        "Quit Hollowmere"]
# The badge's colour, the brand accent of a light theme.
ACCENT = (0xC4, 0x34, 0x28)


def pixels(ppm):
    """The (r, g, b) pixels of a binary PPM."""
    magic, width, height, rest = ppm.split(maxsplit=3)
    assert magic == b"P6"
    depth, data = rest.split(maxsplit=1)
    data = data[:int(width) * int(height) * 3]
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.tray = None

    # -- helpers -------------------------------------------------------------------------------

    def start_tray(self):
        s = self.session
        log_path = os.path.join(s.root, "trayer.log")
        with open(log_path, "wb") as log:
            process = s.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "24", "--SetDockType", "true"],
                              stdout=log, stderr=subprocess.STDOUT)
        self.tray = Watched("the tray (trayer)", process, log_path)
        self.wait_until(self.tray_window, timeout=60.0, what="the tray")

    def start_app(self):
        # The menu's items are logged as it opens.
        self.session.start_app({"QT_LOGGING_RULES": "app.debug=true"})
        self.session.wait_recording()

    def wait_until(self, predicate, **kwargs):
        """Fails at once when the X session, the application or the tray has exited."""
        return self.session.wait_until(predicate, watch=[self.tray] if self.tray else [],
                                       **kwargs)

    def tree(self):
        return self.session.run(["xwininfo", "-root", "-tree"], check=False).stdout.decode()

    def tray_window(self):
        return re.search(r'"panel": \("panel" "trayer"\)', self.tree())

    def icon(self):
        """The application's window inside the tray, or None."""
        lines = self.tree().splitlines()
        inside = None
        for line in lines:
            indent = len(line) - len(line.lstrip())
            if re.search(r'"panel": \("panel" "trayer"\)', line):
                inside = indent
            elif inside is not None and indent <= inside:
                inside = None
            elif inside is not None and '("hollowmere" ' in line:
                return line.split()[0]
        return None

    def wait_icon(self):
        return self.wait_until(self.icon, timeout=30.0, what="the icon in the tray")

    def icon_pixels(self, icon):
        return pixels(self.session.run([WINDOW_IMAGE, icon]).stdout)

    def menu_openings(self):
        return re.findall(r"^app: tray menu: (.*)$", self.session.app_output(), re.M)

    def open_menu(self, icon):
        before = len(self.menu_openings())
        self.session.run(["xdotool", "mousemove", "--window", icon, "11", "11", "click", "3"])
        self.wait_until(lambda: len(self.menu_openings()) > before, timeout=15.0,
                        what="the menu to open")
        return self.menu_openings()[-1].split(" | ")

    def dialogs(self, icon):
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--name", "^Hollowmere$"],
                               check=False).stdout.decode()
        return [w for w in out.split() if int(w) != int(icon, 16)]

    def wait_dialog(self, icon, shown=True):
        found = self.wait_until(lambda: bool(self.dialogs(icon)) == shown and
                                (self.dialogs(icon) or ["none"]), timeout=15.0,
                                what="the question " + ("shown" if shown else "closed"))
        if shown:
            # It takes the keyboard.
            self.wait_until(lambda: self.session.run(["xdotool", "getactivewindow"], check=False)
                            .stdout.decode().strip() in found, timeout=15.0,
                            what="the question to take the focus")

    def key(self, *keys):
        self.session.run(["xdotool", "key", "--delay", "60", *keys])

    # -- tests ---------------------------------------------------------------------------------

    def test_the_icon_appears_and_its_menu_lists_the_items_in_order(self):
        self.start_tray()
        self.start_app()
        icon = self.wait_icon()
        shown = self.icon_pixels(icon)
        background = shown[0]
        drawn = [p for p in shown if sum(abs(a - b) for a, b in zip(p, background)) > 90]
        self.assertGreater(len(drawn), 20, "the drawing stands out from the tray")
        self.assertNotIn(ACCENT, shown, "no badge without a step paste")
        self.assertEqual(self.open_menu(icon), MENU)
        self.key("Escape")

    def test_a_tray_that_appears_later_gets_the_icon(self):
        s = self.session
        self.start_app()
        self.wait_until(lambda: "tray: no system tray here" in s.app_output(),
                        what="the missing tray to be logged")
        self.assertTrue(s.ask_to_reopen(), "a second start still reaches the application")
        self.start_tray()
        icon = self.wait_icon()
        self.assertEqual(self.open_menu(icon), MENU)
        self.key("Escape")
        self.assertEqual(s.app_output().count("tray: no system tray here"), 1)

    def test_clear_history_asks_and_clears_only_on_confirmation(self):
        s = self.session
        self.start_tray()
        self.start_app()
        for text in ("first", "second"):
            s.copy_text(text)
            s.wait_entry(text)
        icon = self.wait_icon()

        # From the bottom of the menu: Quit, then Clear History.
        self.open_menu(icon)
        self.key("Up", "Up", "Return")
        self.wait_dialog(icon)
        self.key("Escape")
        self.wait_dialog(icon, shown=False)
        self.assertEqual(sorted(e["preview"] for e in s.history()), ["first", "second"])

        # Cancel is the default answer; the other one is a Tab away.
        self.open_menu(icon)
        self.key("Up", "Up", "Return")
        self.wait_dialog(icon)
        self.key("Tab", "space")
        self.wait_until(lambda: s.history() == [], what="the history to be cleared")
        self.wait_dialog(icon, shown=False)


if __name__ == "__main__":
    unittest.main()
