"""End-to-end tests of the global shortcut in the real application."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session  # noqa: E402

KEY_GRABBER = os.environ.get("HM_KEY_GRABBER", "")


class HotkeyTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()
        self.addCleanup(self.session.close)

    def grab(self):
        """Another client tries Ctrl+Alt+V; answers "grabbed" or "taken"."""
        process = self.session.spawn([KEY_GRABBER], stdout=subprocess.PIPE)
        return process.stdout.readline().decode().strip()

    def test_the_default_shortcut_is_held_while_running(self):
        self.session.start_app()
        self.session.wait_recording()
        self.assertEqual(self.grab(), "taken")

    def test_a_shortcut_held_by_another_client_is_reported(self):
        self.assertEqual(self.grab(), "grabbed")
        self.session.start_app()
        self.session.wait_recording()  # it runs on without a shortcut
        self.session.wait_until(lambda: "hotkey: That shortcut is already used by another app."
                                in self.session.app_output(), what="the hotkey message")


if __name__ == "__main__":
    unittest.main()
