"""End-to-end tests of the tray item as a StatusNotifierItem: the real application on a private
session bus where hm-sni-watcher plays the desktop's watcher, the item and its menu read and
driven over D-Bus (busctl) the way a panel does."""

import json
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Session, Watched, wait_until  # noqa: E402
from session_bus import start_session_bus  # noqa: E402
from test_panel import PasteTarget  # noqa: E402

SNI_WATCHER = os.environ.get("HM_SNI_WATCHER", "")
ITEM = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
# The menu in the order shown ("-" for a separator), the shortcut as dbusmenu gives it.
MENU = [("Open Hollowmere", [["Control", "Alt", "V"]]), "-", "Settings\u2026",
        "Clear History\u2026", "-", "Quit Hollowmere"]
# A bus with nothing to start on demand, so that nothing but the test's own clients is on it.
class Lines:
    """A child's standard output, collected line by line as it comes."""

    def __init__(self, process):
        self.lines = []
        self.lock = threading.Lock()

        def collect():
            try:
                for raw in process.stdout:
                    with self.lock:
                        self.lines.append(raw.decode(errors="replace").rstrip("\n"))
            except (ValueError, OSError):
                pass  # closed when the session ends
        threading.Thread(target=collect, daemon=True).start()

    def snapshot(self):
        with self.lock:
            return list(self.lines)


class TraySniTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("dbus-daemon") or not shutil.which("busctl"):
            self.skipTest("needs dbus-daemon and busctl for a private session bus")
        self.session = Session()
        self.addCleanup(self.session.close)
        self.bus = start_session_bus(self.session)
        self.start_watcher()

    # -- the bus and the watcher ---------------------------------------------------------------

    def start_watcher(self):
        s = self.session
        log_path = os.path.join(s.root, "sni-watcher.log")
        with open(log_path, "wb") as log:
            process = s.spawn([SNI_WATCHER], stdout=subprocess.PIPE, stderr=log)
        self.watcher = Watched("the StatusNotifierWatcher (hm-sni-watcher)", process, log_path)
        self.watcher_said = Lines(process)
        self.wait_until(lambda: "ready" in self.watcher_said.snapshot(), timeout=30.0,
                        what="the watcher to own its name")

    def wait_until(self, predicate, **kwargs):
        """Fails at once when the X session, the bus, the watcher or the application exited."""
        return self.session.wait_until(predicate, watch=[self.bus, self.watcher], **kwargs)

    def busctl(self, *args):
        result = self.session.run(["busctl", "--address", self.session.env[
            "DBUS_SESSION_BUS_ADDRESS"], "--json=short", "--", *args], check=False, timeout=30)
        if result.returncode != 0:
            # A peer that has exited explains the failure better than busctl does.
            for watched in (*self.session.watched, self.bus, self.watcher):
                watched.check(f"busctl {args[0]}")
            raise AssertionError(f"busctl {' '.join(args)}: {result.stderr.decode().strip()}")
        # A method without a reply value prints nothing.
        return json.loads(result.stdout)["data"] if result.stdout.strip() else None

    # -- the item --------------------------------------------------------------------------------

    def start_app(self):
        # The menu's items are logged as it opens.
        self.session.start_app({"QT_LOGGING_RULES": "app.debug=true"})
        self.session.wait_recording()

    def wait_item(self):
        """The registered item as (service, path)."""
        def registered():
            lines = [line for line in self.watcher_said.snapshot()
                     if line.startswith("registered ")]
            return lines[-1][len("registered "):] if lines else None
        item = self.wait_until(registered, timeout=30.0, what="the item to register")
        service, slash, path = item.partition("/")
        self.item = (service, slash + path)
        return self.item

    def prop(self, name):
        return self.busctl("get-property", *self.item, ITEM, name)

    def menu_path(self):
        return self.prop("Menu")

    def menu_call(self, method, signature, *args):
        return self.busctl("call", self.item[0], self.menu_path(), MENU_INTERFACE, method,
                           signature, *args)

    def menu(self, opening=True):
        """The menu's layout: the shown items (label, with the shortcut when it has one; "-" for
        a separator) and their ids. `opening`: as a panel reads it when the user opens it,
        after AboutToShow."""
        if opening:
            self.menu_call("AboutToShow", "i", "0")
        _revision, (_root, _props, children) = self.menu_call("GetLayout", "iias", "0", "-1", "0")
        shown, ids = [], {}
        for child in children:
            item_id, props, _ = child["data"]
            if not props.get("visible", {"data": True})["data"]:
                continue
            if props.get("type", {}).get("data") == "separator":
                shown.append("-")
                continue
            label = props["label"]["data"].replace("__", "\0").replace("_", "").replace("\0", "_")
            shortcut = props.get("shortcut", {}).get("data")
            shown.append((label, shortcut) if shortcut else label)
            ids[label] = item_id
        return shown, ids

    def click(self, item_id):
        self.menu_call("Event", "isvu", str(item_id), "clicked", "i", "0", "0")

    def menu_openings(self):
        return re.findall(r"^app: tray menu: (.*)$", self.session.app_output(), re.M)

    def menu_shown(self):
        """Whether a window of the application is on screen: with the panel closed, its menu."""
        return self.session.run(["xdotool", "search", "--onlyvisible", "--classname",
                                 "hollowmere"], check=False).stdout.strip() != b""

    def tooltip_text(self):
        _icon, _pixmaps, title, text = self.prop("ToolTip")
        return " ".join(part for part in (title, text) if part)

    def pixmaps(self):
        return self.prop("IconPixmap")

    # -- the keyboard ----------------------------------------------------------------------------

    def key(self, *keys):
        self.session.run(["xdotool", "key", "--delay", "60", *keys])

    def active_window(self):
        return self.session.run(["xdotool", "getactivewindow"], check=False).stdout.decode().strip()

    def panel_windows(self):
        out = self.session.run(["xdotool", "search", "--onlyvisible", "--name", "^Hollowmere$"],
                               check=False).stdout.decode()
        return out.split()

    # -- tests ---------------------------------------------------------------------------------

    def test_the_item_registers_and_its_menu_lists_the_items_in_order(self):
        s = self.session
        self.start_app()
        service, _path = self.wait_item()
        # The item is the application's, on its own connection.
        owner_pid = self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s",
                                service)[0]
        self.assertEqual(owner_pid, s.app.pid)
        self.assertIn(f"{service}/StatusNotifierItem",
                      self.busctl("get-property", "org.kde.StatusNotifierWatcher",
                                  "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "RegisteredStatusNotifierItems"))

        self.assertIn("hollowmere", self.prop("Title").lower())
        self.assertIn("hollowmere", self.prop("Id").lower())
        self.assertEqual(self.prop("Category"), "ApplicationStatus")
        self.assertEqual(self.prop("Status"), "Active")
        # The drawn icon, in several sizes, each with its ARGB pixels; something is drawn.
        pixmaps = self.pixmaps()
        self.assertTrue(self.prop("IconName") or pixmaps, "the item has an icon")
        for width, height, data in pixmaps:
            self.assertEqual(len(data), width * height * 4)
        self.assertTrue(any(byte for _w, _h, data in pixmaps for byte in data[0::4]),
                        "some pixel of the icon is not transparent")
        self.assertEqual(self.tooltip_text(), "Hollowmere")

        # A panel reads the layout when the item appears and whenever it is told it changed, and
        # shows what it has read as the menu opens, telling the application only then.
        cached, cached_ids = self.menu(opening=False)
        self.assertEqual(cached, MENU)
        shown, ids = self.menu()
        self.assertEqual(shown, MENU)
        # The application opened the same menu it shows in an XEmbed tray.
        self.wait_until(self.menu_openings, what="the menu to be logged as opened")
        self.assertEqual(self.menu_openings()[-1].split(" | "),
                         ["Open Hollowmere [Ctrl+Alt+V]", "-", "Settings\u2026",
                          "Clear History\u2026", "-", "Quit Hollowmere"])

        # A left click on the item opens the same menu at the pointer.
        self.busctl("call", *self.item, ITEM, "Activate", "ii", "10", "10")
        self.wait_until(self.menu_shown, timeout=15.0, what="the menu at the pointer")
        self.assertEqual(self.menu_openings()[-1], self.menu_openings()[0])
        self.key("Escape")
        self.wait_until(lambda: not self.menu_shown(), timeout=15.0, what="the menu to close")

        # A click on what the panel showed counts.
        self.click(cached_ids["Quit Hollowmere"])
        wait_until(lambda: s.app.poll() is not None, timeout=30.0, what="the application to quit",
                   watch=[self.bus, self.watcher])
        self.assertEqual(s.app.returncode, 0, s.app_output()[-2000:])

    def test_a_panel_started_again_gets_the_item_again(self):
        self.start_app()
        self.wait_item()
        # The desktop's panel restarts: its watcher goes, and a new one takes the name.
        self.watcher.process.terminate()
        self.watcher.process.wait(timeout=30)
        self.start_watcher()
        self.wait_item()
        self.assertEqual(self.menu()[0], MENU)

    def test_a_step_paste_shows_its_count_on_the_item(self):
        s = self.session
        self.start_app()
        for text in ("alpha one", "beta two", "gamma three"):
            s.copy_text(text)
            s.wait_entry(text)
        self.wait_item()
        plain = self.pixmaps()
        target = PasteTarget(s)
        self.addCleanup(target.process.terminate)
        target_window = self.wait_until(self.active_window, what="the target in front")

        said_before = len(self.watcher_said.snapshot())
        # The panel, then Alt+1, Alt+2, Alt+3 and Alt let go: three entries to paste.
        self.key("ctrl+alt+v")
        self.wait_until(lambda: self.active_window() in self.panel_windows(), timeout=15.0,
                        what="the panel to take the focus")
        s.run(["xdotool", "keydown", "alt", "key", "--delay", "40", "1", "2", "3", "keyup", "alt"])
        self.wait_until(lambda: self.tooltip_text() == "Step paste: 3 left \u2014 press Ctrl+V",
                        timeout=15.0, what="the tooltip to give the count")
        # The panel was told to draw the item again.
        self.wait_until(lambda: {"signal NewIcon", "signal NewToolTip"} <= set(
            self.watcher_said.snapshot()[said_before:]), timeout=15.0,
            what="the item to announce the change")
        three = self.pixmaps()
        self.assertNotEqual(three, plain, "the count is drawn on the icon")
        shown, _ = self.menu()
        self.assertIn("Cancel Step Paste (3 left)", shown)

        self.wait_until(lambda: self.active_window() == target_window, timeout=15.0,
                        what="the target to have the focus again")
        self.key("ctrl+v")
        self.wait_until(lambda: target.text() == "gamma three", timeout=15.0, what="the paste")
        self.wait_until(lambda: self.tooltip_text() == "Step paste: 2 left \u2014 press Ctrl+V",
                        timeout=15.0, what="the count to go down")
        two = self.pixmaps()
        self.assertNotIn(two, (plain, three))
        shown, ids = self.menu()
        self.assertIn("Cancel Step Paste (2 left)", shown)

        self.click(ids["Cancel Step Paste (2 left)"])
        self.wait_until(lambda: self.tooltip_text() == "Hollowmere", timeout=15.0,
                        what="the step paste to be cancelled")
        self.assertEqual(self.pixmaps(), plain)
        self.assertEqual(self.menu()[0], MENU)


    def test_every_menu_item_can_be_chosen_without_a_mouse(self):
        """A panel driven by the keyboard shows the exported menu itself and, as the user moves
        through it and presses Enter, sends the chosen item's "clicked" event: no pointer, no
        window of the application involved in between."""
        s = self.session
        self.start_app()
        s.copy_text("kept entry")
        s.wait_entry("kept entry")
        self.wait_item()

        def choose(label, quits=False):
            self.menu_call("Event", "isvu", "0", "opened", "i", "0", "0")
            shown, ids = self.menu()
            self.assertEqual(shown, MENU)
            self.click(ids[label])
            # The menu closes behind the choice, unless the choice ended the application.
            if not quits:
                self.menu_call("Event", "isvu", "0", "closed", "i", "0", "0")

        # Every item of the layout can be chosen: shown, enabled, and of a kind that acts.
        _revision, (_root, _props, children) = self.menu_call("GetLayout", "iias", "0", "-1", "0")
        for child in children:
            _item_id, props, _ = child["data"]
            if props.get("type", {}).get("data") == "separator":
                continue
            self.assertTrue(props.get("enabled", {"data": True})["data"], props)
            self.assertTrue(props.get("visible", {"data": True})["data"], props)

        def front():
            return self.active_window()

        choose("Open Hollowmere")
        self.wait_until(lambda: front() in self.panel_windows(), timeout=15.0,
                        what="the panel in front")
        self.key("Escape")
        self.wait_until(lambda: not self.panel_windows(), timeout=15.0, what="the panel to close")

        choose("Settings\u2026")
        settings = self.wait_until(
            lambda: s.run(["xdotool", "search", "--onlyvisible", "--name",
                           "^Hollowmere Settings$"], check=False).stdout.split(),
            timeout=15.0, what="the settings window")
        self.wait_until(lambda: front().encode() in settings, timeout=15.0,
                        what="the settings window in front")

        # The question comes up in front, and Esc is its safe answer.
        choose("Clear History\u2026")
        question = self.wait_until(self.panel_windows, timeout=15.0, what="the question")
        self.wait_until(lambda: front() in question, timeout=15.0, what="the question in front")
        self.key("Escape")
        self.wait_until(lambda: not self.panel_windows(), timeout=15.0,
                        what="the question to close")
        self.assertIsNotNone(s.find("kept entry"), "Esc keeps the history")

        choose("Quit Hollowmere", quits=True)
        wait_until(lambda: s.app.poll() is not None, timeout=30.0, what="the application to quit",
                   watch=[self.bus, self.watcher])
        self.assertEqual(s.app.returncode, 0, s.app_output()[-2000:])

if __name__ == "__main__":
    unittest.main()
