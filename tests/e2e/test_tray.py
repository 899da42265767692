"""End-to-end tests of the tray item: the real application in a real XEmbed tray (trayer) under
a private Xvfb, its menu opened with the mouse and driven with the keyboard."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, Watched  # noqa: E402
from test_panel import PasteTarget  # noqa: E402

WINDOW_IMAGE = os.environ.get("HM_WINDOW_IMAGE", "")
# The menu as it opens, in the order shown ("-" for a separator).
MENU = ["Open Hollowmere [Ctrl+Alt+V]", "-", "Settings\u2026", "Clear History\u2026", "-",
        "Quit Hollowmere"]
# The badge's colour, the brand yellow; the icon's own tile is the brand accent.
BADGE = (0xF6, 0xC8, 0x5C)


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

    def menu_shown(self):
        """Whether a menu of the application is on screen."""
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--classname", "hollowmere"],
                               check=False).stdout.decode()
        return any(b"_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.session.run(
            ["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], check=False).stdout
            for window in out.split())

    def open_menu(self, icon):
        """Right-clicks the icon; answers the menu's items as it logged them on opening."""
        before = len(self.menu_openings())

        clicked = [0.0]

        def click():
            # The pointer comes from elsewhere, as a hand's would: right after a menu has
            # closed, Qt drops a press on a window it has not seen the pointer enter again.
            self.session.run(["xdotool", "mousemove", "640", "400",
                              "mousemove", "--window", icon, "11", "11", "click", "3"])
            clicked[0] = time.monotonic()

        def opened():
            if len(self.menu_openings()) > before:
                return True
            # A press that was dropped all the same is given again, once no menu is up.
            if time.monotonic() - clicked[0] > 3.0 and not self.menu_shown():
                click()
            return False

        click()
        self.wait_until(opened, timeout=30.0, what="the menu to open")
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

    def active_window(self):
        return self.session.run(["xdotool", "getactivewindow"], check=False).stdout.decode().strip()

    def badge(self, icon):
        """The icon's pixels when it shows a badge, else None."""
        shown = self.icon_pixels(icon)
        return shown if shown.count(BADGE) > 20 else None

    # -- tests ---------------------------------------------------------------------------------

    def test_the_icon_appears_and_its_menu_lists_the_items_in_order(self):
        self.start_tray()
        self.start_app()
        icon = self.wait_icon()
        shown = self.icon_pixels(icon)
        background = shown[0]
        drawn = [p for p in shown if sum(abs(a - b) for a, b in zip(p, background)) > 90]
        self.assertGreater(len(drawn), 20, "the drawing stands out from the tray")
        self.assertNotIn(BADGE, shown, "no badge without a step paste")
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

        # Cancel is the default answer; past the pinned entries' check box, the other one is two
        # Tabs away.
        self.open_menu(icon)
        self.key("Up", "Up", "Return")
        self.wait_dialog(icon)
        self.key("Tab", "Tab", "space")
        self.wait_until(lambda: s.history() == [], what="the history to be cleared")
        self.wait_dialog(icon, shown=False)

    def test_a_step_paste_shows_its_count_on_the_icon(self):
        s = self.session
        self.start_tray()
        self.start_app()
        for text in ("alpha one", "beta two", "gamma three"):
            s.copy_text(text)
            s.wait_entry(text)
        icon = self.wait_icon()
        target = PasteTarget(s)
        self.addCleanup(target.process.terminate)
        target_window = self.wait_until(self.active_window, what="the target in front")

        # The panel, then Alt+1, Alt+2, Alt+3 and Alt let go: three entries to paste.
        self.key("ctrl+alt+v")
        self.wait_until(lambda: self.dialogs(icon) and self.active_window() in self.dialogs(icon),
                        timeout=15.0, what="the panel to take the focus")
        s.run(["xdotool", "keydown", "alt", "key", "--delay", "40", "1", "2", "3", "keyup", "alt"])
        three = self.wait_until(lambda: self.badge(icon), timeout=15.0, what="the badge")
        self.assertIn("Cancel Step Paste (3 left)", self.open_menu(icon))
        self.key("Escape")

        self.wait_until(lambda: self.active_window() == target_window, timeout=15.0,
                        what="the target to have the focus again")
        self.key("ctrl+v")
        self.wait_until(lambda: target.text() == "gamma three", timeout=15.0, what="the paste")
        two = self.wait_until(lambda: (self.badge(icon) or three) != three and self.badge(icon),
                              timeout=15.0, what="the count to go down")
        self.assertIn("Cancel Step Paste (2 left)", self.open_menu(icon))
        # From the top: Open Hollowmere, then the cancel item.
        self.key("Down", "Down", "Return")
        self.wait_until(lambda: self.badge(icon) is None, timeout=15.0, what="the badge to go")
        self.assertNotEqual(two, three)
        self.assertEqual(self.open_menu(icon), MENU)
        self.key("Escape")


if __name__ == "__main__":
    unittest.main()
