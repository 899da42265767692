"""End-to-end tests of the settings window: opened by a second start of the program, and the
shortcut recorded in it through real key presses."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, Session  # noqa: E402

WINDOW_IMAGE = os.environ.get("HM_WINDOW_IMAGE", "")
KEY_GRABBER = os.environ.get("HM_KEY_GRABBER", "")
# The brand accent of a light theme: the recorder's outline while it records.
ACCENT = (0xC4, 0x34, 0x28)
# X11 key codes under the evdev rules.
KEY_V, KEY_B = 55, 56


def image(ppm):
    """(width, height, rows of (r, g, b)) of a binary PPM."""
    magic, width, height, rest = ppm.split(maxsplit=3)
    assert magic == b"P6"
    _, data = rest.split(maxsplit=1)
    width, height = int(width), int(height)
    rows = [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)
        self.session.start_app()
        self.session.wait_recording()

    # -- helpers -------------------------------------------------------------------------------

    def windows(self, title):
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--name", title],
                               check=False).stdout
        return out.split()

    def active_window(self):
        return self.session.run(["xdotool", "getactivewindow"], check=False).stdout.strip()

    def start_again(self):
        second = self.session.run([APP], check=False, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))

    def open_settings(self):
        """Starts the program again; answers the settings window once it is in front."""
        self.start_again()
        [window] = self.session.wait_until(lambda: self.windows("^Hollowmere Settings$"),
                                           timeout=30.0, what="the settings window")
        self.session.wait_until(lambda: self.active_window() == window, timeout=15.0,
                                what="the settings window to take the focus")
        return window

    def pixels(self, window):
        return image(self.session.run([WINDOW_IMAGE, window]).stdout)

    def recorder_field(self, window):
        """Where to click the shortcut field: the first long white run of the General tab (the
        field is the only white control that wide; the window itself is grey). None until the
        window has been drawn."""
        _, height, rows = self.pixels(window)
        for y in range(height):
            row, x = rows[y], 0
            while x < len(row):
                if row[x] != (255, 255, 255):
                    x += 1
                    continue
                start = x
                while x < len(row) and row[x] == (255, 255, 255):
                    x += 1
                if 120 <= x - start <= 260:
                    return (start + x) // 2, y + 6
        return None

    def recording(self, window):
        _, _, rows = self.pixels(window)
        return sum(row.count(ACCENT) for row in rows) > 150

    def grab(self, key_code):
        """Another client tries Ctrl+Alt with the key; answers "grabbed" or "taken"."""
        process = self.session.spawn([KEY_GRABBER, str(key_code)], stdout=subprocess.PIPE)
        answer = process.stdout.readline().decode().strip()
        process.terminate()
        process.wait()
        return answer

    def stored_hotkey(self):
        try:
            with open(self.session.config_file, encoding="utf-8") as conf:
                for line in conf:
                    if line.startswith("hotkey="):
                        # QSettings writes the JSON as a quoted @ByteArray value.
                        value = line.split("=", 1)[1].strip()
                        value = value.removeprefix('"').removesuffix('"')
                        value = value.removeprefix("@ByteArray(").removesuffix(")")
                        return json.loads(value.replace('\\"', '"'))
        except (OSError, ValueError):
            return None
        return None

    # -- tests ---------------------------------------------------------------------------------

    def test_a_second_start_opens_the_settings_of_the_running_one(self):
        s = self.session
        self.open_settings()
        self.assertIsNone(s.app.poll(), "the first instance keeps running")
        # Closed with Esc, opened again: one window, never a second one.
        s.run(["xdotool", "key", "Escape"])
        s.wait_until(lambda: not self.windows("^Hollowmere Settings$"), timeout=15.0,
                     what="the settings window to close")
        window = self.open_settings()
        self.start_again()
        self.assertEqual(self.windows("^Hollowmere Settings$"), [window])

    def test_a_shortcut_recorded_in_the_settings_takes_effect_at_once(self):
        s = self.session
        window = self.open_settings()
        # Active is not yet drawn on a busy machine.
        x, y = s.wait_until(lambda: self.recorder_field(window), timeout=15.0,
                            what="the shortcut field drawn in the settings window")
        s.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"])
        s.wait_until(lambda: self.recording(window), timeout=15.0, what="the recorder to listen")
        # While it listens the shortcut in force is let go, so it could be typed in.
        s.wait_until(lambda: self.grab(KEY_V) == "grabbed", timeout=15.0,
                     what="Ctrl+Alt+V to be let go")

        s.run(["xdotool", "key", "--delay", "60", "ctrl+alt+b"])
        s.wait_until(lambda: not self.recording(window), timeout=15.0,
                     what="the recorder to take the shortcut")
        s.wait_until(lambda: self.grab(KEY_B) == "taken", timeout=15.0,
                     what="Ctrl+Alt+B to be held")
        self.assertEqual(self.grab(KEY_V), "grabbed", "the old shortcut is free")
        s.wait_until(lambda: self.stored_hotkey() == {"keyCode": 11, "carbonModifiers": 0x900},
                     timeout=15.0, what="the new shortcut in the settings file")

        # The new one opens the panel.
        s.run(["xdotool", "key", "--delay", "60", "ctrl+alt+b"])
        s.wait_until(lambda: self.windows("^Hollowmere$"), timeout=15.0, what="the panel")


if __name__ == "__main__":
    unittest.main()
