"""End-to-end tests of what a screen reader gets: the real application under a private Xvfb, with
a private session bus and the desktop's accessibility bus (at-spi-bus-launcher) on it, read by
pyatspi, the Python client of that bus, as a screen reader reads it.

Runs under the interpreter pyatspi is installed for (the system's python3)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import APP, Session, Watched  # noqa: E402
from session_bus import start_session_bus  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
ENTRIES = ["alpha one", "beta two", "https://example.org/gamma"]
# Roles of controls a user operates: each must have a name a screen reader can say.
CONTROL_ROLES = {"push button", "check box", "combo box", "spin button", "slider", "text",
                 "radio button", "toggle button", "list", "table", "page tab"}


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        for program in ("dbus-daemon", "busctl", BUS_LAUNCHER):
            if not shutil.which(program):
                raise AssertionError(f"{program} is missing: run scripts/install-deps")
        self.session = Session()
        self.addCleanup(self.session.close)
        # A session bus with nothing to start on demand: the test starts the accessibility bus
        # itself, so that its exit is noticed.
        self.bus = start_session_bus(self.session)
        self.start_accessibility_bus()
        # The client library reads the buses' addresses from the environment and the display.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.session.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = self.session.env["DISPLAY"]
        import pyatspi  # noqa: E402 (only once the buses are known)
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        self.listening = []
        s = self.session
        # Qt speaks to the accessibility bus only when asked; a screen reader running asks.
        s.start_app({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        s.wait_recording()
        for text in ENTRIES:
            s.copy_text(text)
            s.wait_entry(text)

    # -- the buses -------------------------------------------------------------------------------

    def start_accessibility_bus(self):
        s = self.session
        log_path = os.path.join(s.root, "at-spi-bus-launcher.log")
        with open(log_path, "wb") as log:
            process = s.spawn([BUS_LAUNCHER, "--launch-immediately"], stdout=log,
                              stderr=subprocess.STDOUT)
        self.launcher = Watched("the accessibility bus (at-spi-bus-launcher)", process, log_path)

        def answers():
            result = s.run(["busctl", "--address", s.env["DBUS_SESSION_BUS_ADDRESS"], "call",
                            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"],
                           check=False, timeout=30)
            return result.returncode == 0 and b"unix:" in result.stdout
        self.wait_until(answers, timeout=30.0, what="the accessibility bus")

    # -- waiting and reading ---------------------------------------------------------------------

    def pump(self):
        while self.context.iteration(False):
            pass

    def wait_until(self, predicate, timeout=15.0, what="condition"):
        """Runs the client's events while it waits; fails at once when the X session, a bus or
        the application has exited."""
        def pumped():
            if hasattr(self, "context"):
                self.pump()
            return predicate()
        watch = [self.bus] + ([self.launcher] if hasattr(self, "launcher") else [])
        return self.session.wait_until(pumped, timeout=timeout, what=what, watch=watch)

    def listen(self, *kinds):
        def heard(event):
            try:
                name = event.source.name
            except Exception:  # the object is gone: its name no longer matters
                name = None
            self.events.append((event.type, name, event.detail1))
        self.listening.append(heard)
        self.pyatspi.Registry.registerEventListener(heard, *kinds)
        self.addCleanup(self.pyatspi.Registry.deregisterEventListener, heard, *kinds)

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and (app.name or "").lower() == "hollowmere":
                return app
        return None

    @staticmethod
    def walk(node, depth=0, limit=40):
        """Every accessible below node that is showing, node first."""
        if node is None or depth > limit:
            return
        yield node
        try:
            count = node.childCount
        except Exception:
            return
        for index in range(min(count, 500)):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            yield from AccessibilityTest.walk(child, depth + 1, limit)

    def find(self, root, predicate):
        for node in self.walk(root):
            try:
                if predicate(node):
                    return node
            except Exception:
                continue
        return None

    def window(self, name):
        app = self.application()
        if app is None:
            return None
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.name == name and self.showing(child):
                return child
        return None

    def showing(self, node):
        return node.getState().contains(self.pyatspi.STATE_SHOWING)

    def key(self, *keys):
        self.session.run(["xdotool", "key", "--delay", "30", *keys])

    # -- tests -------------------------------------------------------------------------------------

    def test_the_panels_rows_and_the_selection_moving_over_them_are_heard(self):
        self.wait_until(lambda: self.application() is not None, timeout=30.0,
                        what="the application on the accessibility bus")
        self.listen("object:state-changed:selected")
        self.key("ctrl+alt+v")
        panel = self.wait_until(lambda: self.window("Hollowmere"), timeout=30.0,
                                what="the panel on the accessibility bus")
        rows = ["Link, https://example.org/gamma, 1 of 3", "Text, beta two, 2 of 3",
                "Text, alpha one, 3 of 3"]

        def the_list():
            node = self.find(panel, lambda n: n.getRoleName() == "list" and n.childCount == 3)
            if node is None:
                return None
            names = [node.getChildAtIndex(i).name for i in range(node.childCount)]
            return node if names == rows else None
        rows_list = self.wait_until(the_list, timeout=30.0, what=f"a list of the rows {rows}")

        def selected():
            children = [rows_list.getChildAtIndex(i) for i in range(rows_list.childCount)]
            return [child.name for child in children
                    if child.getState().contains(self.pyatspi.STATE_SELECTED)]
        self.wait_until(lambda: selected() == rows[:1], what="the first row selected")

        # Each move is heard as the row it lands on becoming selected.
        for row in rows[1:]:
            self.key("Down")
            self.wait_until(lambda: ("object:state-changed:selected", row, 1) in self.events,
                            what=f"'{row}' heard as selected (heard: {self.events})")
            self.assertEqual(selected(), [row])
        self.key("Up")
        self.wait_until(lambda: selected() == rows[1:2], what="the second row selected again")

        # The badge and the footer say what they show, with the roles of what they are.
        badge = self.find(panel, lambda n: (n.name or "").startswith("Search mode:"))
        self.assertIsNotNone(badge, "no accessible search-mode badge")
        self.assertEqual(badge.name, "Search mode: Fuzzy")
        self.key("Tab")
        self.wait_until(lambda: badge.name == "Search mode: Whole words",
                        what="the badge to say the new mode")
        footer = self.find(panel, lambda n: n.getRoleName() == "status bar")
        self.assertIsNotNone(footer, "no status bar")
        self.assertIn("Esc", footer.name)
        field = self.find(panel, lambda n: n.getRoleName() == "text" and n.name == "Search")
        self.assertIsNotNone(field)
        self.assertTrue(field.getState().contains(self.pyatspi.STATE_FOCUSED))

        # The panel holds the keyboard, yet the screen reader's own modifier keys (Insert,
        # Caps Lock) still reach a screen reader's key listener.
        keys = []

        def heard_key(event):
            keys.append(event.event_string)
            return False
        pyatspi = self.pyatspi
        pyatspi.Registry.registerKeystrokeListener(
            heard_key, kind=(pyatspi.KEY_PRESSED_EVENT,), mask=pyatspi.allModifiers())
        self.addCleanup(pyatspi.Registry.deregisterKeystrokeListener, heard_key,
                        kind=(pyatspi.KEY_PRESSED_EVENT,), mask=pyatspi.allModifiers())
        for name, key in (("Insert", "Insert"), ("Caps_Lock", "Caps_Lock")):
            self.key(key)
            self.wait_until(lambda: name in keys, what=f"{name} heard by the listener ({keys})")
        self.key("Caps_Lock")  # back off
        self.assertTrue(self.window("Hollowmere"), "the panel stays open")

    def test_the_settings_windows_controls_have_names_and_the_recorder_says_what_it_expects(self):
        self.wait_until(lambda: self.application() is not None, timeout=30.0,
                        what="the application on the accessibility bus")
        second = self.session.run([APP], check=False, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        settings = self.wait_until(lambda: self.window("Hollowmere Settings"), timeout=30.0,
                                   what="the settings window on the accessibility bus")
        recorder = self.wait_until(
            lambda: self.find(settings, lambda n: n.name == "Shortcut" and self.showing(n)),
            what="the shortcut recorder")
        self.assertIn("Enter", recorder.description)
        self.assertTrue(recorder.getState().contains(self.pyatspi.STATE_FOCUSABLE))

        unnamed = []
        label_for = {}
        for node in self.walk(settings):
            try:
                role = node.getRoleName()
                if not self.showing(node):
                    continue
                if role in CONTROL_ROLES and not (node.name or "").strip():
                    unnamed.append(f"{role} under '{node.parent.name}'")
                if role == "label":
                    for relation in node.getRelationSet():
                        if relation.getRelationType() == self.pyatspi.RELATION_LABEL_FOR:
                            target = relation.getTarget(0)
                            label_for[node.name] = (target.getRoleName(), target.name)
            except Exception:
                continue  # an object that went away while the tree was read
        self.assertEqual(unnamed, [], "controls a screen reader cannot name")
        # The form's labels lead to the controls they name, also where a row holds several.
        self.assertEqual(label_for.get("Panel background"), ("slider", "Panel background"),
                         label_for)
        self.assertEqual(label_for.get("Text size", ("",))[0], "radio button", label_for)
        self.assertEqual(label_for.get("Open Hollowmere", ("", ""))[1], "Shortcut", label_for)

    def test_an_invalid_pattern_is_told_to_the_screen_reader(self):
        self.wait_until(lambda: self.application() is not None, timeout=30.0,
                        what="the application on the accessibility bus")
        self.listen("object:property-change:accessible-name")
        self.key("ctrl+alt+v")
        panel = self.wait_until(lambda: self.window("Hollowmere"), timeout=30.0,
                                what="the panel on the accessibility bus")
        badge = self.wait_until(
            lambda: self.find(panel, lambda n: (n.name or "").startswith("Search mode:")),
            what="the search-mode badge")
        self.key("Tab", "Tab")
        self.wait_until(lambda: badge.name == "Search mode: Regex",
                        what=f"regex mode (the badge says '{badge.name}')")

        # A pattern that does not compile: the message is the badge's text, and its change is
        # announced as it happens, not only there to be found.
        self.session.run(["xdotool", "type", "--delay", "30", "(err"])
        heard = ("object:property-change:accessible-name", "Invalid pattern")
        self.wait_until(lambda: heard in [event[:2] for event in self.events],
                        what=f"'Invalid pattern' heard (heard: {self.events})")
        self.assertEqual(badge.name, "Invalid pattern")
        self.assertEqual(badge.getRoleName(), "label")
        self.assertTrue(self.showing(badge))

        # Mended, the pattern takes the message away again.
        self.session.run(["xdotool", "type", "--delay", "30", ")"])
        self.wait_until(lambda: badge.name == "Search mode: Regex",
                        what=f"the message gone (the badge says '{badge.name}')")

if __name__ == "__main__":
    unittest.main()
